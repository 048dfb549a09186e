// TestSupport.h — shared fixtures: a private state folder per test, the
// viewer started on the in-memory window system, log reading, and image
// comparison with actual/expected/difference files written on failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Program.h"
#include "platform/Com.h"
#include "platform/Faults.h"
#include "platform/MemoryWindowSystem.h"
#include "world/World.h"

namespace testing_support {

// Points XDG_STATE_HOME at a fresh temporary folder for the test's lifetime.
class ScopedStateHome {
 public:
  ScopedStateHome();
  ~ScopedStateHome();
  const std::string& Root() const { return root_; }
  std::string LogPath() const { return root_ + "/vantrel/log3d.txt"; }
  // Sets XDG_STATE_HOME to something else (e.g. under a regular file).
  void Point(const std::string& path);

 private:
  std::string root_;
  std::string old_;
  bool hadOld_ = false;
};

std::string ReadFile(const std::string& path);
// Lines split on CR LF; a final unterminated piece is kept as a line.
std::vector<std::string> SplitCrLf(const std::string& text);

// Records the name of every Release made by an owner (not those an object
// makes while being destroyed).
class ReleaseRecorder {
 public:
  ReleaseRecorder();
  ~ReleaseRecorder();
  std::vector<std::string> names;
  std::vector<uint32_t> left;
};

// The viewer started on a 1024x768 in-memory screen, as the program does
// before its message loop; Show() then runs the loop's start.
class Viewer {
 public:
  explicit Viewer(int screenWidth = 1024, int screenHeight = 768);
  // With the window system set up by `configure` before the program starts.
  Viewer(int screenWidth, int screenHeight, const std::function<void(platform::MemoryWindowSystem&)>& configure);
  ~Viewer();
  platform::MemoryWindowSystem ws;
  std::unique_ptr<Program> program;
  TMainForm& Form() { return program->Form(); }
  // Shows the window and dispatches what is queued.
  void Show();
  void Pump() { program->App().ProcessMessages(); }
  uint32_t Surface(int x, int y) const { return World->BackSurface->Pixel(x, y); }
  // The screen pixel under render-surface pixel (x, y) at the designed size.
  uint32_t Screen(int x, int y) const;
};

// Compares a w x h image with a PNG under tests/golden; on mismatch writes
// <name>.actual.png, <name>.expected.png and <name>.diff.png into the build
// folder and reports the count of bad pixels and the first one. A missing
// golden fails (set VANTREL_UPDATE_GOLDEN=1 to write it).
::testing::AssertionResult MatchesGolden(const std::string& name, const uint32_t* pixels, int w, int h, int pitch);
bool WritePng(const std::string& path, const uint32_t* pixels, int w, int h, int pitch);

}  // namespace testing_support
