// vantrel_bench — what a frame costs in the viewer, next to its physical floor
// (a copy and a fill of the same pixels) and a peer (Mesa's software
// rasterizer through OSMesa drawing the same fans).
//
// The viewer runs on the in-memory window system, started as the tests start
// it, with both cones under the identity. Every case sets the state it needs
// (fill mode, viewport) before it measures. Times are wall-clock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "OsMesaPeer.h"
#include "app/Program.h"
#include "platform/DirectDraw.h"
#include "platform/MemoryWindowSystem.h"
#include "platform/Raster.h"
#include "platform/RasterInternal.h"
#include "scene/Frame.h"
#include "world/World.h"

namespace {

constexpr int kW = 640, kH = 480;

// The viewer started on a 1024x768 in-memory screen and shown. As on X with
// shared memory, the window puts the render surface's own pixels on the
// screen.
struct MemoryViewer {
  platform::MemoryWindowSystem ws{1024, 768};
  std::unique_ptr<Program> program;
  MemoryViewer() {
    ws.SharedSurfaces = true;
    program = std::make_unique<Program>(ws);
    program->Start();
    program->Form().Show();
    Pump();
  }
  ~MemoryViewer() { program.reset(); }
  TMainForm& Form() { return program->Form(); }
  void Pump() { program->App().ProcessMessages(); }
};

MemoryViewer* viewer = nullptr;

// A window whose pixels go nowhere: UpdateClient does nothing, so a present
// into it is the software copy alone.
class SinkWindow : public platform::Window {
 public:
  explicit SinkWindow(RECT bounds)
      : bounds_(bounds), pixels_(static_cast<size_t>(bounds.right - bounds.left) * (bounds.bottom - bounds.top)) {}
  RECT Bounds() const override { return bounds_; }
  RECT ClientBounds() const override { return bounds_; }
  void SetBounds(int, int, int, int) override {}
  void SetTitle(const std::string&) override {}
  std::string Title() const override { return {}; }
  void Show() override {}
  bool Visible() const override { return true; }
  uint32_t* ClientPixels(int* width, int* height, int* pitch) override {
    *width = *pitch = bounds_.right - bounds_.left;
    *height = bounds_.bottom - bounds_.top;
    return pixels_.data();
  }
  void UpdateClient(const RECT&) override { ++updates; }
  const uint32_t* Data() const { return pixels_.data(); }
  int updates = 0;

 private:
  RECT bounds_;
  std::vector<uint32_t> pixels_;
};

int SurfaceLit(int x, int y, int w, int h) {
  return bench::CountLit(World->BackSurface->Pixels(), World->BackSurface->Width(), x, y, w, h);
}

// ---- RenderScene --------------------------------------------------------------

// The triangle fill a processor without AVX-512 (eightPixels) or without
// 256-bit vectors takes, for the case's length.
// The settings are taken before either changes: turning wide vectors back on
// also turns masked stores back on.
struct Writers {
  bool wide = true, masked = true;
  Writers(bool eightPixels, bool fourPixels) {
    masked = raster::detail::UseMaskedStores(true);
    wide = raster::detail::UseWideVectors(!fourPixels);
    if (eightPixels) raster::detail::UseMaskedStores(false);
  }
  ~Writers() {
    raster::detail::UseWideVectors(wide);
    raster::detail::UseMaskedStores(masked);
  }
};

void RenderCase(benchmark::State& state, bool solid, bool quadrant, bool bothCones = true) {
  bench::UseBothCones();
  if (!bothCones) WorldMatrix2 = D3DMATRIX{};  // as after start-up: the second cone not yet dragged
  if (solid) bench::UseSolid();
  else bench::UseStartupWireframe();
  if (quadrant) bench::UseQuadrant4(viewer->Form());
  else bench::UseFullSurface();
  for (auto _ : state) {
    RenderScene(World);
    benchmark::ClobberMemory();
  }
  state.counters["px"] = quadrant ? SurfaceLit(320, 240, 320, 240) : SurfaceLit(0, 0, kW, kH);
  bench::UseStartupWireframe();
}

// ---- PresentFrame -------------------------------------------------------------

// Restores partial presents when a case ends.
struct WholePresents {
  explicit WholePresents(bool on) { platform::SetFullPresents(on); }
  ~WholePresents() { platform::SetFullPresents(false); }
};

// The software copy alone: the clipper's window swapped for a sink window at
// the same place; every present copies the whole 640x480.
void PresentCopyOnly(benchmark::State& state) {
  WholePresents whole(true);
  bench::UseBothCones();
  bench::UseSolid();
  bench::UseFullSurface();
  RenderScene(World);
  SinkWindow sink(WindowHandle->ClientBounds());
  World->Clipper->SetHWnd(0, &sink);
  for (auto _ : state) {
    PresentFrame(World);
    benchmark::ClobberMemory();
  }
  World->Clipper->SetHWnd(0, WindowHandle);
  const bool same = std::memcmp(sink.Data(), World->BackSurface->Pixels(), sizeof(uint32_t) * kW * kH) == 0;
  if (!same) state.SkipWithError("the copy differs from the render surface");
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 4);
  bench::UseStartupWireframe();
}

