/*
 * Sets up and tears down what the tests run on, and compares rendered images with stored ones. The
 * state folder and the release recorder change process-wide settings in their constructors and
 * undo them in their destructors, so their scope decides how long a change lasts. A viewer builds
 * its window system first, lets the caller configure it, and only then starts the program; showing
 * the window is a separate step. Image comparison reads a PNG, ignores the top byte of each pixel
 * and writes pictures to the working folder when something differs.
 */
#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/PngFile.h"

namespace testing_support {

ScopedStateHome::ScopedStateHome() {
  // mkdtemp replaces the X characters in place and creates the folder, so it needs a writable
  // array and not a string literal.
  char tmpl[] = "/tmp/vantrel-test-XXXXXX";
  root_ = ::mkdtemp(tmpl);
  // hadOld_ tells an unset variable from one set to an empty string, so that the destructor can
  // restore either.
  if (const char* old = std::getenv("XDG_STATE_HOME")) {
    old_ = old;
    hadOld_ = true;
  }
  ::setenv("XDG_STATE_HOME", root_.c_str(), 1);
}

ScopedStateHome::~ScopedStateHome() {
  if (hadOld_) ::setenv("XDG_STATE_HOME", old_.c_str(), 1);
  else ::unsetenv("XDG_STATE_HOME");
  // The error_code overloads report failures without throwing, which matters in a destructor; a
  // folder that can't be removed is left behind silently.
  std::error_code ec;
  // Undo any permission a test took away, then remove the folder.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    ::chmod(it->path().c_str(), 0700);
  std::filesystem::remove_all(root_, ec);
}

// root_ stays as it is, so LogPath still names the original folder and the destructor still
// removes it.
void ScopedStateHome::Point(const std::string& path) { ::setenv("XDG_STATE_HOME", path.c_str(), 1); }

std::string ReadFile(const std::string& path) {
  // Binary mode keeps CR LF intact for SplitCrLf. A file that can't be opened gives an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "a\r\nb" gives "a" and "b", "a\r\n" gives just "a", and empty text gives no lines. An empty line
// between two terminators is kept.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The observer holds this, so the recorder must stay at one address while registered. names and
// left grow together: the same index is the same release.
ReleaseRecorder::ReleaseRecorder() {
  platform::SetReleaseObserver([this](const std::string& name, uint32_t refs, bool nested) {
    if (nested) return;
    names.push_back(name);
    left.push_back(refs);
  });
}
// Sets no observer instead of restoring an earlier one, so recorders are not meant to be nested.
ReleaseRecorder::~ReleaseRecorder() { platform::SetReleaseObserver(nullptr); }

Viewer::Viewer(int screenWidth, int screenHeight) : Viewer(screenWidth, screenHeight, {}) {}

Viewer::Viewer(int screenWidth, int screenHeight, const std::function<void(platform::MemoryWindowSystem&)>& configure)
    : ws(screenWidth, screenHeight) {
  if (configure) configure(ws);
  program = std::make_unique<Program>(ws);
  program->Start();
}

// The program goes first because it was built on ws. Faults are cleared after that, so they still
// apply during shutdown but don't reach the next test.
Viewer::~Viewer() {
  program.reset();
  platform::ClearFaults();
}

void Viewer::Show() {
  Form().Show();
  Pump();
}

// With the client area at (100, 50), pixel (3, 4) is read from the screen at (103, 54).
uint32_t Viewer::Screen(int x, int y) const {
  const RECT b = ws.LastWindow()->ClientBounds();
  return ws.ScreenPixel(b.left + x, b.top + y);
}

bool WritePng(const std::string& path, const uint32_t* pixels, int w, int h, int pitch) {
  return support::WritePngFile(path, pixels, w, h, pitch);
}

namespace {
bool ReadPng(const std::string& path, std::vector<uint32_t>& out, int& w, int& h) {
  if (!support::ReadPngFile(path, &out, &w, &h)) return false;
  for (uint32_t& p : out) p &= 0x00FFFFFFu;
  return true;
}
}  // namespace

::testing::AssertionResult MatchesGolden(const std::string& name, const uint32_t* pixels, int w, int h, int pitch) {
  const std::string golden = std::string(VANTREL_SOURCE_DIR) + "/tests/golden/" + name + ".png";
  // Update mode compares nothing and succeeds, even when the image has changed. Only the first
  // character of the variable is looked at.
  if (const char* update = std::getenv("VANTREL_UPDATE_GOLDEN"); update && *update == '1') {
    WritePng(golden, pixels, w, h, pitch);
    return ::testing::AssertionSuccess() << "golden written: " << golden;
  }
  std::vector<uint32_t> expected;
  int ew = 0, eh = 0;
  if (!ReadPng(golden, expected, ew, eh)) {
    WritePng(name + ".actual.png", pixels, w, h, pitch);
    return ::testing::AssertionFailure() << "missing golden image " << golden << " (actual written to " << name
                                         << ".actual.png)";
  }
  if (ew != w || eh != h) return ::testing::AssertionFailure() << "golden is " << ew << "x" << eh << ", image " << w << "x" << h;
  std::vector<uint32_t> diff(static_cast<size_t>(w) * h, 0);
  int bad = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // pitch counts pixels, not bytes, and may exceed w; the golden and the difference image are
      // packed at w.
      const uint32_t a = pixels[static_cast<size_t>(y) * pitch + x] & 0x00FFFFFFu;
      if (a != expected[static_cast<size_t>(y) * w + x]) {
        if (bad++ == 0) firstX = x, firstY = y;
        diff[static_cast<size_t>(y) * w + x] = 0x00FF0000u;
      }
    }
  if (bad == 0) return ::testing::AssertionSuccess();
  WritePng(name + ".actual.png", pixels, w, h, pitch);
  WritePng(name + ".expected.png", expected.data(), w, h, w);
  WritePng(name + ".diff.png", diff.data(), w, h, w);
  char first[64];
  std::snprintf(first, sizeof first, "(%d, %d): 0x%06X, expected 0x%06X", firstX, firstY,
                pixels[static_cast<size_t>(firstY) * pitch + firstX] & 0xFFFFFFu,
                expected[static_cast<size_t>(firstY) * w + firstX]);
  return ::testing::AssertionFailure() << bad << " pixels differ from " << golden << "; first at " << first
                                       << "; images written as " << name << ".{actual,expected,diff}.png";
}

}  // namespace testing_support
