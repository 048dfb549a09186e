// Event storms: hundreds of thousands of random events from a fixed seed
// against the real app on the in-memory window system. Afterwards the viewer
// must still draw exactly what a fresh world in the same state draws, and no
// object may have been released twice.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

#include "TestSupport.h"
#include "scene/Frame.h"

using namespace testing_support;

namespace {
using platform::MouseButton;

// Everything a storm can change that shapes the next render.
struct RenderInputs {
  // Copies of WorldMatrix1 and WorldMatrix2, kept by value so that they outlive the viewer they
  // came from.
  D3DMATRIX m1{}, m2{};
  // The z of Cone1Side[0], the one vertex value carried over to the fresh world.
  float apex = 0;
  DWORD fill = 0, cull = 0, ambientSource = 0, emissiveSource = 0;
  D3DVIEWPORT7 viewport{};
};

// Needs a World with a live Device, so the test asserts CanRender first. It must run before Esc is
// sent, because that key releases the device it reads from.
RenderInputs Capture() {
  RenderInputs s;
  s.m1 = WorldMatrix1;
  s.m2 = WorldMatrix2;
  s.apex = World->Cone1Side[0].z;
  World->Device->GetRenderState(D3DRENDERSTATE_FILLMODE, &s.fill);
  World->Device->GetRenderState(D3DRENDERSTATE_CULLMODE, &s.cull);
  World->Device->GetRenderState(D3DRENDERSTATE_AMBIENTMATERIALSOURCE, &s.ambientSource);
  World->Device->GetRenderState(D3DRENDERSTATE_EMISSIVEMATERIALSOURCE, &s.emissiveSource);
  World->Device->GetViewport(&s.viewport);
  return s;
}

// The mirror of Capture: each value read there is written back here, so a new field in
// RenderInputs needs a line in both. It returns void because ASSERT_EQ can only be used in a void
// function.
void Apply(const RenderInputs& s) {
  WorldMatrix1 = s.m1;
  WorldMatrix2 = s.m2;
  World->Cone1Side[0].z = s.apex;
  World->Device->SetRenderState(D3DRENDERSTATE_FILLMODE, s.fill);
  World->Device->SetRenderState(D3DRENDERSTATE_CULLMODE, s.cull);
  World->Device->SetRenderState(D3DRENDERSTATE_AMBIENTMATERIALSOURCE, s.ambientSource);
  World->Device->SetRenderState(D3DRENDERSTATE_EMISSIVEMATERIALSOURCE, s.emissiveSource);
  ASSERT_EQ(World->Device->SetViewport(&s.viewport), 0);
}

// Row by row from the viewport's top left corner, so index i is column i % dwWidth and row i /
// dwWidth within the viewport. A 320x240 viewport gives 76800 values.
std::vector<uint32_t> ViewportPixels(const D3DVIEWPORT7& vp) {
  std::vector<uint32_t> out;
  for (DWORD y = vp.dwY; y < vp.dwY + vp.dwHeight; ++y)
    for (DWORD x = vp.dwX; x < vp.dwX + vp.dwWidth; ++x) out.push_back(World->BackSurface->Pixel(int(x), int(y)));
  return out;
}

// tableKeys and plusMinus count subsets of keys, which is why Total leaves them out; adding them
// would count those key events twice.
struct StormCounts {
  int moves = 0, presses = 0, releases = 0, keys = 0, tableKeys = 0, plusMinus = 0, windowMoves = 0, resizes = 0,
      paints = 0, closes = 0;
  int Total() const { return moves + presses + releases + keys + windowMoves + resizes + paints + closes; }
};

// Queues `count` random events, dispatching them as it goes. With closes
// allowed, a close request may come anywhere and more events follow it.
StormCounts Storm(Viewer& v, std::mt19937& rng, int count, bool allowClose) {
  static const char kTable[] = "wWsSaAzZcC+-";
  StormCounts n;
  // Both ends are included. Every choice draws from the caller's generator, so a second Storm with
  // the same rng continues the sequence instead of repeating it.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto coordinate = [&](int extent) {
    // Half near the window (the dividing lines included), half anywhere.
    return pick(0, 1) ? pick(-10, extent + 10) : pick(-10000, 10000);
  };
  auto button = [&] { return static_cast<MouseButton>(pick(0, 2)); };
  for (int i = 0; i < count; ++i) {
    // The bands give 60% moves, 5% presses, 5% releases, 20% keys, 3% window moves and 2% resizes.
    // Paints take the rest, except that r == 999 becomes a close when closes are allowed, about
    // one event in a thousand.
    const int r = pick(0, 999);
    if (r < 600) {
      v.ws.MouseMove(coordinate(640), coordinate(480));
      ++n.moves;
    } else if (r < 650) {
      v.ws.MouseDown(button(), coordinate(640), coordinate(480));
      ++n.presses;
    } else if (r < 700) {
      v.ws.MouseUp(button(), coordinate(640), coordinate(480));
      ++n.releases;
    } else if (r < 900) {
      // Key table entries, "+" and "-" most of all, then any other character
      // but Esc.
      const int k = pick(0, 9);
      unsigned char c;
      if (k < 4) {
        c = k < 2 ? '+' : '-';
        ++n.plusMinus;
      } else if (k < 8) {
        // kTable holds 12 characters, so the top index 11 is "-" and the terminating NUL is not
        // picked.
        c = static_cast<unsigned char>(kTable[pick(0, 11)]);
        ++n.tableKeys;
      } else {
        // 27 is Esc, which shuts the viewer down; it is drawn again so that a storm without closes
        // leaves the application running. This branch may also hit a table character, which then
        // counts in keys alone.
        do c = static_cast<unsigned char>(pick(0, 255)); while (c == 27);
      }
      v.ws.Key(c);
      ++n.keys;
    } else if (r < 930) {
      v.ws.MoveWindow(pick(-700, 1100), pick(-500, 800));
      ++n.windowMoves;
    } else if (r < 950) {
      // Extremes of one pixel, odd sizes, one pixel off 640x480 and nearly double it, and 640x480
      // itself.
      static const int sizes[][2] = {{1, 1}, {1, 480}, {640, 1}, {641, 479}, {3, 7}, {1279, 961}, {640, 480}, {333, 222}};
      const auto& s = sizes[pick(0, 7)];
      v.ws.ResizeWindow(s[0], s[1]);
      ++n.resizes;
    } else if (r < 999 || !allowClose) {
      v.ws.Paint();
      ++n.paints;
    } else {
      v.ws.CloseRequest();
      ++n.closes;
    }
    // Dispatch in batches; with closes, large ones, so that a close lands
    // with thousands of events queued behind it.
    if (i % (allowClose ? 4096 : 32) == (allowClose ? 4095 : 31)) v.Pump();
  }
  // Dispatches the last partial batch: 20000 events in batches of 4096 leave 3616 still queued
  // after the loop.
  v.Pump();
  return n;
}