// While it lives, the in-memory window takes no puts from the render
// surface: presents copy into the window's pixels first, as on a display
// without shared memory.
struct CopiedPresents {
  explicit CopiedPresents(bool on) : on_(on) {
    if (on_) viewer->ws.SharedSurfaces = false;
  }
  ~CopiedPresents() {
    if (on_) viewer->ws.SharedSurfaces = true;
  }
  bool on_;
};

// The present on the in-memory window system: the window system's copy of
// the render surface onto its screen buffer (with copied presents, a copy
// into the window's pixels first). Whole:
// all 640x480 each time; Quadrant: what a drag step sends, one quadrant
// marked as drawn before each present.
void PresentInMemory(benchmark::State& state, bool whole, bool copied = false) {
  WholePresents mode(whole);
  CopiedPresents copies(copied);
  bench::UseBothCones();
  bench::UseSolid();
  bench::UseFullSurface();
  RenderScene(World);
  PresentFrame(World);
  const RECT quadrant{320, 240, 640, 480};
  for (auto _ : state) {
    if (!whole) World->BackSurface->MarkDrawn(quadrant);
    PresentFrame(World);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (whole ? int64_t{kW} * kH : int64_t{320} * 240) * 4);
  bench::UseStartupWireframe();
}

// ---- the floor ----------------------------------------------------------------

void Memcpy640x480(benchmark::State& state) {
  std::vector<uint32_t> src(static_cast<size_t>(kW) * kH, 0x00123456u), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 4);
}

// What a drag step's present copies, with nothing else: the quadrant row by
// row from one 640x480 buffer into a third (the screen), as a put from the
// render surface does; with two copies, first into a second (the window's
// pixels), as a copied present does.
void MemcpyQuadrant(benchmark::State& state, int copies) {
  std::vector<uint32_t> back(static_cast<size_t>(kW) * kH, 0x00123456u), window(back.size()), screen(back.size());
  auto copyQuadrant = [](uint32_t* to, const uint32_t* from) {
    for (size_t y = 240; y < 480; ++y) std::memcpy(to + y * kW + 320, from + y * kW + 320, 320 * sizeof(uint32_t));
  };
  uint32_t value = 0;
  for (auto _ : state) {
    back[static_cast<size_t>(240) * kW + 320] = value++;
    if (copies == 2) {
      copyQuadrant(window.data(), back.data());
      copyQuadrant(screen.data(), window.data());
    } else {
      copyQuadrant(screen.data(), back.data());
    }
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{320} * 240 * 4 * copies);
}

