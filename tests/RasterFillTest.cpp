// Tests of the pixel layer of the software pipeline: FillRect, FillTriangle
// (coverage, top-left rule, colour interpolation, blending), DrawLine and
// SnapToSubpixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "RasterCanvas.h"
#include "platform/Raster.h"

namespace {

using raster_testing::Canvas;
using raster_testing::kUntouched;
using raster_testing::Rng;

using raster::BlendState;
using raster::Rect;
using raster::ScreenVertex;


// Rows of the canvas as text: '#' for a pixel equal to `on`, '.' for an
// untouched one, '?' for anything else.
std::vector<std::string> Art(Canvas& c, uint32_t on) {
  std::vector<std::string> rows;
  for (int y = 0; y < c.height; ++y) {
    std::string row;
    for (int x = 0; x < c.width; ++x) row += c.at(x, y) == on ? '#' : c.at(x, y) == kUntouched ? '.' : '?';
    rows.push_back(row);
  }
  return rows;
}

// ---- a straightforward per-pixel reference of the fill rule -----------------

struct Snapped {
  int64_t x, y;
};

Snapped SnapOf(const ScreenVertex& v) { return {raster::SnapToSubpixel(v.x), raster::SnapToSubpixel(v.y)}; }

// Edge functions on the snapped vertices; a centre on an edge counts only for
// a top edge (horizontal, interior below) or a left edge, in y-down
// coordinates with the triangle turned clockwise.
bool ReferenceCovers(Snapped a, Snapped b, Snapped c, int px, int py) {
  const int64_t area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (area == 0) return false;
  if (area < 0) std::swap(b, c);
  const Snapped v[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    const Snapped p = v[i], q = v[(i + 1) % 3];
    const int64_t e = (q.x - p.x) * (int64_t{py} * 256 - p.y) - (q.y - p.y) * (int64_t{px} * 256 - p.x);
    const bool topLeft = q.y < p.y || (q.y == p.y && q.x > p.x);
    if (e < 0 || (e == 0 && !topLeft)) return false;
  }
  return true;
}

ScreenVertex V(float x, float y, uint32_t color = 0xFFFFFFFFu) { return {x, y, color}; }

const BlendState kNoBlend{};
const BlendState kAdd{true, D3DBLEND_ONE, D3DBLEND_ONE};

// ---- SnapToSubpixel -------------------------------------------------------------

TEST(RasterSnap, RoundsToNearestSubpixelWithHalvesUp) {
  const struct {
    float in;
    int32_t out;
  } cases[] = {
      {0.0f, 0},         {1.0f, 256},        {-1.0f, -256},         {0.5f / 256, 1},     {-0.5f / 256, 0},
      {1.5f / 256, 2},   {0.49f / 256, 0},   {-1.51f / 256, -2},    {448.0f, 114688},    {3.999f, 1024},
      {4194304.0f, 1073741824},              {-4194304.0f, -1073741824},
  };
  for (const auto& c : cases) EXPECT_EQ(raster::SnapToSubpixel(c.in), c.out) << c.in;
}

TEST(RasterSnap, OutOfRangeValuesAreClampedNotConverted) {
  EXPECT_EQ(raster::SnapToSubpixel(1e30f), 1073741824);
  EXPECT_EQ(raster::SnapToSubpixel(-std::numeric_limits<float>::infinity()), -1073741824);
  EXPECT_EQ(raster::SnapToSubpixel(std::numeric_limits<float>::quiet_NaN()), 0);
}

// ---- FillRect ---------------------------------------------------------------------

TEST(RasterFillRect, FillsTheRectangleClampedToTheTarget) {
  const struct {
    Rect r;
    int x0, y0, x1, y1;  // expected filled box
  } cases[] = {
      {{2, 1, 3, 2}, 2, 1, 5, 3},      {{-3, -2, 5, 4}, 0, 0, 2, 2},   {{6, 4, 100, 100}, 6, 4, 8, 6},
      {{0, 0, 8, 6}, 0, 0, 8, 6},      {{3, 3, 0, 5}, 0, 0, 0, 0},     {{3, 3, -2, 5}, 0, 0, 0, 0},
      {{9, 0, 2, 2}, 0, 0, 0, 0},      {{0, -5, 8, 3}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Canvas canvas(8, 6, 3);
    raster::FillRect(canvas.target(), c.r, 0x00ABCDEF);
    for (int y = 0; y < canvas.height; ++y)
      for (int x = 0; x < canvas.pitch; ++x) {
        const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        EXPECT_EQ(canvas.at(x, y), inside ? 0x00ABCDEFu : kUntouched) << x << "," << y << " rect " << c.r.x;
      }
  }
}

TEST(RasterFillRect, ContiguousTargetAndEmptyTarget) {
  Canvas canvas(5, 4);
  raster::FillRect(canvas.target(), {0, 0, 5, 4}, 0x00010203);
  EXPECT_TRUE(std::all_of(canvas.pixels.begin(), canvas.pixels.end(), [](uint32_t p) { return p == 0x00010203u; }));
  raster::FillRect(raster::Target{}, {0, 0, 5, 4}, 1);  // no pixels: nothing happens
}

// Large clears go in pieces and rows with reads asked for ahead: every piece
// boundary and row count near them writes exactly the band of rows asked for.
TEST(RasterFillRect, LargeBandsWriteExactlyTheirRows) {
  const struct {
    int width, height, pitch;  // pitch == width: one contiguous run
    int y0, rows;
  } cases[] = {
      {16, 20, 16, 2, 16},  {17, 20, 17, 1, 15},  {256, 4, 256, 0, 4},   {255, 9, 255, 3, 5},
      {640, 12, 640, 1, 10}, {33, 40, 33, 0, 40},  {320, 9, 640, 2, 1},   {320, 9, 640, 2, 2},
      {320, 9, 640, 2, 3},   {320, 9, 640, 0, 9},  {7, 300, 9, 5, 290},
  };
  for (const auto& c : cases) {
    Canvas canvas(c.width, c.height, c.pitch - c.width);
    raster::FillRect(canvas.target(), {0, c.y0, c.width, c.rows}, 0x00ABCDEF);
    int wrong = 0;
    for (int y = 0; y < canvas.height; ++y)
      for (int x = 0; x < canvas.pitch; ++x) {
        const bool inside = x < c.width && y >= c.y0 && y < c.y0 + c.rows;
        wrong += canvas.at(x, y) != (inside ? 0x00ABCDEFu : kUntouched);
      }
    EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " pitch " << c.pitch << " rows " << c.y0 << "+" << c.rows;
  }
}

// ---- FillTriangle: coverage ------------------------------------------------------

// Fills one triangle with a constant colour and compares every pixel with the
// reference; nothing outside the clip may change.
void ExpectMatchesReference(Canvas& canvas, const Rect& clip, const ScreenVertex& a, const ScreenVertex& b,
                            const ScreenVertex& c, const std::string& what) {
  constexpr uint32_t kColour = 0x00123456;
  canvas.Fill(kUntouched);
  raster::FillTriangle(canvas.target(), clip, V(a.x, a.y, kColour), V(b.x, b.y, kColour), V(c.x, c.y, kColour),
                       D3DSHADE_GOURAUD, kNoBlend);
  const Snapped sa = SnapOf(a), sb = SnapOf(b), sc = SnapOf(c);
  int mismatches = 0;
  for (int y = 0; y < canvas.height && mismatches < 3; ++y)
    for (int x = 0; x < canvas.width && mismatches < 3; ++x) {
      const bool inClip = x >= clip.x && x < clip.x + clip.w && y >= clip.y && y < clip.y + clip.h;
      const uint32_t want = inClip && ReferenceCovers(sa, sb, sc, x, y) ? kColour : kUntouched;
      if (canvas.at(x, y) != want) {
        ++mismatches;
        ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << canvas.at(x, y) << " want "
                      << want << std::dec << " for (" << a.x << "," << a.y << ") (" << b.x << "," << b.y << ") ("
                      << c.x << "," << c.y << ")";
      }
    }
}

TEST(RasterFillTriangle, RandomTrianglesMatchThePerPixelEdgeTest) {
  Canvas canvas(64, 48);
  const Rect clip{4, 3, 52, 38};
  Rng rng(20240611);
  const char* kinds[] = {"tiny", "thin", "huge", "off-clip", "on pixel centres", "far away"};
  for (int n = 0; n < 3000; ++n) {
    const int kind = n % 6;
    ScreenVertex v[3];
    switch (kind) {
      case 0: {  // inside a 2x2 pixel box
        const double cx = rng.Uniform(2, 62), cy = rng.Uniform(2, 46);
        for (auto& p : v) p = V(rng.Grid(cx - 1, cx + 1), rng.Grid(cy - 1, cy + 1));
        break;
      }
      case 1: {  // the third vertex within a few subpixels of the line through the others
        v[0] = V(rng.Grid(-10, 74), rng.Grid(-10, 58));
        v[1] = V(rng.Grid(-10, 74), rng.Grid(-10, 58));
        const double t = rng.Uniform(0, 1);
        v[2] = V(static_cast<float>(std::floor((v[0].x + t * (v[1].x - v[0].x)) * 256 + rng.Int(-3, 3)) / 256),
                 static_cast<float>(std::floor((v[0].y + t * (v[1].y - v[0].y)) * 256 + rng.Int(-3, 3)) / 256));
        break;
      }
      case 2:
        for (auto& p : v) p = V(rng.Grid(-3000, 3000), rng.Grid(-3000, 3000));
        break;
      case 3:
        for (auto& p : v) p = V(rng.Grid(-20, 84), rng.Grid(-20, 68));
        break;
      case 4:  // integer and half-integer positions put many centres exactly on edges
        for (auto& p : v) p = V(rng.Int(-4, 136) * 0.5f, rng.Int(-4, 104) * 0.5f);
        break;
      default:
        for (auto& p : v) p = V(rng.Grid(-4e6, 4e6), rng.Grid(-4e6, 4e6));
        break;
    }
    ExpectMatchesReference(canvas, clip, v[0], v[1], v[2], kinds[kind]);
    if (HasFailure()) return;
  }
}

TEST(RasterFillTriangle, ZeroAreaTrianglesDrawNothing) {
  Canvas canvas(16, 16);
  const ScreenVertex cases[][3] = {
      {V(2, 2), V(8, 8), V(12, 12)},   // collinear through pixel centres
      {V(2, 5), V(13, 5), V(7, 5)},    // horizontal
      {V(4, 1), V(4, 14), V(4, 7)},    // vertical
      {V(5, 5), V(5, 5), V(5, 5)},     // one point
      {V(3, 3), V(9, 9), V(3, 3)},     // two equal vertices
      {V(1.001f, 1), V(9.0005f, 9), V(1.001f, 1)},
  };
  for (const auto& t : cases) {
    raster::FillTriangle(canvas.target(), {0, 0, 16, 16}, t[0], t[1], t[2], D3DSHADE_GOURAUD, kNoBlend);
    EXPECT_TRUE(std::all_of(canvas.pixels.begin(), canvas.pixels.end(), [](uint32_t p) { return p == kUntouched; }));
  }
}

TEST(RasterFillTriangle, NonFiniteCoordinatesDrawNothing) {
  Canvas canvas(16, 16);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, -inf}) {
    raster::FillTriangle(canvas.target(), {0, 0, 16, 16}, V(bad, 2), V(14, 2), V(2, 14), D3DSHADE_GOURAUD, kNoBlend);
    raster::FillTriangle(canvas.target(), {0, 0, 16, 16}, V(2, 2), V(14, bad), V(2, 14), D3DSHADE_FLAT, kAdd);
    raster::DrawLine(canvas.target(), {0, 0, 16, 16}, V(2, bad), V(14, 2), kNoBlend);
  }
  EXPECT_TRUE(std::all_of(canvas.pixels.begin(), canvas.pixels.end(), [](uint32_t p) { return p == kUntouched; }));
}

