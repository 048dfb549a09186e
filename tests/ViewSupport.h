// ViewSupport.h — image and view helpers shared by the tests of the four
// views and of the drags: the 640x480 render surface and the screen area the
// window covers read back as images, the quadrant rectangles and labels, the
// pixels one frame sequence paints, region comparison, the device viewport,
// and a log of every present.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/DXTypes.h"

namespace testing_support {

inline constexpr int kW = 640, kH = 480;
inline constexpr uint32_t kWhite = 0x00FFFFFF, kGrey = 0x00808080, kYellow = 0x00FFFF00, kBlack = 0x00000000;

using Image = std::vector<uint32_t>;  // 640x480, 0x00RRGGBB, row after row

struct Rect {
  int x, y, w, h;
};
inline constexpr Rect kFull{0, 0, kW, kH};
// Views 1 to 4; index 0 is the whole surface.
inline constexpr Rect kQuad[5] = {
    kFull, {0, 0, 320, 240}, {320, 0, 320, 240}, {0, 240, 320, 240}, {320, 240, 320, 240}};
inline constexpr const char* kLabel[5] = {"", "FACE", "GAUCHE", "HAUT", "PERSPECTIVE"};

// The render surface as it stands.
Image SurfaceImage();

// The 640x480 screen area the window covers.
Image ScreenImage(const Viewer& v);

inline uint32_t At(const Image& img, int x, int y) { return img[static_cast<size_t>(y) * kW + x]; }

// Copies rectangle r of `from` into `to`.
void CopyRect(Image& to, const Image& from, Rect r);

// What one frame sequence paints over `img`: the label cells (black cell,
// yellow glyph), then the four edges, each from its start point up to but not
// including its end point: left x+4 rows top+1..bottom, top row top columns
// x+4..x+w-6, right x+w-5 rows top+2..bottom-1, bottom row y+h-5 columns
// x+5..x+w-5.
void PaintFrame(Image& img, Rect r, int topRow, const std::string& label, bool pressed);

// Whether the two images agree inside r; on failure, the count of differing
// pixels and the first one.
::testing::AssertionResult SameIn(const Image& actual, const Image& expected, Rect r);

// The viewport the device holds now.
D3DVIEWPORT7 DeviceViewport();

// Whether vp is rectangle r with depths 0..1; on failure, both of them.
::testing::AssertionResult IsQuadrant(const D3DVIEWPORT7& vp, Rect r);

// Every present, as the screen and the render surface stood right after it.
struct PresentLog {
  explicit PresentLog(Viewer& v);
  ~PresentLog();
  void Clear() {
    screens.clear();
    surfaces.clear();
  }
  size_t Count() const { return screens.size(); }
  Viewer& viewer;
  std::vector<Image> screens, surfaces;
};

}  // namespace testing_support
