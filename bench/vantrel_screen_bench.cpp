// vantrel_screen_bench — the update of a real screen: the viewer started on
// the SDL window system (a real X display, e.g. Xvfb), its 640x480 window
// shown, then:
//   Screen/UpdateWindowSurface  SDL_UpdateWindowSurface on the viewer's window
//                               (SDL's path, for comparison)
//   Screen/UpdateClient         the viewer's window UpdateClient, whole client
//                               (on X with shared memory its own image)
//   Screen/PresentFrame         the viewer's whole present: on X with shared
//                               memory a put from the render surface, else
//                               copy + update
//   Screen/PresentQuadrant      the present of one changed quadrant
//
// SDL reads its framebuffer hint once, when the window surface is made, so
// each setting runs in its own process:
//   vantrel_screen_bench --accel=0|1 [benchmark flags]
// 0 is X shared memory, 1 a GL texture; on X the viewer's own image takes
// neither, unless it had to fall back to SDL's surface.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "app/Program.h"
#include "platform/DirectDraw.h"
#include "platform/SdlWindowSystem.h"
#include "scene/Frame.h"
#include "world/World.h"

namespace {

SDL_Window* sdlWindow = nullptr;
std::string accelSetting;
std::string pathLabel;

// What actually backs the window surface: a renderer's name when SDL went
// through a texture, otherwise the window system's own framebuffer.
std::string FramebufferPath(SDL_Window* window) {
  if (SDL_Renderer* r = SDL_GetRenderer(window)) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) == 0 && info.name) return std::string("texture via ") + info.name;
    return "texture via unknown renderer";
  }
  return "X11 framebuffer (MIT-SHM when the server offers it)";
}

// SDL's own window surface, side by side with the viewer's path: on X with
// shared memory the viewer puts its own image and SDL's surface is made here.
void UpdateWindowSurface(benchmark::State& state) {
  if (!SDL_GetWindowSurface(sdlWindow)) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  for (auto _ : state)
    if (SDL_UpdateWindowSurface(sdlWindow) != 0) {
      state.SkipWithError(SDL_GetError());
      break;
    }
  state.SetLabel("accel=" + accelSetting + " " + FramebufferPath(sdlWindow));
}

void UpdateClient(benchmark::State& state) {
  const RECT c = WindowHandle->ClientBounds();
  const RECT all{0, 0, c.right - c.left, c.bottom - c.top};
  // Presents put the render surface's own pixels where they can, so the
  // window may have made no client pixels yet: taken once, they exist.
  int w = 0, h = 0, pitch = 0;
  if (!WindowHandle->ClientPixels(&w, &h, &pitch)) state.SkipWithError("the window has no client pixels");
  for (auto _ : state) WindowHandle->UpdateClient(all);
  state.SetLabel(pathLabel);
}

// The whole 640x480 each time, as before presents knew what changed.
void PresentFrameCase(benchmark::State& state) {
  platform::SetFullPresents(true);
  for (auto _ : state) PresentFrame(World);
  platform::SetFullPresents(false);
  state.SetLabel(pathLabel);
}

// What a drag step sends: one quadrant marked as drawn before each present.
void PresentQuadrantCase(benchmark::State& state) {
  PresentFrame(World);
  for (auto _ : state) {
    World->BackSurface->MarkDrawn(RECT{320, 240, 640, 480});
    PresentFrame(World);
  }
  state.SetLabel(pathLabel);
}

void PumpFor(Program& program, int ms) {
  const uint32_t end = SDL_GetTicks() + static_cast<uint32_t>(ms);
  while (SDL_GetTicks() < end) {
    program.App().ProcessMessages();
    SDL_Delay(5);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string accel = "0";
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--accel=", 8) == 0) accel = argv[i] + 8;
    else argv[out++] = argv[i];
  }
  argc = out;
  argv[argc] = nullptr;
  if (accel != "0" && accel != "1") {
    std::fprintf(stderr, "usage: %s --accel=0|1 [benchmark flags]\n", argv[0]);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "vantrel_screen_bench: no DISPLAY, nothing measured\n");
    return 3;
  }
  // Before SDL_Init: the environment wins over the viewer's default.
  ::setenv("SDL_FRAMEBUFFER_ACCELERATION", accel.c_str(), 1);
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, accel.c_str(), SDL_HINT_OVERRIDE);

  bench::StateHome home;
  std::string error;
  auto display = platform::SdlWindowSystem::Open(&error);
  if (!display) {
    std::fprintf(stderr, "vantrel_screen_bench: cannot open the display: %s\n", error.c_str());
    return 3;
  }
  int status = 0;
  {
    Program program(*display);
    program.Start();
    program.Form().Show();
    PumpFor(program, 300);
    for (uint32_t id = 1; id < 64 && !sdlWindow; ++id) sdlWindow = SDL_GetWindowFromID(id);
    if (!CanRender(World) || !WindowHandle || !sdlWindow) {
      std::fprintf(stderr, "vantrel_screen_bench: the viewer did not start on the display\n");
      status = 1;
    } else {
      // Both cones, solid, on the whole surface: a full, busy frame.
      bench::UseBothCones();
      bench::UseSolid();
      bench::UseFullSurface();
      RenderScene(World);
      PresentFrame(World);  // makes the window surface (and its texture, if any)
      PumpFor(program, 100);
      accelSetting = accel;
      pathLabel = "X shared memory where the server offers it (presents put from the render surface), else SDL's surface";
      std::fprintf(stderr, "vantrel_screen_bench: hint %s, video driver %s, %s\n", SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION),
                   SDL_GetCurrentVideoDriver(), pathLabel.c_str());
      const std::string suffix = accel == "0" ? "/shm" : "/gl";
      auto add = [&](const std::string& name, void (*fn)(benchmark::State&)) {
        benchmark::RegisterBenchmark((name + suffix).c_str(), fn)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->ComputeStatistics("min", bench::Min);
      };
      // SDL's surface last: making it must not change what the others measure.
      add("Screen/UpdateClient", UpdateClient);
      add("Screen/PresentFrame", PresentFrameCase);
      add("Screen/PresentQuadrant", PresentQuadrantCase);
      add("Screen/UpdateWindowSurface", UpdateWindowSurface);
      benchmark::RunSpecifiedBenchmarks();
    }
    program.Form().Close();
    program.App().ProcessMessages();
  }
  benchmark::Shutdown();
  display.reset();
  return status;
}
