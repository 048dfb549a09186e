/*
 * Puts the viewer's shared globals, its world matrices and the device's fill, cull and viewport
 * settings, into a known state. Nothing restores the old values, so a caller sets again what an
 * earlier case changed. Two helpers reduce timings and pixels to one number.
 */
#include "BenchSupport.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/MainForm.h"
#include "support/TransMat.h"
#include "world/World.h"

namespace bench {

StateHome::StateHome() {
  char tmpl[] = "/tmp/vantrel-bench-XXXXXX";
  // mkdtemp rewrites the X's in place, hence the writable array; on failure root_ stays empty and
  // the destructor removes nothing.
  if (const char* made = ::mkdtemp(tmpl)) root_ = made;
  if (!root_.empty()) ::setenv("XDG_STATE_HOME", root_.c_str(), 1);
}

StateHome::~StateHome() {
  if (root_.empty()) return;
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void UseBothCones() {
  WorldMatrix1 = IdentityMatrix;
  WorldMatrix2 = IdentityMatrix;
}

void UseStartupWireframe() {
  if (!World || !World->Device) return;
  World->Device->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_WIREFRAME);
  World->Device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
}

void UseSolid() {
  if (!World || !World->Device) return;
  World->Device->SetRenderState(D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID);
  World->Device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CW);
}

void UseFullSurface() {
  if (!World) return;
  World->Viewport = D3DVIEWPORT7{0, 0, 640, 480, 0.0f, 1.0f};
  if (World->Device) World->Device->SetViewport(&World->Viewport);
}

void UseQuadrant4(TMainForm& form) { form.Button4Click(nullptr); }

double Min(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// The pitch counts pixels, not bytes, and the rectangle is not clipped. 0xFF000000 counts as
// black, 0xFF000001 as lit.
int CountLit(const uint32_t* pixels, int pitch, int x, int y, int w, int h) {
  int lit = 0;
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col)
      if (pixels[static_cast<size_t>(row) * pitch + col] & 0x00FFFFFFu) ++lit;
  return lit;
}

}  // namespace bench
