// BenchSupport.h — what the benchmark programs share: a private state folder
// (start-up writes its log there), the scene set to a known state, and a pixel
// count used to check that two renderers did the same work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DXTypes.h"

class TMainForm;

namespace bench {

// Points XDG_STATE_HOME at a fresh temporary folder, removed on destruction.
class StateHome {
 public:
  StateHome();
  ~StateHome();
  StateHome(const StateHome&) = delete;
  StateHome& operator=(const StateHome&) = delete;

 private:
  std::string root_;
};

// Both cones under the identity, so both are on the surface.
void UseBothCones();
// The render states the viewer starts with: wireframe, counter-clockwise culling.
void UseStartupWireframe();
// What key "s" gives: solid fill, clockwise culling.
void UseSolid();
// The device viewport (and the viewport record) on the whole 640x480 surface.
void UseFullSurface();
// The device viewport on view 4, the bottom-right quadrant, as the form's
// fourth button does.
void UseQuadrant4(TMainForm& form);

// The smallest of a case's repetitions, reported next to the median: on a
// busy machine the fastest run is the one least disturbed.
double Min(const std::vector<double>& values);

// Pixels inside (x, y, w, h) whose colour (low 24 bits) is not black.
int CountLit(const uint32_t* pixels, int pitch, int x, int y, int w, int h);

}  // namespace bench
