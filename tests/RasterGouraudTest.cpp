// Gouraud fill checked pixel by pixel against the exact colour plane through
// the three (snapped) vertices: slanted left edges, whose row-to-row step
// sometimes takes an extra pixel, and gradients so slow that the rounding of
// the per-pixel step decides the level of hundreds of pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "RasterCanvas.h"
#include "platform/Raster.h"
#include "platform/RasterInternal.h"

namespace {

using raster_testing::Canvas;
using raster_testing::kUntouched;
using raster_testing::Rng;

using raster::BlendState;
using raster::Rect;
using raster::ScreenVertex;


// The colour plane of one channel through three snapped vertices, exactly:
// value(px, py) = num(px, py) / area, in integers.
struct Plane {
  int64_t x0, y0, c0, gx, gy, area;

  Plane(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, int shift) {
    const int64_t ax = raster::SnapToSubpixel(a.x), ay = raster::SnapToSubpixel(a.y);
    const int64_t dx1 = raster::SnapToSubpixel(b.x) - ax, dy1 = raster::SnapToSubpixel(b.y) - ay;
    const int64_t dx2 = raster::SnapToSubpixel(c.x) - ax, dy2 = raster::SnapToSubpixel(c.y) - ay;
    const int64_t ca = (a.color >> shift) & 0xFF;
    const int64_t dc1 = static_cast<int64_t>((b.color >> shift) & 0xFF) - ca;
    const int64_t dc2 = static_cast<int64_t>((c.color >> shift) & 0xFF) - ca;
    x0 = ax;
    y0 = ay;
    c0 = ca;
    area = dx1 * dy2 - dy1 * dx2;
    gx = dc1 * dy2 - dc2 * dy1;
    gy = dc2 * dx1 - dc1 * dx2;
    if (area < 0) area = -area, gx = -gx, gy = -gy;
  }
  // The exact value at a pixel centre, in levels.
  long double At(int px, int py) const {
    const int64_t num = c0 * area + gx * (int64_t{px} * 256 - x0) + gy * (int64_t{py} * 256 - y0);
    return static_cast<long double>(num) / static_cast<long double>(area);
  }
};

constexpr int kShifts[3] = {16, 8, 0};
constexpr const char* kNames[3] = {"red", "green", "blue"};

// ---- slanted left edges -----------------------------------------------------------

// Every covered pixel of every channel within one level of the exact plane.
TEST(RasterGouraud, SlantedLeftEdgesFollowTheExactColourPlane) {
  const struct {
    ScreenVertex a, b, c;
    Rect clip;
  } cases[] = {
      // Left edge leaning right with a fractional slope (the row step takes
      // an extra pixel every few rows), red changing fast across the rows.
      {{10.3f, 2.2f, 0xFF000000}, {40.7f, 5.9f, 0xFFFF0000}, {25.1f, 90.6f, 0xFF00FF80}, {0, 0, 100, 100}},
      // Leaning left, both windings, thin and wide.
      {{60.6f, 3.4f, 0xFFFF00FF}, {3.3f, 70.2f, 0xFF00FF00}, {70.9f, 96.7f, 0xFF0000FF}, {0, 0, 100, 100}},
      {{60.6f, 3.4f, 0xFFFF00FF}, {70.9f, 96.7f, 0xFF0000FF}, {3.3f, 70.2f, 0xFF00FF00}, {0, 0, 100, 100}},
      {{20.5f, 1.1f, 0xFF102030}, {23.9f, 2.7f, 0xFFF0E0D0}, {5.2f, 98.3f, 0xFF80FF00}, {0, 0, 100, 100}},
      {{90.2f, 0.6f, 0xFFFFFFFF}, {95.4f, 99.1f, 0xFF000000}, {1.7f, 50.3f, 0xFF0080FF}, {0, 0, 100, 100}},
      // Long spans (more than eight pixels) and spans of one or two.
      {{0.4f, 0.7f, 0xFFFF0000}, {99.2f, 1.3f, 0xFF00FF00}, {13.6f, 99.4f, 0xFF0000FF}, {0, 0, 100, 100}},
      {{50.1f, 0.3f, 0xFFFF0000}, {51.6f, 0.9f, 0xFF00FF00}, {49.3f, 99.8f, 0xFF0000FF}, {0, 0, 100, 100}},
      // Reaching past the clip on the left and the right.
      {{-30.3f, 10.2f, 0xFFFF8000}, {130.8f, 20.4f, 0xFF00FFFF}, {45.5f, 95.1f, 0xFF8000FF}, {5, 3, 90, 94}},
      {{-80.6f, -7.7f, 0xFF00FF00}, {60.1f, 40.3f, 0xFFFF0000}, {-10.4f, 140.2f, 0xFF0000FF}, {0, 0, 100, 100}},
  };
  int covered = 0;
  for (const auto& c : cases) {
    Canvas canvas(100, 100);
    raster::FillTriangle(canvas.target(), c.clip, c.a, c.b, c.c, D3DSHADE_GOURAUD, BlendState{});
    const Plane planes[3] = {Plane(c.a, c.b, c.c, 16), Plane(c.a, c.b, c.c, 8), Plane(c.a, c.b, c.c, 0)};
    int bad = 0;
    for (int y = 0; y < canvas.height; ++y)
      for (int x = 0; x < canvas.width; ++x) {
        const uint32_t p = canvas.at(x, y);
        if (p == kUntouched) continue;
        ++covered;
        for (int ch = 0; ch < 3; ++ch) {
          const long double want = std::clamp<long double>(planes[ch].At(x, y), 0, 255);
          const long double got = (p >> kShifts[ch]) & 0xFF;
          if (std::fabs(got - want) > 1 && bad++ < 3)
            ADD_FAILURE() << kNames[ch] << " at " << x << "," << y << " is " << got << ", the plane gives " << want
                          << " (triangle (" << c.a.x << "," << c.a.y << ") (" << c.b.x << "," << c.b.y << ") ("
                          << c.c.x << "," << c.c.y << "))";
        }
      }
  }
  EXPECT_GT(covered, 10000);
}

// ---- slow gradients -----------------------------------------------------------------

// Two triangles over a 600x400 area with channels changing by a fraction of a
// level per pixel. Every pixel must carry the exact value rounded to the
// nearest level; the only latitude is where the exact value lies so close to
// a half that the rounded 16.16 steps (each off by at most half a unit,
// counted from the triangle's top-left corner) may tip it.
TEST(RasterGouraud, SlowGradientsRoundEveryPixelToTheNearestLevel) {
  constexpr int kW = 600, kH = 400;
  const ScreenVertex tl{0, 0, 0xFF000000}, tr{kW, 0, 0xFFFF3000}, bl{0, kH, 0xFF10FFC0}, br{kW, kH, 0xFFC050FF};
  const struct {
    ScreenVertex a, b, c;
  } tris[] = {{tl, tr, bl}, {tr, br, bl}};
  Canvas canvas(kW, kH);
  int checked = 0, nearHalf = 0;
  for (const auto& t : tris) {
    std::fill(canvas.pixels.begin(), canvas.pixels.end(), kUntouched);
    raster::FillTriangle(canvas.target(), {0, 0, kW, kH}, t.a, t.b, t.c, D3DSHADE_GOURAUD, BlendState{});
    // The corner the steps are counted from: the first covered row and column.
    const int x0 = static_cast<int>(std::ceil(std::min({t.a.x, t.b.x, t.c.x})));
    const int y0 = static_cast<int>(std::ceil(std::min({t.a.y, t.b.y, t.c.y})));
    const Plane planes[3] = {Plane(t.a, t.b, t.c, 16), Plane(t.a, t.b, t.c, 8), Plane(t.a, t.b, t.c, 0)};
    int bad = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t p = canvas.at(x, y);
        if (p == kUntouched) continue;
        for (int ch = 0; ch < 3; ++ch) {
          const long double exact = planes[ch].At(x, y);
          const long double want = std::floor(exact + 0.5L);
          const uint32_t got = (p >> kShifts[ch]) & 0xFF;
          ++checked;
          if (got == want) continue;
          const long double slack = ((x - x0) + (y - y0) + 2) * 0.5L / 65536;
          if (std::fabs(exact - std::floor(exact) - 0.5L) <= slack) {
            ++nearHalf;
            continue;
          }
          if (bad++ < 3)
            ADD_FAILURE() << kNames[ch] << " at " << x << "," << y << " is " << got << ", want " << want
                          << " (exact " << static_cast<double>(exact) << ")";
        }
      }
  }
  EXPECT_GT(checked, 3 * kW * kH - 3 * kW * 2);
  EXPECT_LT(nearHalf, checked / 100);
}

}  // namespace