// The bottom-right quadrant of a 640x480 buffer filled with v: by the
// device's FillRect, and by plain std::fill rows.
void FillRectOfQuadrant(uint32_t* pixels, uint32_t v) {
  raster::FillRect(raster::Target{pixels, kW, kH, kW}, raster::Rect{320, 240, 320, 240}, v);
}

void StdFillOfQuadrant(uint32_t* pixels, uint32_t v) {
  for (int y = 240; y < 480; ++y) {
    uint32_t* row = pixels + static_cast<size_t>(y) * kW;
    std::fill(row + 320, row + 640, v);
  }
}

// Quadrant fills, a new value each time. fromMemory: every line of the
// quadrant is put back to memory first (as after the viewer waited for the
// next event while other programs ran), and the fill is timed alone.
void QuadrantFill(benchmark::State& state, void (*fill)(uint32_t*, uint32_t), bool fromMemory) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH, 0u);
  uint32_t value = 0;
  for (auto _ : state) {
    if (fromMemory) {
      state.PauseTiming();
      for (size_t y = 240; y < 480; ++y)
        for (size_t x = 320; x < 640; x += 16) _mm_clflush(pixels.data() + y * kW + x);
      _mm_mfence();
      state.ResumeTiming();
    }
    fill(pixels.data(), value++ & 0x00FFFFFFu);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{320} * 240 * 4);
}

// A reader on another processor than the caller's, as the display server
// copies the render surface's shared pixels for a put: Read copies the
// bottom-right quadrant of a 640x480 buffer out there and returns when the
// copy is done; between reads the reader sleeps in a blocking read, as the
// server waits for its next request. The caller stays on the processor it
// was on until the reader ends. Ok() is false on one processor or without
// pipes: nothing reads then.
class ReaderElsewhere {
 public:
  ReaderElsewhere() {
    if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0 || CPU_COUNT(&allowed_) < 2) return;
    const int mine = sched_getcpu();
    int other = -1;
    for (int c = 0; c < CPU_SETSIZE && other < 0; ++c)
      if (CPU_ISSET(c, &allowed_) && c != mine) other = c;
    if (other < 0 || pipe(ask_) != 0) return;
    if (pipe(done_) != 0) {
      close(ask_[0]);
      close(ask_[1]);
      return;
    }
    cpu_set_t here;
    CPU_ZERO(&here);
    CPU_SET(mine, &here);
    sched_setaffinity(0, sizeof here, &here);
    pinned_ = true;
    reader_ = std::thread([this, other] {
      cpu_set_t there;
      CPU_ZERO(&there);
      CPU_SET(other, &there);
      pthread_setaffinity_np(pthread_self(), sizeof there, &there);
      std::vector<uint32_t> screen(static_cast<size_t>(kW) * kH);
      char c;
      while (read(ask_[0], &c, 1) == 1) {
        const uint32_t* pixels = source_.load(std::memory_order_acquire);
        for (size_t y = 240; y < 480; ++y)
          std::memcpy(screen.data() + y * kW + 320, pixels + y * kW + 320, 320 * sizeof(uint32_t));
        benchmark::DoNotOptimize(screen.data());
        if (write(done_[1], &c, 1) != 1) break;
      }
    });
    ok_ = true;
  }
  ~ReaderElsewhere() {
    if (ok_) {
      close(ask_[1]);  // the reader's read ends
      reader_.join();
      close(ask_[0]);
      close(done_[0]);
      close(done_[1]);
    }
    if (pinned_) sched_setaffinity(0, sizeof allowed_, &allowed_);
  }
  ReaderElsewhere(const ReaderElsewhere&) = delete;
  ReaderElsewhere& operator=(const ReaderElsewhere&) = delete;
  bool Ok() const { return ok_; }
  // Has the quadrant of `pixels` (640 per row) copied on the other processor.
  bool Read(const uint32_t* pixels) {
    source_.store(pixels, std::memory_order_release);
    char c = 'r';
    return write(ask_[1], &c, 1) == 1 && read(done_[0], &c, 1) == 1;
  }

 private:
  cpu_set_t allowed_{};
  bool pinned_ = false, ok_ = false;
  int ask_[2] = {-1, -1}, done_[2] = {-1, -1};
  std::atomic<const uint32_t*> source_{nullptr};
  std::thread reader_;
};

