// Presents of only what changed, and titles set only when their text changes.
//
// The render surface keeps the rectangle drawn on it since its last present;
// a present into the window sends only that rectangle while the window still
// shows the rest. The proof that the screen never differs: a long mixed run of
// events (hovers, drags, keys, resizes, moves, exposes) played twice, once
// with every present forced whole, the screen compared after every step. The
// in-memory screen forgets the window's pixels on every expose, as a display
// without backing store does, so a repaint that leaves something out shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ViewSupport.h"
#include "app/MainForm.h"
#include "scene/Frame.h"
#include "support/TransMat.h"
#include "world/World.h"

using namespace testing_support;
using platform::MouseButton;

namespace {

std::string Str(const RECT& r) {
  std::ostringstream out;
  out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
  return out.str();
}

::testing::AssertionResult SameRect(const RECT& actual, const RECT& expected) {
  if (std::memcmp(&actual, &expected, sizeof actual) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "rectangle " << Str(actual) << ", expected " << Str(expected);
}

// Restores whole presents when a test ends, however it ends.
struct FullPresents {
  explicit FullPresents(bool on) { platform::SetFullPresents(on); }
  ~FullPresents() { platform::SetFullPresents(false); }
};

// ---- the long mixed run ---------------------------------------------------------

struct Step {
  enum Kind { Move, MergedMoves, Down, Up, Key, Resize, MoveWindow, Paint } kind;
  int a = 0, b = 0;
  MouseButton button = MouseButton::Left;
  unsigned char key = 0;
};

std::string Describe(const Step& s) {
  static const char* const kNames[] = {"move", "merged moves", "button down", "button up", "key",
                                       "resize",  "window move", "expose"};
  std::string out = kNames[s.kind];
  if (s.kind == Step::Key) return out + " " + std::to_string(s.key);
  return out + " " + std::to_string(s.a) + "," + std::to_string(s.b) +
         (s.kind == Step::Down || s.kind == Step::Up ? " button " + std::to_string(static_cast<int>(s.button)) : "");
}

// Mostly what a user does, in runs: hovering across the views, left and
// right drags with many moves, keys, and now and then a resize, a move or an
// expose of the window.
std::vector<Step> MixedSteps(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto x = [&] { return pick(0, 9) ? pick(-5, 645) : pick(-3000, 3000); };
  auto y = [&] { return pick(0, 9) ? pick(-5, 485) : pick(-3000, 3000); };
  static const int kSizes[][2] = {{640, 480}, {641, 479}, {320, 240}, {1280, 960}, {1, 1}, {700, 480}};
  static const char kKeys[] = "wsazc+-WSx\r";
  std::vector<Step> steps;
  bool held = false;
  MouseButton button = MouseButton::Left;
  int backIn = -1;  // steps until the window is put back to its designed size
  while (static_cast<int>(steps.size()) < count) {
    const int r = pick(0, 999);
    Step s{Step::Move};
    if (backIn >= 0 && backIn-- == 0) {  // a stretched window is always sent whole: keep it short
      s = Step{Step::Resize, 640, 480};
    } else if (held && r < 820) {  // a drag goes on for a while
      s = Step{r < 760 ? Step::Move : Step::MergedMoves, x(), y()};
    } else if (held) {
      s = Step{Step::Up, x(), y(), button};
      held = false;
    } else if (r < 450) {
      s = Step{Step::Move, x(), y()};
    } else if (r < 500) {
      s = Step{Step::MergedMoves, x(), y()};
    } else if (r < 600) {
      button = pick(0, 5) == 0 ? MouseButton::Middle : pick(0, 2) ? MouseButton::Left : MouseButton::Right;
      s = Step{Step::Down, x(), y(), button};
      held = true;
    } else if (r < 630) {
      s = Step{Step::Up, x(), y(), static_cast<MouseButton>(pick(0, 2))};
    } else if (r < 900) {
      s = Step{Step::Key};
      s.key = static_cast<unsigned char>(kKeys[pick(0, static_cast<int>(sizeof kKeys) - 2)]);
    } else if (r < 915) {
      const auto& size = kSizes[pick(0, 5)];
      s = Step{Step::Resize, size[0], size[1]};
      backIn = pick(1, 20);
    } else if (r < 960) {
      s = Step{Step::MoveWindow, pick(-100, 300), pick(-100, 200)};
    } else {
      s = Step{Step::Paint};
    }
    steps.push_back(s);
  }
  return steps;
}

void Play(Viewer& v, const Step& s) {
  switch (s.kind) {
    case Step::Move: v.ws.MouseMove(s.a, s.b); break;
    case Step::MergedMoves:  // queued together: the loop merges them into the last
      v.ws.MouseMove(s.a / 2, s.b / 2);
      v.ws.MouseMove(s.b, s.a);
      v.ws.MouseMove(s.a, s.b);
      break;
    case Step::Down: v.ws.MouseDown(s.button, s.a, s.b); break;
    case Step::Up: v.ws.MouseUp(s.button, s.a, s.b); break;
    case Step::Key: v.ws.Key(s.key); break;
    case Step::Resize: v.ws.ResizeWindow(s.a, s.b); break;
    case Step::MoveWindow: v.ws.MoveWindow(s.a, s.b); break;
    case Step::Paint: v.ws.Paint(); break;
  }
  v.Pump();
}

uint64_t Hash(const std::vector<uint32_t>& pixels) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (uint32_t p : pixels) h = (h ^ p) * 0x100000001B3ull;
  return h;
}

struct Played {
  std::vector<uint64_t> screens;  // the whole screen's hash after each step
  uint64_t sentPixels = 0;        // screen pixels the window's updates sent
  int presents = 0;
  int sharedPuts = 0;             // presents put from the surface's own pixels
  int unwaitedWrites = 0;         // of those, read after the surface changed
};

// How a run presents: whole copies; only what changed, streamed into shared
// client pixels; only what changed, put from the surface's own pixels; the
// same, read by the server as late as it may.
enum class Presents { Whole, Copied, Shared, SharedReadLate };
void PrintTo(Presents p, std::ostream* out) {
  static const char* const kNames[] = {"whole", "copied", "put from the surface", "put, read late"};
  *out << kNames[static_cast<int>(p)];
}

// The screen is smaller than usual (800x600): large windows and moves then
// reach past its edges too.
Played PlayAll(const std::vector<Step>& steps, Presents how, std::vector<uint32_t>* screenAt = nullptr,
               size_t at = 0) {
  FullPresents mode(how == Presents::Whole);
  Played run;
  Viewer v(800, 600, [how](platform::MemoryWindowSystem& ws) {
    ws.LoseOnExpose = true;
    ws.SharedClientPixels = how == Presents::Copied;
    ws.SharedSurfaces = how == Presents::Shared || how == Presents::SharedReadLate;
    ws.ServerReadsLater = how == Presents::SharedReadLate;
  });
  v.Show();
  for (size_t i = 0; i < steps.size(); ++i) {
    Play(v, steps[i]);
    v.ws.Settle();  // the screen as the server leaves it
    run.screens.push_back(Hash(v.ws.ScreenBuffer()));
    if (screenAt && i == at) *screenAt = v.ws.ScreenBuffer();
  }
  run.sentPixels = v.ws.UpdatedPixels();
  run.presents = v.ws.UpdateCount();
  run.sharedPuts = v.ws.SharedPuts();
  run.unwaitedWrites = v.ws.UnwaitedWrites();
  return run;
}

class PresentTest : public ::testing::Test {
 protected:
  ScopedStateHome home;
};

// Each way of presenting only what changed, against whole presents.
class PresentMixedRunTest : public PresentTest, public ::testing::WithParamInterface<Presents> {};

TEST_P(PresentMixedRunTest, ScreenAfterEveryStepIsTheSameAsWithWholePresents) {
  const std::vector<Step> steps = MixedSteps(3000, 20261215);
  int drags = 0, resizes = 0, exposes = 0;
  for (const Step& s : steps) {
    drags += s.kind == Step::Down;
    resizes += s.kind == Step::Resize;
    exposes += s.kind == Step::Paint;
  }
  ASSERT_GT(drags, 150);
  ASSERT_GT(resizes, 40);
  ASSERT_GT(exposes, 60);

  const Presents how = GetParam();
  const Played whole = PlayAll(steps, Presents::Whole);
  const Played partial = PlayAll(steps, how);
  ASSERT_EQ(whole.screens.size(), partial.screens.size());
  EXPECT_EQ(partial.presents, whole.presents) << "every present updates the window, if only with nothing";
  size_t first = steps.size();
  for (size_t i = 0; i < steps.size() && first == steps.size(); ++i)
    if (whole.screens[i] != partial.screens[i]) first = i;
  if (first < steps.size()) {
    std::vector<uint32_t> a, b;
    PlayAll(steps, Presents::Whole, &a, first);
    PlayAll(steps, how, &b, first);
    size_t bad = 0, at = 0;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i] && bad++ == 0) at = i;
    WritePng("present_whole.png", a.data(), 800, 600, 800);
    WritePng("present_partial.png", b.data(), 800, 600, 800);
    ADD_FAILURE() << "the screens differ after step " << first << " (" << Describe(steps[first]) << "): " << bad
                  << " pixels, the first at " << at % 800 << "," << at / 800
                  << " (present_whole.png, present_partial.png)";
  }
  // The partial presents did happen: far fewer pixels were sent.
  RecordProperty("whole_pixels", std::to_string(whole.sentPixels));
  RecordProperty("partial_pixels", std::to_string(partial.sentPixels));
  EXPECT_LT(partial.sentPixels * 2, whole.sentPixels);
  if (how == Presents::Copied) {
    EXPECT_EQ(partial.sharedPuts, 0);
  } else {
    // Most presents were put from the surface (stretched windows copy), and
    // nothing wrote into the surface while the server could still read it.
    EXPECT_GT(partial.sharedPuts * 2, partial.presents);
    EXPECT_EQ(partial.unwaitedWrites, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Presents, PresentMixedRunTest,
                         ::testing::Values(Presents::Copied, Presents::Shared, Presents::SharedReadLate),
                         [](const ::testing::TestParamInfo<Presents>& p) {
                           return std::string(p.param == Presents::Copied   ? "CopiedIntoSharedClientPixels"
                                              : p.param == Presents::Shared ? "PutFromTheSurface"
                                                                            : "PutFromTheSurfaceReadLate");
                         });

// ---- what each writer marks ---------------------------------------------------

class PresentRectTest : public PresentTest {
 protected:
  void SetUp() override {
    v.Show();
    PresentFrame(World);  // whatever start-up left drawn is sent
    updates = v.ws.UpdateCount();
  }
  // One present; the part of the client area it sent, and the screen then
  // shows the surface.
  RECT Present() {
    PresentFrame(World);
    EXPECT_TRUE(SameIn(ScreenImage(v), SurfaceImage(), kFull)) << "the screen shows the surface";
    return v.ws.UpdateCount() > updates ? v.ws.LastUpdate() : RECT{0, 0, 0, 0};
  }
  Viewer v;
  int updates = 0;
};

void DrawLine(int x0, int y0, int x1, int y1) {
  HDC dc = nullptr;
  ASSERT_EQ(World->BackSurface->GetDC(&dc), 0);
  SelectObject(dc, WhitePen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  World->BackSurface->ReleaseDC(dc);
}

TEST_F(PresentRectTest, EachWayOfDrawingSendsTheRectangleItDrew) {
  TMainForm& form = v.Form();
  const struct {
    const char* what;
    std::function<void()> draw;
    RECT sent;
  } cases[] = {
      {"a device clear of view 2",
       [&] {
         form.Button2Click(nullptr);
         World->Device->Clear(1, nullptr, D3DCLEAR_TARGET, 0x00102030, 0.0f, 0);
       },
       {320, 0, 640, 240}},
      {"a render of view 3",
       [&] {
         form.Button3Click(nullptr);
         WorldMatrix1 = WorldMatrix2 = IdentityMatrix;
         RenderScene(World);
       },
       {0, 240, 320, 480}},
      {"a device clear of two rectangles in view 4",
       [&] {
         form.Button4Click(nullptr);
         const D3DRECT r[2] = {{330, 250, 340, 260}, {600, 400, 700, 700}};  // the second reaches past the view
         World->Device->Clear(2, r, D3DCLEAR_TARGET, 0x00FF0000, 0.0f, 0);
       },
       {320, 240, 640, 480}},
      {"a line, its end point left out but counted", [] { DrawLine(10, 20, 100, 20); }, {10, 20, 101, 21}},
      {"a slanted line upwards", [] { DrawLine(200, 300, 150, 250); }, {150, 250, 201, 301}},
      {"a line mostly off the surface", [] { DrawLine(-50, 470, 700, 470); }, {0, 470, 640, 471}},
      {"a line of no length", [] { DrawLine(40, 40, 40, 40); }, {0, 0, 0, 0}},
      {"two characters of text",
       [] {
         HDC dc = nullptr;
         ASSERT_EQ(World->BackSurface->GetDC(&dc), 0);
         TextOutA(dc, 50, 60, "AB", 2);
         World->BackSurface->ReleaseDC(dc);
       },
       {50, 60, 66, 76}},
      {"text running past the right edge",
       [] {
         HDC dc = nullptr;
         ASSERT_EQ(World->BackSurface->GetDC(&dc), 0);
         TextOutA(dc, 600, 470, "xyzxyz", 6);
         World->BackSurface->ReleaseDC(dc);
       },
       {600, 470, 640, 480}},
      {"two lines far apart",
       [] {
         DrawLine(5, 5, 9, 5);
         DrawLine(630, 470, 630, 475);
       },
       {5, 5, 631, 476}},
      {"a blit onto the surface",
       [] {
         DDSURFACEDESC2 d{};
         d.dwSize = sizeof d;
         d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
         d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
         d.dwWidth = 10;
         d.dwHeight = 10;
         IDirectDrawSurface7* other = nullptr;
         ASSERT_EQ(World->DD->CreateSurface(&d, &other, nullptr), 0);
         uint32_t* p = other->WritablePixels();
         std::fill(p, p + 100, 0x00ABCDEFu);
         RECT to{100, 100, 150, 130};
         EXPECT_EQ(World->BackSurface->Blt(&to, other, nullptr, DDBLT_WAIT, nullptr), 0);
         other->Release();
       },
       {100, 100, 150, 130}},
      {"pixels taken for writing", [] { World->BackSurface->WritablePixels()[5] = 0x00FFFFFF; }, {0, 0, 640, 480}},
      {"nothing", [] {}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.draw();
    updates = v.ws.UpdateCount();
    EXPECT_TRUE(SameRect(Present(), c.sent));
  }
}

TEST_F(PresentRectTest, WhatAnOpenContextDrewIsSentByEachPresent) {
  HDC dc = nullptr;
  ASSERT_EQ(World->BackSurface->GetDC(&dc), 0);
  SelectObject(dc, WhitePen);
  MoveToEx(dc, 500, 5, nullptr);
  LineTo(dc, 500, 30);
  EXPECT_TRUE(SameRect(Present(), RECT{500, 5, 501, 31}));
  updates = v.ws.UpdateCount();
  LineTo(dc, 520, 30);
  World->BackSurface->ReleaseDC(dc);
  EXPECT_TRUE(SameRect(Present(), RECT{500, 30, 521, 31}));
}

// After any of these the window's pixels on the screen can no longer be
// trusted, so the next present sends the whole client area, however little
// was drawn.
TEST_F(PresentRectTest, AfterALossTheNextPresentSendsEverything) {
  const struct {
    const char* what;
    std::function<void()> lose;
  } cases[] = {
      {"an expose", [&] { v.ws.Paint(); }},  // queued, not dispatched: nothing repaints
      {"the client pixels taken by someone else",
       [] {
         int w = 0, h = 0, pitch = 0;
         WindowHandle->ClientPixels(&w, &h, &pitch);
       }},
      {"a resize and back",
       [&] {
         v.ws.ResizeWindow(641, 479);
         v.ws.ResizeWindow(640, 480);
       }},
      {"another surface presented in between",
       [] {
         DDSURFACEDESC2 d{};
         d.dwSize = sizeof d;
         d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
         d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
         d.dwWidth = 640;
         d.dwHeight = 480;
         IDirectDrawSurface7* other = nullptr;
         ASSERT_EQ(World->DD->CreateSurface(&d, &other, nullptr), 0);
         EXPECT_EQ(World->Primary->Blt(&BlitRect, other, nullptr, DDBLT_WAIT, nullptr), 0);
         other->Release();
       }},
      {"the window moved (the next render takes the new place)",
       [&] {
         v.ws.MoveWindow(100, 50);
         v.Pump();
         RenderScene(World);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.lose();
    v.ws.ClearQueue();
    DrawLine(10, 10, 12, 10);
    updates = v.ws.UpdateCount();
    EXPECT_TRUE(SameRect(Present(), RECT{0, 0, 640, 480}));
    DrawLine(10, 10, 12, 10);  // and the one after is partial again
    updates = v.ws.UpdateCount();
    EXPECT_TRUE(SameRect(Present(), RECT{10, 10, 13, 11}));
  }
}

// A drag step in view 4 sends its quadrant and nothing else, and the screen
// shows what the surface holds.
TEST_F(PresentRectTest, ADragStepSendsOneQuadrant) {
  v.ws.MouseMove(480, 360);
  v.ws.MouseDown(MouseButton::Left, 480, 360);
  v.Pump();
  for (int i = 0; i < 5; ++i) {
    v.ws.MouseMove(470 + 7 * i, 350 + 3 * i);
    updates = v.ws.UpdateCount();
    v.Pump();
    ASSERT_EQ(v.ws.UpdateCount(), updates + 1);
    EXPECT_TRUE(SameRect(v.ws.LastUpdate(), RECT{320, 240, 640, 480}));
    EXPECT_TRUE(SameIn(ScreenImage(v), SurfaceImage(), kFull));
  }
}

// With the window stretched the present sends the whole client area, and
// the picture is the surface stretched onto it.
TEST_F(PresentRectTest, AStretchedWindowIsSentWhole) {
  v.ws.ResizeWindow(960, 720);
  v.Pump();  // the paint renders at the new size
  for (int i = 0; i < 2; ++i) {
    DrawLine(10, 10, 12, 10);
    updates = v.ws.UpdateCount();
    PresentFrame(World);
    ASSERT_EQ(v.ws.UpdateCount(), updates + 1);
    EXPECT_TRUE(SameRect(v.ws.LastUpdate(), RECT{0, 0, 960, 720}));
  }
  const RECT b = WindowHandle->ClientBounds();
  for (int y = 0; y < 720 && b.top + y < 768; y += 7)
    for (int x = 0; x < 960 && b.left + x < 1024; x += 5)
      ASSERT_EQ(v.ws.ScreenPixel(b.left + x, b.top + y), World->BackSurface->Pixel((2 * x + 1) / 3, (2 * y + 1) / 3))
          << x << "," << y;  // the source pixel under each screen pixel's centre
}

// With whole presents switched on, every present sends everything; switched
// off, the next one sends only what changed again.
TEST_F(PresentRectTest, WholePresentsSwitchedOnSendEverything) {
  {
    FullPresents on(true);
    for (int i = 0; i < 2; ++i) {
      DrawLine(10, 10, 12, 10);
      updates = v.ws.UpdateCount();
      EXPECT_TRUE(SameRect(Present(), RECT{0, 0, 640, 480}));
    }
    updates = v.ws.UpdateCount();
    PresentFrame(World);
    EXPECT_EQ(v.ws.UpdateCount(), updates + 1) << "even with nothing drawn";
  }
  DrawLine(10, 10, 12, 10);
  updates = v.ws.UpdateCount();
  EXPECT_TRUE(SameRect(Present(), RECT{10, 10, 13, 11}));
}

// ---- the title ----------------------------------------------------------------

// The title a user sees after each event is what it always was (the active
// view before the move, as the move handler shows it), but the window is
// only told when the text changes.
// ---- puts from the surface's own pixels ----------------------------------------

class SharedSurfaceTest : public PresentTest {
 protected:
  void SetUp() override {
    v.Show();
    PresentFrame(World);
    v.ws.Settle();
  }
  // An off-screen 640x480 surface filled with `pixel`.
  IDirectDrawSurface7* FilledSurface(uint32_t pixel) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = 640;
    desc.dwHeight = 480;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    IDirectDrawSurface7* s = nullptr;
    EXPECT_EQ(World->DD->CreateSurface(&desc, &s, nullptr), 0);
    if (s) std::fill_n(s->WritablePixels(), 640 * 480, pixel);
    return s;
  }
  // The screen shows `s` where the window `w` lies (on the screen).
  ::testing::AssertionResult ScreenShows(const platform::Window& w, IDirectDrawSurface7* s) {
    v.ws.Settle();
    const RECT b = w.ClientBounds();
    for (int y = 0; y < 480; y += 3)
      for (int x = 0; x < 640; x += 3) {
        if (b.left + x >= 1024 || b.top + y >= 768) continue;
        if (v.ws.ScreenPixel(b.left + x, b.top + y) != s->Pixel(x, y))
          return ::testing::AssertionFailure() << "screen differs from the surface at " << x << "," << y;
      }
    return ::testing::AssertionSuccess();
  }
  Viewer v{1024, 768, [](platform::MemoryWindowSystem& ws) {
             ws.SharedSurfaces = true;
             ws.ServerReadsLater = true;
           }};
};

TEST_F(SharedSurfaceTest, ADragStepPutsItsQuadrantFromTheSurfaceAndCopiesNothing) {
  auto* window = v.ws.LastWindow();
  std::vector<uint32_t> client(window->ClientData(), window->ClientData() + 640 * 480);
  const int puts = v.ws.SharedPuts();
  v.ws.MouseMove(480, 360);
  v.ws.MouseDown(MouseButton::Left, 480, 360);
  v.ws.MouseMove(520, 390);
  v.Pump();
  EXPECT_GT(v.ws.SharedPuts(), puts);
  EXPECT_TRUE(SameRect(v.ws.LastUpdate(), RECT{320, 240, 640, 480}));
  EXPECT_TRUE(ScreenShows(*window, World->BackSurface));
  EXPECT_TRUE(std::equal(client.begin(), client.end(), window->ClientData())) << "the client pixels were written";
  EXPECT_EQ(v.ws.UnwaitedWrites(), 0);
}

TEST_F(SharedSurfaceTest, AnOpenContextAndAnotherWindowGetCopies) {
  const int puts = v.ws.SharedPuts();
  HDC dc = nullptr;
  ASSERT_EQ(World->BackSurface->GetDC(&dc), 0);
  SelectObject(dc, WhitePen);
  MoveToEx(dc, 20, 20, nullptr);
  LineTo(dc, 200, 20);
  PresentFrame(World);  // the context may still write: a copy
  EXPECT_EQ(v.ws.SharedPuts(), puts);
  EXPECT_TRUE(ScreenShows(*WindowHandle, World->BackSurface));
  LineTo(dc, 200, 100);
  World->BackSurface->ReleaseDC(dc);
  PresentFrame(World);
  EXPECT_EQ(v.ws.SharedPuts(), puts + 1);
  EXPECT_TRUE(ScreenShows(*WindowHandle, World->BackSurface));

  // Another window where the form is: the surface's pixels are the form's
  // window's, so it copies there.
  const RECT b = WindowHandle->ClientBounds();
  std::unique_ptr<platform::Window> other = v.ws.CreateWindow(640, 480, "other");
  other->SetBounds(b.left, b.top, 640, 480);
  World->Clipper->SetHWnd(0, other.get());
  DrawLine(300, 300, 310, 300);
  PresentFrame(World);
  EXPECT_EQ(v.ws.SharedPuts(), puts + 1);
  EXPECT_TRUE(ScreenShows(*other, World->BackSurface));
  World->Clipper->SetHWnd(0, WindowHandle);
  EXPECT_EQ(v.ws.UnwaitedWrites(), 0);
}

TEST_F(SharedSurfaceTest, PixelsOutliveTheWindowThatMadeThem) {
  const RECT b = WindowHandle->ClientBounds();
  std::unique_ptr<platform::Window> other = v.ws.CreateWindow(640, 480, "other");
  other->SetBounds(b.left, b.top, 640, 480);
  IDirectDrawSurface7* s = FilledSurface(0x00336699);
  ASSERT_NE(s, nullptr);
  World->Clipper->SetHWnd(0, other.get());
  const RECT dest = b;
  int puts = v.ws.SharedPuts();
  ASSERT_EQ(World->Primary->Blt(&dest, s, nullptr, DDBLT_WAIT, nullptr), 0);
  EXPECT_EQ(v.ws.SharedPuts(), puts + 1);  // its pixels are now the other window's
  EXPECT_TRUE(ScreenShows(*other, s));

  World->Clipper->SetHWnd(0, WindowHandle);
  other.reset();
  std::fill_n(s->WritablePixels(), 640 * 480, 0x00C0FFEE);  // still its own, still writable
  puts = v.ws.SharedPuts();
  ASSERT_EQ(World->Primary->Blt(&dest, s, nullptr, DDBLT_WAIT, nullptr), 0);
  EXPECT_EQ(v.ws.SharedPuts(), puts);  // copied
  EXPECT_TRUE(ScreenShows(*WindowHandle, s));
  s->Release();
  EXPECT_EQ(v.ws.UnwaitedWrites(), 0);
}

TEST_F(SharedSurfaceTest, EveryWriterWaitsUntilTheServerHasReadThePixels) {
  IDirectDrawSurface7* other = FilledSurface(0x00446688);
  ASSERT_NE(other, nullptr);
  const struct {
    const char* name;
    std::function<void()> write;
  } writers[] = {
      {"pixels taken for writing", [] { World->BackSurface->WritablePixels()[320 * 640 + 400] = 0x00FFFFFF; }},
      {"Blt onto it",
       [other] {
         const RECT r{100, 100, 300, 200};
         World->BackSurface->Blt(&r, other, nullptr, DDBLT_WAIT, nullptr);
       }},
      {"a GDI context", [] { DrawLine(10, 50, 600, 50); }},
      {"the device", [] { RenderScene(World); }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    std::fill_n(World->BackSurface->WritablePixels(), 640 * 480, 0x00102030);
    PresentFrame(World);  // a whole put, not read yet
    const int puts = v.ws.SharedPuts(), unwaited = v.ws.UnwaitedWrites();
    w.write();
    PresentFrame(World);
    EXPECT_EQ(v.ws.SharedPuts(), puts + 1);
    EXPECT_EQ(v.ws.UnwaitedWrites(), unwaited) << "written while the server could still read it";
    EXPECT_TRUE(ScreenShows(*WindowHandle, World->BackSurface));
  }
  other->Release();
}

TEST_F(SharedSurfaceTest, APutThroughAnotherPrimaryMakesTheNextPresentWhole) {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface7* second = nullptr;
  ASSERT_EQ(World->DD->CreateSurface(&desc, &second, nullptr), 0);
  ASSERT_EQ(second->SetClipper(World->Clipper), 0);
  IDirectDrawSurface7* cover = FilledSurface(0x00AA5500);
  ASSERT_NE(cover, nullptr);
  PresentFrame(World);
  const RECT dest = WindowHandle->ClientBounds();
  ASSERT_EQ(second->Blt(&dest, cover, nullptr, DDBLT_WAIT, nullptr), 0);
  EXPECT_TRUE(ScreenShows(*WindowHandle, cover));
  DrawLine(10, 10, 20, 10);  // a small change: only a whole present covers the other's
  PresentFrame(World);
  EXPECT_TRUE(ScreenShows(*WindowHandle, World->BackSurface));
  cover->Release();
  second->Release();
}

TEST_F(PresentTest, TitleIsSetOnlyWhenItsTextChangesAndShowsTheSameSequence) {
  Viewer v;
  v.Show();
  const std::string kVue = "Vantrel. Vue active : ";
  const struct {
    std::function<void()> event;
    std::string title;
  } steps[] = {
      {[] {}, "MainForm"},
      {[&] { v.ws.Key('w'); }, "MainForm"},
      {[&] { v.ws.MouseMove(100, 100); }, kVue + "0"},  // the view before the move
      {[&] { v.ws.MouseMove(110, 100); }, kVue + "1"},
      {[&] { v.ws.MouseMove(120, 110); }, kVue + "1"},
      {[&] { v.ws.MouseMove(500, 100); }, kVue + "1"},
      {[&] { v.ws.MouseMove(501, 100); }, kVue + "2"},
      {[&] { v.ws.MouseDown(MouseButton::Left, 501, 100); }, kVue + "2"},
      {[&] { v.ws.MouseMove(100, 400); }, kVue + "2"},  // a drag keeps its view
      {[&] { v.ws.MouseMove(90, 410); }, kVue + "2"},
      {[&] { v.ws.MouseUp(MouseButton::Left, 90, 410); }, kVue + "2"},
      {[&] { v.ws.MouseMove(91, 410); }, kVue + "2"},
      {[&] { v.ws.MouseMove(92, 410); }, kVue + "3"},
      {[&] { v.ws.Paint(); }, kVue + "3"},
      {[&] { v.ws.ResizeWindow(700, 500); }, kVue + "3"},
      {[&] { v.ws.MouseMove(320, 100); }, kVue + "3"},  // the dividing line: no view
      {[&] { v.ws.MouseMove(600, 400); }, kVue + "3"},
      {[&] { v.ws.MouseMove(601, 400); }, kVue + "4"},
  };
  std::vector<std::string> seen;
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i].event();
    v.Pump();
    EXPECT_EQ(WindowHandle->Title(), steps[i].title) << "after step " << i;
    if (seen.empty() ? steps[i].title != "MainForm" : seen.back() != steps[i].title) seen.push_back(steps[i].title);
  }
  // Each change told once, none repeated.
  EXPECT_EQ(v.ws.LastWindow()->Titles, seen);
  EXPECT_EQ(seen, (std::vector<std::string>{kVue + "0", kVue + "1", kVue + "2", kVue + "3", kVue + "4"}));
}

}  // namespace
