/*
 * Reads the render surface and the screen back as images, builds the expected picture of a view's
 * frame, and checks rectangles of one against the other. A test typically copies or paints its
 * expectation into an image and then compares it region by region. The surface and viewport
 * readers go through the global World and need it to exist, with its surface or device. The
 * present log hooks the window system's update callback and keeps both pictures for each call.
 */
#include "ViewSupport.h"

#include <cstdio>

#include "platform/Font.h"
#include "world/World.h"

namespace testing_support {

// Copies one unbroken run of pixels, so it relies on surface rows of exactly 640 with no gap
// between them.
Image SurfaceImage() {
  const uint32_t* p = World->BackSurface->Pixels();
  return Image(p, p + kW * kH);
}

Image ScreenImage(const Viewer& v) {
  Image img(static_cast<size_t>(kW) * kH);
  const RECT b = v.ws.LastWindow()->ClientBounds();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) img[static_cast<size_t>(y) * kW + x] = v.ws.ScreenPixel(b.left + x, b.top + y);
  return img;
}

// No clipping: r has to lie inside the image, unlike in PaintFrame, which drops pixels outside it.
void CopyRect(Image& to, const Image& from, Rect r) {
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) to[static_cast<size_t>(y) * kW + x] = At(from, x, y);
}

// The label is painted before the edges, so an edge wins where they cross. For the 320x240 view at
// (0, 0) with topRow 1, the text starts at (10, 30) and the edges run at left 4, top 23, right 315
// and bottom 235.
void PaintFrame(Image& img, Rect r, int topRow, const std::string& label, bool pressed) {
  // Pressing swaps the two colours: left and top take the first, right and bottom the second.
  const uint32_t first = pressed ? kGrey : kWhite, second = pressed ? kWhite : kGrey;
  auto put = [&](int x, int y, uint32_t c) {
    if (x >= 0 && x < kW && y >= 0 && y < kH) img[static_cast<size_t>(y) * kW + x] = c;
  };
  const int lx = r.x + 10, ly = r.y + 10 + 20 * topRow;
  for (size_t i = 0; i < label.size(); ++i) {
    // One byte per glyph row, with the highest bit as the leftmost column.
    const uint8_t* glyph = font::Glyph(static_cast<unsigned char>(label[i]));
    for (int row = 0; row < font::kCellHeight; ++row)
      for (int col = 0; col < font::kCellWidth; ++col)
        put(lx + static_cast<int>(i) * font::kCellWidth + col, ly + row,
            (glyph[row] >> (7 - col)) & 1 ? kYellow : kBlack);
  }
  const int top = r.y + 23 * topRow, left = r.x + 4, right = r.x + r.w - 5, bottom = r.y + r.h - 5;
  // The edges don't close at the top right: (right, top) and (right, top + 1) keep what was there.
  // Extending a loop to join them would break the match.
  for (int y = top + 1; y <= bottom; ++y) put(left, y, first);
  for (int x = left; x <= right - 1; ++x) put(x, top, first);
  for (int y = top + 2; y <= bottom - 1; ++y) put(right, y, second);
  for (int x = left + 1; x <= right; ++x) put(x, bottom, second);
}

::testing::AssertionResult SameIn(const Image& actual, const Image& expected, Rect r) {
  int bad = 0, fx = -1, fy = -1;
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x)
      if (At(actual, x, y) != At(expected, x, y) && bad++ == 0) fx = x, fy = y;
  if (bad == 0) return ::testing::AssertionSuccess();
  char first[96];
  std::snprintf(first, sizeof first, "(%d, %d): 0x%06X, expected 0x%06X", fx, fy, At(actual, fx, fy),
                At(expected, fx, fy));
  return ::testing::AssertionFailure() << bad << " pixels differ in (" << r.x << ", " << r.y << ", " << r.w << "x"
                                       << r.h << "); first at " << first;
}

D3DVIEWPORT7 DeviceViewport() {
  // Starts at zero, so if GetViewport fails without filling it in, IsQuadrant sees an empty
  // viewport and not stray values.
  D3DVIEWPORT7 vp{};
  World->Device->GetViewport(&vp);
  return vp;
}

::testing::AssertionResult IsQuadrant(const D3DVIEWPORT7& vp, Rect r) {
  if (static_cast<int>(vp.dwX) == r.x && static_cast<int>(vp.dwY) == r.y && static_cast<int>(vp.dwWidth) == r.w &&
      static_cast<int>(vp.dwHeight) == r.h && vp.dvMinZ == 0.0f && vp.dvMaxZ == 1.0f)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "viewport (" << vp.dwX << ", " << vp.dwY << ", " << vp.dwWidth << "x"
                                       << vp.dwHeight << ", z " << vp.dvMinZ << ".." << vp.dvMaxZ << "), expected ("
                                       << r.x << ", " << r.y << ", " << r.w << "x" << r.h << ", z 0..1)";
}

// The callback holds this, so the log must not be copied or moved while it is attached. An empty
// image stands in when there is no surface, which keeps screens and surfaces the same length.
PresentLog::PresentLog(Viewer& v) : viewer(v) {
  v.ws.OnUpdate = [this] {
    screens.push_back(ScreenImage(viewer));
    surfaces.push_back(World && World->BackSurface ? SurfaceImage() : Image());
  };
}

// Uses the viewer's window system, so the viewer has to outlive the log.
PresentLog::~PresentLog() { viewer.ws.OnUpdate = nullptr; }

}  // namespace testing_support