class StormTest : public ::testing::Test {
 protected:
  // Built before the test body and destroyed after it, so a viewer local to the body starts and
  // ends with its log in the temporary folder.
  ScopedStateHome home;
};
}  // namespace

TEST_F(StormTest, TwoHundredThousandEventsThenTheViewerStillDrawsTrue) {
  const int before = platform::LiveObjectCount();
  RenderInputs inputs;
  std::vector<uint32_t> stormed;
  {
    // The inner scope destroys this viewer before the live objects are counted and before the
    // second viewer starts.
    Viewer v;
    v.Show();
    std::mt19937 rng(20261215);
    const StormCounts n = Storm(v, rng, 200000, /*allowClose=*/false);
    RecordProperty("events", n.Total());
    EXPECT_EQ(n.Total(), 200000);
    // The lower bounds show that the storm really exercised these paths. About 16000 "+" and "-"
    // keys (200000 x 0.2 x 0.4) and 4000 resizes (200000 x 0.02) are expected, so both leave a
    // wide margin.
    EXPECT_GT(n.plusMinus, 10000);
    EXPECT_GT(n.resizes, 1000);
    ASSERT_FALSE(v.program->App().Terminated());
    ASSERT_TRUE(CanRender(World));
    EXPECT_TRUE(v.ws.ErrorBoxes.empty());
    // The log got one line per window move or resize notification.
    const auto lines = SplitCrLf(ReadFile(home.LogPath()));
    EXPECT_EQ(static_cast<int>(lines.size()), 10 + n.windowMoves + n.resizes);

    // The order matters: the inputs are taken before the render that uses them, and the pixels are
    // copied out before Esc releases the surface.
    inputs = Capture();
    RenderScene(World);
    stormed = ViewportPixels(inputs.viewport);
    // Started only now, so the names cover the shutdown alone. Being declared after the viewer, it
    // is destroyed first and takes its observer away before the viewer goes.
    ReleaseRecorder rec;
    v.ws.Key(27);
    v.Pump();
    EXPECT_EQ(rec.names, (std::vector<std::string>{"Device", "Direct3D", "Clipper", "Surface", "Primary", "DirectDraw"}));
  }
  EXPECT_EQ(platform::LiveObjectCount(), before);

  Viewer fresh;
  Apply(inputs);
  RenderScene(World);
  const auto expected = ViewportPixels(inputs.viewport);
  // The loop below indexes both vectors by one counter, so a size mismatch has to stop the test
  // here.
  ASSERT_EQ(stormed.size(), expected.size());
  size_t bad = 0, first = 0;
  // bad++ runs only for a differing pixel, so first is set once, at the first difference.
  for (size_t i = 0; i < expected.size(); ++i)
    if (stormed[i] != expected[i] && bad++ == 0) first = i;
  EXPECT_EQ(bad, 0u) << "first difference at pixel " << first << " of the viewport (" << inputs.viewport.dwX << ","
                     << inputs.viewport.dwY << " " << inputs.viewport.dwWidth << "x" << inputs.viewport.dwHeight << ")";
}