TEST(RasterFillTriangle, ClipIsClampedToTheTarget) {
  Canvas canvas(10, 8, 4);
  raster::FillTriangle(canvas.target(), {-50, -50, 500, 500}, V(-100, -100, 0x00FF0000), V(300, -100, 0x00FF0000),
                       V(-100, 300, 0x00FF0000), D3DSHADE_GOURAUD, kNoBlend);
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.pitch; ++x) EXPECT_EQ(canvas.at(x, y), x < 10 ? 0x00FF0000u : kUntouched);
}

// Exactly-once coverage: every triangle of a mesh that covers the clip is
// drawn into a fresh target and the results are added up.
std::vector<int> CountCoverage(const std::vector<std::array<ScreenVertex, 3>>& tris, const Rect& clip, int w,
                               int h) {
  std::vector<int> count(static_cast<size_t>(w) * h, 0);
  Canvas canvas(w, h);
  for (const auto& t : tris) {
    canvas.Fill(kUntouched);
    raster::FillTriangle(canvas.target(), clip, t[0], t[1], t[2], D3DSHADE_GOURAUD, kNoBlend);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) count[static_cast<size_t>(y) * w + x] += canvas.at(x, y) != kUntouched;
  }
  return count;
}

TEST(RasterFillTriangle, RandomFansCoverEveryPixelExactlyOnce) {
  constexpr int kW = 48, kH = 40;
  const Rect clip{3, 2, 40, 35};
  Rng rng(77);
  for (int fan = 0; fan < 60; ++fan) {
    // A centre inside the clip and a closed ring far outside it, at random
    // angles with every gap under half a turn, so the fan covers the clip.
    std::vector<double> angles;
    const int n = rng.Int(3, 40);
    for (;;) {
      angles.clear();
      for (int i = 0; i < n; ++i) angles.push_back(rng.Uniform(0, 2 * M_PI));
      std::sort(angles.begin(), angles.end());
      double gap = angles.front() + 2 * M_PI - angles.back();
      for (int i = 1; i < n; ++i) gap = std::max(gap, angles[i] - angles[i - 1]);
      if (gap < M_PI * 0.9) break;
    }
    const bool onCentres = fan % 3 == 0;
    const float cx = onCentres ? static_cast<float>(rng.Int(5, 40)) : rng.Grid(5, 40);
    const float cy = onCentres ? static_cast<float>(rng.Int(5, 34)) : rng.Grid(5, 34);
    std::vector<ScreenVertex> ring;
    for (double a : angles) {
      const double r = rng.Uniform(150, 400);
      ring.push_back(V(static_cast<float>(std::round((cx + r * std::sin(a)) * 256) / 256),
                       static_cast<float>(std::round((cy + r * std::cos(a)) * 256) / 256)));
    }
    ring.push_back(ring.front());
    std::vector<std::array<ScreenVertex, 3>> tris;
    for (size_t i = 0; i + 1 < ring.size(); ++i) {
      if (fan % 2)
        tris.push_back({V(cx, cy), ring[i], ring[i + 1]});
      else
        tris.push_back({ring[i + 1], ring[i], V(cx, cy)});  // the other winding
    }
    const std::vector<int> count = CountCoverage(tris, clip, kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool inClip = x >= clip.x && x < clip.x + clip.w && y >= clip.y && y < clip.y + clip.h;
        ASSERT_EQ(count[static_cast<size_t>(y) * kW + x], inClip ? 1 : 0) << "fan " << fan << " pixel " << x << "," << y;
      }
  }
}