// ---- both vector widths ---------------------------------------------------------------

namespace {

// The triangle fill has three row writers: up to sixteen pixels under a lane
// mask (processors with AVX-512VL, BW and DQ; constant colours eight), eight
// pixels merged with their old values (256-bit vectors) and four at a time
// (the others). Random triangles, clipped or not, flat, Gouraud and blended,
// give the same pixels with each, and none touches a pixel outside its
// spans.
TEST(RasterGouraud, BothVectorWidthsGiveTheSamePixels) {
  std::mt19937 gen(21);
  auto coordinate = [&](double lo, double hi) {
    return static_cast<float>(std::floor((lo + (hi - lo) * (gen() / 4294967296.0)) * 256.0) / 256.0);
  };
  const bool wide = raster::detail::UseWideVectors(true);
  const bool masked = raster::detail::UseMaskedStores(true);
  Canvas narrowCanvas(64, 48), wideCanvas(64, 48), maskedCanvas(64, 48);
  for (int n = 0; n < 3000; ++n) {
    const double reach = n % 3 == 0 ? 90 : 40;
    ScreenVertex v[3];
    for (auto& p : v) p = {coordinate(-reach + 32, reach + 32), coordinate(-reach + 24, reach + 24),
                           static_cast<uint32_t>(gen() | 0x80000000u)};
    const Rect clip = n % 4 == 0 ? Rect{5, 3, 50, 40} : Rect{0, 0, 64, 48};
    const D3DSHADEMODE shade = n % 5 == 0 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD;
    const BlendState blend = n % 7 == 0 ? BlendState{true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA} : BlendState{};
    for (Canvas* c : {&narrowCanvas, &wideCanvas, &maskedCanvas}) {
      raster::detail::UseWideVectors(c != &narrowCanvas);
      raster::detail::UseMaskedStores(c == &maskedCanvas);
      for (size_t i = 0; i < c->pixels.size(); ++i) c->pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
      raster::FillTriangle(c->target(), clip, v[0], v[1], v[2], shade, blend);
    }
    ASSERT_EQ(narrowCanvas.pixels, wideCanvas.pixels) << "triangle " << n;
    ASSERT_EQ(narrowCanvas.pixels, maskedCanvas.pixels) << "triangle " << n;
  }
  raster::detail::UseWideVectors(wide);
  raster::detail::UseMaskedStores(masked);
}

}  // namespace