// Quadrant fills of pixels that another processor reads after each fill
// (ReaderElsewhere); only the fill is timed. A line the other processor has
// just read must be taken back from its cache before it is written again, so
// this is the floor under the clear of every drag step on a real screen (see
// bench/motion.sh), and what it costs depends on how far apart the two
// processors are.
void QuadrantFillReadElsewhere(benchmark::State& state) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH, 0u);
  ReaderElsewhere reader;
  if (!reader.Ok()) {
    state.SkipWithError("one processor: nothing reads on another");
    return;
  }
  uint32_t value = 0;
  bool ok = true;
  for (auto _ : state) {
    FillRectOfQuadrant(pixels.data(), value++ & 0x00FFFFFFu);
    benchmark::ClobberMemory();
    state.PauseTiming();
    ok = reader.Read(pixels.data());
    state.ResumeTiming();
    if (!ok) break;
  }
  if (!ok) state.SkipWithError("the reader did not answer");
  state.SetBytesProcessed(state.iterations() * int64_t{320} * 240 * 4);
}

// ---- the peer -----------------------------------------------------------------

bench::OsMesaPeer* peer = nullptr;

void PeerCase(benchmark::State& state, bool solid, bool quadrant) {
  if (!peer || !peer->Ok()) {
    state.SkipWithError(peer ? peer->Error().c_str() : "no OSMesa");
    return;
  }
  peer->Setup(solid, quadrant);
  for (int i = 0; i < 3; ++i) peer->Frame();  // the first frames compile the pipeline's code
  for (auto _ : state) peer->Frame();
  state.counters["px"] = quadrant ? bench::CountLit(peer->Pixels(), kW, 320, 240, 320, 240)
                                  : bench::CountLit(peer->Pixels(), kW, 0, 0, kW, kH);
  state.SetLabel(peer->Renderer());
}

// ---- interaction --------------------------------------------------------------

// How the steps of DragStep move the pointer and what they find in the
// caches.
enum class Moves {
  // Back and forth between two points: the step draws one of two frames,
  // which the processor's branch predictors learn by heart.
  TwoFrames,
  // A drag that wanders (the moves of bench/motion.sh, a cycle of 30): each
  // step draws a frame unlike the one before, too many for the predictors
  // to learn, as in a real drag.
  Turning,
  // Turning, with the caches evicted before each step (16 MB written
  // outside the timing): what a viewer waking from its wait for the next
  // event finds after the display server and others ran.
  TurningCold,
  // Turning, with the processor left idle for a millisecond before each
  // step, as the real viewer waits between the moves of a drag.
  TurningAsleep,
  // Turning, with the quadrant copied out on another processor after each
  // step (ReaderElsewhere), as the display server copies it for the put: the
  // step's own writes then take every line they touch back from there.
  TurningReadElsewhere,
};