TEST(RasterFillTriangle, JitteredGridMeshCoversEveryPixelExactlyOnceWhenAdding) {
  // A grid of quads, two triangles each, with interior vertices jittered (some
  // onto pixel centres) and the outer ring well outside the target. Drawn with
  // ONE/ONE blending, the blue channel counts the coverage.
  constexpr int kW = 50, kH = 38, kCells = 7;
  Rng rng(4242);
  for (int round = 0; round < 20; ++round) {
    ScreenVertex grid[kCells + 1][kCells + 1];
    for (int j = 0; j <= kCells; ++j)
      for (int i = 0; i <= kCells; ++i) {
        float x = -10.0f + i * (kW + 20.0f) / kCells, y = -10.0f + j * (kH + 20.0f) / kCells;
        if (i > 0 && i < kCells && j > 0 && j < kCells) {
          if (rng.Int(0, 2) == 0) {
            x = std::round(x + rng.Int(-2, 2));
            y = std::round(y + rng.Int(-2, 2));
          } else {
            x = rng.Grid(x - 2.5, x + 2.5);
            y = rng.Grid(y - 2.5, y + 2.5);
          }
        }
        grid[j][i] = V(x, y, 0xFF000001u);
      }
    Canvas canvas(kW, kH, 0, 0);
    for (int j = 0; j < kCells; ++j)
      for (int i = 0; i < kCells; ++i) {
        const ScreenVertex &p00 = grid[j][i], &p10 = grid[j][i + 1], &p01 = grid[j + 1][i], &p11 = grid[j + 1][i + 1];
        const bool flip = (i + j + round) % 2;  // both diagonals
        if (flip) {
          raster::FillTriangle(canvas.target(), {0, 0, kW, kH}, p00, p10, p11, D3DSHADE_GOURAUD, kAdd);
          raster::FillTriangle(canvas.target(), {0, 0, kW, kH}, p00, p01, p11, D3DSHADE_GOURAUD, kAdd);
        } else {
          raster::FillTriangle(canvas.target(), {0, 0, kW, kH}, p00, p10, p01, D3DSHADE_FLAT, kAdd);
          raster::FillTriangle(canvas.target(), {0, 0, kW, kH}, p11, p01, p10, D3DSHADE_GOURAUD, kAdd);
        }
      }
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ASSERT_EQ(canvas.at(x, y), 0x00000001u) << "round " << round << " " << x << "," << y;
  }
}

