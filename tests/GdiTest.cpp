// Lines along the axes and text, each against a pixel-by-pixel reference of
// what it promises, on a small surface that random cases reach past on every
// side.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RasterCanvas.h"
#include "platform/Font.h"
#include "platform/Gdi.h"

namespace {

constexpr int kW = 37, kH = 23;
constexpr uint32_t kBackground = 0x00123456;

struct Surface {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kW * kH, kBackground);
  void Set(int64_t x, int64_t y, uint32_t v) {
    if (x >= 0 && y >= 0 && x < kW && y < kH) pixels[static_cast<size_t>(y) * kW + x] = v;
  }
};

TEST(GdiTest, LinesAlongTheAxesMatchAPixelByPixelReference) {
  raster_testing::Rng rng(5);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(10, 20, 30));
  for (int trial = 0; trial < 4000; ++trial) {
    Surface actual, expected;
    HDC dc = gdi::CreateDCOnPixels(actual.pixels.data(), kW, kH, kW);
    SelectObject(dc, pen);
    const int x0 = rng.Int(-50, 90), y0 = rng.Int(-50, 70);
    const bool horizontal = rng.Int(0, 1) != 0;
    const int len = rng.Int(-80, 80);
    const int x1 = horizontal ? x0 + len : x0, y1 = horizontal ? y0 : y0 + len;
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    // From the start towards the end, the end left out.
    const int steps = len < 0 ? -len : len, dir = len < 0 ? -1 : 1;
    for (int i = 0; i < steps; ++i)
      expected.Set(horizontal ? x0 + dir * i : x0, horizontal ? y0 : y0 + dir * i, gdi::ToPixel(RGB(10, 20, 30)));
    ASSERT_EQ(actual.pixels, expected.pixels)
        << "trial " << trial << ": (" << x0 << "," << y0 << ") to (" << x1 << "," << y1 << ")";
    gdi::DestroyDC(dc);
  }
  DeleteObject(pen);
}

TEST(GdiTest, TextMatchesAPixelByPixelReference) {
  raster_testing::Rng rng(6);
  const char kText[] = "Vue PERSPECTIVE gauche 0123 !?";
  for (int trial = 0; trial < 2000; ++trial) {
    Surface actual, expected;
    HDC dc = gdi::CreateDCOnPixels(actual.pixels.data(), kW, kH, kW);
    SetTextColor(dc, RGB(255, 255, 0));
    SetBkColor(dc, RGB(1, 2, 3));
    const int x = rng.Int(-40, 45), y = rng.Int(-20, 30), count = rng.Int(0, 8), first = rng.Int(0, 20);
    TextOutA(dc, x, y, kText + first, count);
    // Each cell filled whole with the background, the glyph's set bits in the
    // text colour.
    for (int i = 0; i < count; ++i) {
      const uint8_t* rows = font::Glyph(static_cast<unsigned char>(kText[first + i]));
      for (int r = 0; r < font::kCellHeight; ++r)
        for (int c = 0; c < font::kCellWidth; ++c)
          expected.Set(int64_t{x} + i * font::kCellWidth + c, int64_t{y} + r,
                       ((rows[r] >> (7 - c)) & 1) ? gdi::ToPixel(RGB(255, 255, 0)) : gdi::ToPixel(RGB(1, 2, 3)));
    }
    ASSERT_EQ(actual.pixels, expected.pixels) << "trial " << trial << ": at " << x << "," << y << ", " << count;
    gdi::DestroyDC(dc);
  }
}

}  // namespace