// One mouse move during a left drag in view 4: rotation, render of the
// quadrant, the view's frame, present into the window: of the quadrant the
// step drew, or with whole presents of all 640x480 (as before presents knew
// what changed).
void DragStep(benchmark::State& state, bool solid, bool wholePresents = false, Moves moves = Moves::TwoFrames,
              bool copied = false) {
  WholePresents mode(wholePresents);
  CopiedPresents copies(copied);
  bench::UseBothCones();
  if (solid) bench::UseSolid();
  else bench::UseStartupWireframe();
  platform::MemoryWindowSystem& ws = viewer->ws;
  ws.MouseMove(480, 360);  // enter view 4
  viewer->Pump();
  ws.MouseDown(platform::MouseButton::Left, 480, 360);
  viewer->Pump();
  const int before = ws.UpdateCount();
  int i = 0;
  std::vector<unsigned char> evict(moves == Moves::TurningCold ? 16u << 20 : 0u);
  std::unique_ptr<ReaderElsewhere> reader;
  if (moves == Moves::TurningReadElsewhere) {
    reader = std::make_unique<ReaderElsewhere>();
    if (!reader->Ok()) {
      state.SkipWithError("one processor: nothing reads on another");
      reader.reset();
    }
  }
  bool readOk = true;
  for (auto _ : state) {  // (not entered once skipped)
    if (!evict.empty()) {
      state.PauseTiming();
      for (size_t k = 0; k < evict.size(); k += 64) evict[k] = static_cast<unsigned char>(evict[k] + 1);
      benchmark::DoNotOptimize(evict.data());
      state.ResumeTiming();
    }
    if (moves == Moves::TurningAsleep) {
      state.PauseTiming();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      state.ResumeTiming();
    }
    if (moves == Moves::TwoFrames) {
      const bool odd = (i & 1) != 0;
      ws.MouseMove(odd ? 500 : 460, odd ? 380 : 345);
    } else {
      ws.MouseMove(480 + (i % 2) * 24 - (i % 5) * 3, 360 + (i % 3) * 9);
    }
    ++i;
    viewer->Pump();
    if (reader) {
      state.PauseTiming();
      readOk = reader->Read(World->BackSurface->Pixels());
      state.ResumeTiming();
      if (!readOk) break;
    }
  }
  if (!readOk) state.SkipWithError("the reader did not answer");
  const int presents = ws.UpdateCount() - before;
  ws.MouseUp(platform::MouseButton::Left, 480, 360);
  viewer->Pump();
  state.counters["presents/step"] = static_cast<double>(presents) / static_cast<double>(state.iterations());
  bench::UseBothCones();
  bench::UseStartupWireframe();
}

// Framing a view: three quadrant renders and four presents.
void Draw3DCadreCase(benchmark::State& state) {
  bench::UseBothCones();
  bench::UseSolid();
  platform::MemoryWindowSystem& ws = viewer->ws;
  const int before = ws.UpdateCount();
  for (auto _ : state) viewer->Form().Draw3DCadre(4, false);
  state.counters["presents/call"] =
      static_cast<double>(ws.UpdateCount() - before) / static_cast<double>(state.iterations());
  bench::UseStartupWireframe();
}