// ---- FillTriangle: colour -----------------------------------------------------------

TEST(RasterFillTriangle, GouraudIsLinearAndExactAtTheVertices) {
  Canvas canvas(100, 100);
  // Red 200 at (0,0), green 200 at (80,0), blue 200 at (0,80).
  raster::FillTriangle(canvas.target(), {0, 0, 100, 100}, V(0, 0, 0xFFC80000), V(80, 0, 0xFF00C800),
                       V(0, 80, 0xFF0000C8), D3DSHADE_GOURAUD, kNoBlend);
  const struct {
    int x, y;
    uint32_t want;
  } cases[] = {
      {0, 0, 0x00C80000},  {40, 0, 0x00646400}, {60, 0, 0x00329600}, {0, 40, 0x00640064},
      {20, 20, 0x00643232}, {20, 40, 0x00323264}, {10, 0, 0x00AF1900},
  };
  for (const auto& c : cases) EXPECT_EQ(canvas.at(c.x, c.y), c.want) << c.x << "," << c.y;
  EXPECT_EQ(canvas.at(80, 0), kUntouched);  // right vertex: not on a left or top edge
  EXPECT_EQ(canvas.at(0, 80), kUntouched);  // bottom vertex
}

TEST(RasterFillTriangle, GouraudStaysWithinTheVertexColoursOnThinTriangles) {
  Canvas canvas(64, 64);
  Rng rng(5);
  for (int n = 0; n < 500; ++n) {
    canvas.Fill(kUntouched);
    const uint32_t ca = 0xFF00FF00u, cb = 0xFFFF0000u, cc = 0xFF0000FFu;
    const float x0 = rng.Grid(-50, 110), y0 = rng.Grid(-50, 110);
    const float x1 = rng.Grid(-50, 110), y1 = rng.Grid(-50, 110);
    const float t = static_cast<float>(rng.Uniform(0, 1));
    const ScreenVertex c = V(x0 + t * (x1 - x0) + rng.Int(-2, 2) / 256.0f, y0 + t * (y1 - y0), cc);
    raster::FillTriangle(canvas.target(), {0, 0, 64, 64}, V(x0, y0, ca), V(x1, y1, cb), c, D3DSHADE_GOURAUD, kNoBlend);
    for (uint32_t p : canvas.pixels) {
      if (p == kUntouched) continue;
      const uint32_t sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
      ASSERT_LE(p >> 24, 0u);
      ASSERT_GE(sum, 252u) << std::hex << p;  // a convex mix of three unit colours
      ASSERT_LE(sum, 258u) << std::hex << p;
    }
  }
}