TEST_F(StormTest, ClosesInTheStormReleaseEachObjectAtMostOnce) {
  const int before = platform::LiveObjectCount();
  std::map<std::string, int> releases;
  {
    Viewer v;
    v.Show();
    // Nested releases, those an object makes while being destroyed, are left out, so each count is
    // of releases made by an owner.
    platform::SetReleaseObserver([&](const std::string& name, uint32_t, bool nested) {
      if (!nested) ++releases[name];
    });
    std::mt19937 rng(7);
    // About 20 closes are expected among 20000 events. After the first one takes effect, the
    // events still queued and those of later batches meet an application that has already released
    // its objects.
    const StormCounts n = Storm(v, rng, 20000, /*allowClose=*/true);
    ASSERT_GT(n.closes, 0);
    EXPECT_TRUE(v.program->App().Terminated());
    EXPECT_TRUE(!World->DD && !World->Device) << "released, and nothing re-created it";
    platform::SetReleaseObserver(nullptr);
  }
  // A name that was never released reads as 0 from the map, so this fails for a missing release as
  // well as for a double one.
  for (const char* name : {"Device", "Direct3D", "Clipper", "Surface", "Primary", "DirectDraw"})
    EXPECT_EQ(releases[name], 1) << name;
  EXPECT_EQ(platform::LiveObjectCount(), before);
}

// With a regular file where the state folder should be, start-up leaves World null and shows a
// single error box. Storm itself does not touch World, so it can drive the viewer in this state.
TEST_F(StormTest, StormAgainstAFailedStartUp) {
  // The temporary stream closes at the end of the statement, so the file exists before the
  // variable points at it.
  std::ofstream(home.Root() + "/plain") << "x";
  home.Point(home.Root() + "/plain");
  Viewer v;
  ASSERT_EQ(World, nullptr);
  v.Show();
  std::mt19937 rng(11);
  Storm(v, rng, 50000, /*allowClose=*/false);
  EXPECT_FALSE(v.program->App().Terminated());
  EXPECT_EQ(v.ws.ErrorBoxes.size(), 1u);
  EXPECT_EQ(World, nullptr);
  // Nothing is checked afterwards: the test passes if closes and the events behind them are
  // handled without a crash.
  Storm(v, rng, 5000, /*allowClose=*/true);
}

TEST_F(StormTest, StormAgainstAFailedDeviceCreation) {
  const int before = platform::LiveObjectCount();
  {
    // The fault has to be in place before the Viewer, whose constructor starts the program, and is
    // lifted straight afterwards so that it affects start-up alone.
    platform::InjectFault("CreateDevice", MAKE_DDHRESULT(705));
    Viewer v;
    platform::ClearFaults();
    ASSERT_NE(World, nullptr);
    ASSERT_EQ(World->Device, nullptr);
    v.Show();
    std::mt19937 rng(13);
    Storm(v, rng, 50000, /*allowClose=*/false);
    EXPECT_FALSE(v.program->App().Terminated());
    // Unlike the failed start-up above, World exists here without a Device, and no error box is
    // shown.
    EXPECT_TRUE(v.ws.ErrorBoxes.empty());
    Storm(v, rng, 5000, /*allowClose=*/true);
  }
  EXPECT_EQ(platform::LiveObjectCount(), before);
}