void Register() {
  auto add = [](const char* name, auto fn) {
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->ComputeStatistics("min", bench::Min);
  };
  add("Render/Quadrant/Wireframe", [](benchmark::State& s) { RenderCase(s, false, true); });
  add("Render/Quadrant/Solid", [](benchmark::State& s) { RenderCase(s, true, true); });
  add("Render/Quadrant/Solid/EightPixelMerge", [](benchmark::State& s) {
    Writers w(true, false);
    RenderCase(s, true, true);
  });
  add("Render/Quadrant/Solid/FourPixels", [](benchmark::State& s) {
    Writers w(false, true);
    RenderCase(s, true, true);
  });
  add("Render/Quadrant/Solid/FirstConeOnly", [](benchmark::State& s) { RenderCase(s, true, true, false); });
  add("Render/Quadrant/Wireframe/FirstConeOnly", [](benchmark::State& s) { RenderCase(s, false, true, false); });
  add("Render/Full/Wireframe", [](benchmark::State& s) { RenderCase(s, false, false); });
  add("Render/Full/Solid", [](benchmark::State& s) { RenderCase(s, true, false); });
  add("Present/CopyOnly", PresentCopyOnly);
  add("Present/InMemory", [](benchmark::State& s) { PresentInMemory(s, true); });
  add("Present/InMemory/Quadrant", [](benchmark::State& s) { PresentInMemory(s, false); });
  add("Present/InMemory/Quadrant/Copied", [](benchmark::State& s) { PresentInMemory(s, false, true); });
  add("Floor/Memcpy640x480", Memcpy640x480);
  add("Floor/FillRectQuadrant", [](benchmark::State& s) { QuadrantFill(s, FillRectOfQuadrant, false); });
  add("Floor/MemcpyQuadrantTwice", [](benchmark::State& s) { MemcpyQuadrant(s, 2); });
  add("Floor/MemcpyQuadrant", [](benchmark::State& s) { MemcpyQuadrant(s, 1); });
  add("Floor/StdFillQuadrant", [](benchmark::State& s) { QuadrantFill(s, StdFillOfQuadrant, false); });
  add("Floor/FillRectQuadrant/FromMemory", [](benchmark::State& s) { QuadrantFill(s, FillRectOfQuadrant, true); });
  add("Floor/StdFillQuadrant/FromMemory", [](benchmark::State& s) { QuadrantFill(s, StdFillOfQuadrant, true); });
  add("Floor/FillRectQuadrant/ReadElsewhere", QuadrantFillReadElsewhere);
  add("Peer/OSMesa/Quadrant/Wireframe", [](benchmark::State& s) { PeerCase(s, false, true); });
  add("Peer/OSMesa/Quadrant/Solid", [](benchmark::State& s) { PeerCase(s, true, true); });
  add("Peer/OSMesa/Full/Solid", [](benchmark::State& s) { PeerCase(s, true, false); });
  add("Interaction/DragStep/Wireframe", [](benchmark::State& s) { DragStep(s, false); });
  add("Interaction/DragStep/Solid", [](benchmark::State& s) { DragStep(s, true); });
  add("Interaction/DragStep/Wireframe/WholePresents", [](benchmark::State& s) { DragStep(s, false, true); });
  add("Interaction/DragStep/Solid/WholePresents", [](benchmark::State& s) { DragStep(s, true, true); });
  add("Interaction/DragStep/Wireframe/Copied",
      [](benchmark::State& s) { DragStep(s, false, false, Moves::TwoFrames, true); });
  add("Interaction/DragStep/Solid/Copied", [](benchmark::State& s) { DragStep(s, true, false, Moves::TwoFrames, true); });
  add("Interaction/DragStep/Wireframe/Turning", [](benchmark::State& s) { DragStep(s, false, false, Moves::Turning); });
  add("Interaction/DragStep/Solid/Turning", [](benchmark::State& s) { DragStep(s, true, false, Moves::Turning); });
  add("Interaction/DragStep/Wireframe/TurningCold",
      [](benchmark::State& s) { DragStep(s, false, false, Moves::TurningCold); });
  add("Interaction/DragStep/Solid/TurningCold", [](benchmark::State& s) { DragStep(s, true, false, Moves::TurningCold); });
  add("Interaction/DragStep/Wireframe/TurningAsleep",
      [](benchmark::State& s) { DragStep(s, false, false, Moves::TurningAsleep); });
  add("Interaction/DragStep/Solid/TurningAsleep",
      [](benchmark::State& s) { DragStep(s, true, false, Moves::TurningAsleep); });
  add("Interaction/DragStep/Wireframe/TurningReadElsewhere",
      [](benchmark::State& s) { DragStep(s, false, false, Moves::TurningReadElsewhere); });
  add("Interaction/DragStep/Solid/TurningReadElsewhere",
      [](benchmark::State& s) { DragStep(s, true, false, Moves::TurningReadElsewhere); });
  add("Interaction/Draw3DCadre", Draw3DCadreCase);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::StateHome home;
  auto started = std::make_unique<MemoryViewer>();
  if (!CanRender(World)) {
    std::fprintf(stderr, "vantrel_bench: the viewer did not start on the in-memory window system\n");
    return 1;
  }
  viewer = started.get();
  auto mesa = std::make_unique<bench::OsMesaPeer>();
  if (!mesa->Ok()) std::fprintf(stderr, "vantrel_bench: OSMesa peer unavailable: %s\n", mesa->Error().c_str());
  peer = mesa.get();
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  peer = nullptr;
  mesa.reset();
  viewer = nullptr;
  started.reset();
  return 0;
}