TEST(RasterFillTriangle, NeedlesTakeTheMeanColour) {
  // A diagonal needle 1/256 pixel wide at its end whose colour would change
  // by hundreds of levels per pixel across it: it is filled with the mean of
  // its vertex colours, rounded.
  const struct {
    uint32_t blueAlpha;
    BlendState blend;
    uint32_t want;
  } cases[] = {
      {0xFF000000u, kNoBlend, 0x00AA0055},
      {0x00000000u, BlendState{true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, 0x00710039},  // mean alpha 170
  };
  for (const auto& c : cases) {
    Canvas canvas(64, 64, 0, 0);
    raster::FillTriangle(canvas.target(), {0, 0, 64, 64}, V(0, 0, 0xFFFF0000), V(60, 60, 0xFFFF0000),
                         V(60.004f, 60, c.blueAlpha | 0x0000FF), D3DSHADE_GOURAUD, c.blend);
    int drawn = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        if (canvas.at(x, y) == 0) continue;
        ++drawn;
        EXPECT_EQ(x, y);
        EXPECT_EQ(canvas.at(x, y), c.want) << x;
      }
    EXPECT_EQ(drawn, 59);  // (1,1)..(59,59): the two tips cover no centre
  }
}

TEST(RasterFillTriangle, FlatUsesTheFirstVertexColour) {
  Canvas canvas(32, 32);
  raster::FillTriangle(canvas.target(), {0, 0, 32, 32}, V(30, 30, 0x00112233), V(0, 0, 0x00FF0000),
                       V(30, 0, 0x0000FF00), D3DSHADE_FLAT, kNoBlend);
  int drawn = 0;
  for (uint32_t p : canvas.pixels) {
    if (p == kUntouched) continue;
    ++drawn;
    EXPECT_EQ(p, 0x00112233u);
  }
  EXPECT_GT(drawn, 400);
}

// ---- blending ----------------------------------------------------------------------

TEST(RasterBlend, FactorsOnATargetWithoutAlpha) {
  // Source (200, 100, 50) with alpha 96 over destination (40, 80, 160); each
  // channel is round((s·Fs + d·Fd) / 255), saturated.
  const uint32_t src = 0x60C86432u, dst = 0x002850A0u;
  const struct {
    D3DBLEND s, d;
    uint32_t want;
  } cases[] = {
      {D3DBLEND_ONE, D3DBLEND_ZERO, 0x00C86432},
      {D3DBLEND_ZERO, D3DBLEND_ONE, 0x002850A0},
      {D3DBLEND_ONE, D3DBLEND_ONE, 0x00F0B4D2},
      {D3DBLEND_ZERO, D3DBLEND_ZERO, 0x00000000},
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x00645877},
      {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, 0x00645877},  // overrides the destination factor
      {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ONE, 0x008C5C5B},
      {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, 0x009D270A},
      {D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO, 0x002B3D28},
      {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0x001F1F1F},
      {D3DBLEND_ONE, D3DBLEND_INVDESTCOLOR, 0x00EA9B6E},
      {D3DBLEND_DESTALPHA, D3DBLEND_ZERO, 0x00C86432},   // destination alpha is 1
      {D3DBLEND_INVDESTALPHA, D3DBLEND_ONE, 0x002850A0},
      {D3DBLEND_SRCALPHASAT, D3DBLEND_ONE, 0x002850A0},  // min(As, 1 − 1) = 0
      {D3DBLEND_ONE, D3DBLEND_SRCCOLOR, 0x00E78351},
      {D3DBLEND_ZERO, D3DBLEND_DESTCOLOR, 0x00061964},
      {D3DBLEND_ONE, D3DBLEND_BOTHSRCALPHA, 0x00E19696},  // as a destination: 1 − As
  };
  for (const auto& c : cases) {
    for (int path = 0; path < 3; ++path) {
      Canvas canvas(8, 4, 0, dst);
      const BlendState blend{true, c.s, c.d};
      if (path == 0)
        raster::FillTriangle(canvas.target(), {0, 0, 8, 4}, V(-1, -1, src), V(20, -1, src), V(-1, 20, src),
                             D3DSHADE_FLAT, blend);
      else if (path == 1)  // Gouraud with equal colours at the corners
        raster::FillTriangle(canvas.target(), {0, 0, 8, 4}, V(-1, -1, src), V(20, -1, src),
                             V(-1, 20, src), D3DSHADE_GOURAUD, blend);
      else
        raster::DrawLine(canvas.target(), {0, 0, 8, 4}, V(0, 1, src), V(8, 1, src), blend);
      EXPECT_EQ(canvas.at(3, 1), c.want) << "factors " << c.s << "," << c.d << " path " << path << std::hex
                                        << " got " << canvas.at(3, 1);
    }
  }
}

TEST(RasterBlend, InterpolatedAlphaBlendsPerPixel) {
  // Alpha from 0 at the left edge to 255 at x = 32 over white; the source is black.
  Canvas canvas(32, 4, 0, 0x00FFFFFF);
  const BlendState blend{true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA};
  raster::FillTriangle(canvas.target(), {0, 0, 32, 4}, V(0, -10, 0x00000000), V(0, 40, 0x00000000),
                       V(32, -10, 0xFF000000), D3DSHADE_GOURAUD, blend);
  raster::FillTriangle(canvas.target(), {0, 0, 32, 4}, V(0, 40, 0x00000000), V(32, 40, 0xFF000000),
                       V(32, -10, 0xFF000000), D3DSHADE_GOURAUD, blend);
  for (int x = 0; x < 32; ++x) {
    const uint32_t alpha = (x * 255 + 16) / 32;  // alpha at the pixel centre, rounded
    const uint32_t level = 255 - alpha;
    const uint32_t p = canvas.at(x, 2);
    EXPECT_EQ(p, (p & 0xFF) * 0x010101u) << x;
    if (x == 16) {  // 127.5: either neighbour
      EXPECT_NEAR(static_cast<int>(p & 0xFF), 127.5, 0.5);
    } else {
      EXPECT_EQ(p & 0xFF, level) << x;
    }
  }
}

// ---- DrawLine -----------------------------------------------------------------------

// The diamond-exit rule on small cases (RasterLineTest checks it in full):
// the last pixel is left out; a crossing exactly half-way between two pixel
// centres goes up for x-major lines and left for y-major ones; a line that
// starts on a pixel centre and leaves its diamond lights it however short.
TEST(RasterDrawLine, AsciiArt) {
  const struct {
    ScreenVertex a, b;
    std::vector<std::string> art;
  } cases[] = {
      {V(1, 1), V(6, 3), {"........", ".##.....", "...##...", ".....#..", "........"}},
      {V(6, 3), V(1, 1), {"........", "..#.....", "...##...", ".....##.", "........"}},
      {V(2, 0), V(2, 4), {"..#.....", "..#.....", "..#.....", "..#.....", "........"}},
      {V(7, 2), V(0, 2), {"........", "........", ".#######", "........", "........"}},
      {V(1, 0), V(3, 4), {".#......", ".#......", "..#.....", "..#.....", "........"}},
      {V(0, 0), V(4, 4), {"#.......", ".#......", "..#.....", "...#....", "........"}},
      {V(1.4f, 1.6f), V(4.6f, 1.4f), {"........", "...##...", "..#.....", "........", "........"}},
      {V(3, 3), V(3.4f, 2.6f), {"........", "........", "........", "...#....", "........"}},
      {V(-5, 2), V(20, 2), {"........", "........", "########", "........", "........"}},
      {V(-3, -3), V(12, 12), {"#.......", ".#......", "..#.....", "...#....", "....#..."}},
  };
  for (const auto& c : cases) {
    Canvas canvas(8, 5);
    raster::DrawLine(canvas.target(), {0, 0, 8, 5}, c.a, c.b, kNoBlend);
    EXPECT_EQ(Art(canvas, 0x00FFFFFF), c.art) << "line (" << c.a.x << "," << c.a.y << ") to (" << c.b.x << ","
                                              << c.b.y << ")";
  }
}

TEST(RasterDrawLine, ColourRunsFromAToJustBeforeB) {
  Canvas canvas(16, 1);
  raster::DrawLine(canvas.target(), {0, 0, 16, 1}, V(0, 0, 0xFF000000), V(10, 0, 0xFFFF0000), kNoBlend);
  const uint32_t red[] = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(canvas.at(x, 0), red[x] << 16) << x;
  EXPECT_EQ(canvas.at(10, 0), kUntouched);
}

}  // namespace
