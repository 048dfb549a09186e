// Tests of DrawPrimitive: transform, viewport mapping, culling, clipping,
// fill and shade modes, lighting and blending, mostly on the viewer's cone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "RasterCanvas.h"
#include "platform/Raster.h"

namespace {

using raster_testing::Canvas;
using raster_testing::kUntouched;
using raster_testing::Rng;

using raster::PipelineState;

constexpr D3DCOLOR kBaseColour = 0xFF30C050;  // the cone's base fan
constexpr D3DCOLOR kSideColour = 0xFFE07010;  // the cone's side fan
constexpr uint32_t kBasePixel = kBaseColour & 0xFFFFFF, kSidePixel = kSideColour & 0xFFFFFF;


D3DMATRIX Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

D3DMATRIX Scale(float sx, float sy, float sz) { return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1}; }

D3DLVERTEX Vertex(float x, float y, float z, D3DCOLOR colour, D3DCOLOR specular = 0) {
  return {x, y, z, 0, colour, specular, 0, 0};
}

D3DVIEWPORT7 Viewport(DWORD x, DWORD y, DWORD w, DWORD h) { return {x, y, w, h, 0.0f, 1.0f}; }

// The viewer's camera: eye 3 units before the origin, perspective with
// w = view z and z = view z − 1.
PipelineState ConeState() {
  PipelineState s;
  s.view = Identity();
  s.view._43 = 3;
  s.projection = D3DMATRIX{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
  return s;
}

// The viewer's lighting: one light with white ambient, ambient colour from
// the vertex, nothing else.
const D3DLIGHT7 kWhiteAmbientLight = {
    D3DLIGHT_DIRECTIONAL, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0}, {0, 0, 1}, 0, 0, 0, 0, 0, 0, 0};

PipelineState ViewerLit(PipelineState s) {
  s.lighting = true;
  s.ambient = 0;
  s.colorVertex = true;
  s.ambientSource = D3DMCS_COLOR1;
  s.emissiveSource = D3DMCS_MATERIAL;
  s.material = D3DMATERIAL7{};
  s.lights = &kWhiteAmbientLight;
  s.lightCount = 1;
  return s;
}

// A cone around the z axis through (0.6, 0.6): base ring of radius 1 at z = 0,
// apex at z = 1. Each fan has a centre and 102 ring points (the last repeats
// the first), so 101 triangles. The base ring turns with the angle rising
// (clockwise on the surface), the side ring with it falling.
struct Cone {
  std::vector<D3DLVERTEX> base, side;
};

Cone MakeCone() {
  Cone c;
  c.base.push_back(Vertex(0.6f, 0.6f, 0, kBaseColour));
  c.side.push_back(Vertex(0.6f, 0.6f, 1, kSideColour));
  for (int i = 0; i <= 101; ++i) {
    const double a = 2 * M_PI * (i % 101) / 101;
    c.base.push_back(Vertex(static_cast<float>(0.6 + std::sin(a)), static_cast<float>(0.6 + std::cos(a)), 0, kBaseColour));
    c.side.push_back(Vertex(static_cast<float>(0.6 + std::sin(-a)), static_cast<float>(0.6 + std::cos(-a)), 0, kSideColour));
  }
  return c;
}

void DrawCone(Canvas& canvas, const D3DVIEWPORT7& vp, const PipelineState& s) {
  static const Cone cone = MakeCone();
  raster::DrawPrimitive(canvas.target(), vp, s, D3DPT_TRIANGLEFAN, cone.base.data(), 103);
  raster::DrawPrimitive(canvas.target(), vp, s, D3DPT_TRIANGLEFAN, cone.side.data(), 103);
}

// ---- the cone -----------------------------------------------------------------

TEST(RasterDrawPrimitive, FirstFrameWireframeDrawsOnlyTheBaseFan) {
  Canvas canvas(700, 520);  // larger than the viewport
  PipelineState s = ViewerLit(ConeState());
  s.fill = D3DFILL_WIREFRAME;
  s.cull = D3DCULL_CCW;
  DrawCone(canvas, Viewport(0, 0, 640, 480), s);

  EXPECT_EQ(canvas.at(448, 144), kBasePixel);  // the base centre, where every spoke starts
  EXPECT_EQ(canvas.Count(kSidePixel), 0);
  EXPECT_GT(canvas.Count(kBasePixel), 5000);
  EXPECT_GT(canvas.CountIn(kBasePixel, 639, 0, 640, 480), 0);  // lines run off the right edge...
  EXPECT_GT(canvas.CountIn(kBasePixel, 0, 0, 640, 1), 0);      // ...and the top
  EXPECT_EQ(canvas.WrittenOutside(0, 0, 640, 480), 0);
  EXPECT_EQ(canvas.Count(kBasePixel) + canvas.Count(kUntouched), 700 * 520);
  // Around the centre the spokes are dense: every neighbour is on some spoke.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) EXPECT_EQ(canvas.at(448 + dx, 144 + dy), kBasePixel) << dx << "," << dy;
}

TEST(RasterDrawPrimitive, ApexAndBaseCentreProjectToKnownPixels) {
  Canvas canvas(640, 480);
  PipelineState s = ViewerLit(ConeState());
  s.fill = D3DFILL_POINT;
  s.cull = D3DCULL_NONE;
  DrawCone(canvas, Viewport(0, 0, 640, 480), s);
  EXPECT_EQ(canvas.at(448, 144), kBasePixel);
  EXPECT_EQ(canvas.at(416, 168), kSidePixel);
  // Only vertices are drawn: the two centres and the ring points on the
  // surface (the side ring lies on the base ring and is drawn later).
  const int drawn = canvas.Count(kBasePixel) + canvas.Count(kSidePixel);
  EXPECT_EQ(drawn + canvas.Count(kUntouched), 640 * 480);
  EXPECT_LE(drawn, 103);
  EXPECT_GE(drawn, 50);
}

TEST(RasterDrawPrimitive, AQuadrantViewportChangesOnlyThatQuadrant) {
  const struct {
    DWORD x, y;
  } quadrants[] = {{0, 0}, {320, 0}, {0, 240}, {320, 240}};
  for (const auto& q : quadrants) {
    for (D3DFILLMODE fill : {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT}) {
      Canvas canvas(640, 480);
      PipelineState s = ViewerLit(ConeState());
      s.fill = fill;
      DrawCone(canvas, Viewport(q.x, q.y, 320, 240), s);
      EXPECT_EQ(canvas.WrittenOutside(q.x, q.y, q.x + 320, q.y + 240), 0) << q.x << "," << q.y << " fill " << fill;
      // The base centre maps to (224, 72) inside the quadrant.
      EXPECT_EQ(canvas.at(q.x + 224, q.y + 72), kBasePixel) << q.x << "," << q.y << " fill " << fill;
    }
  }
}

TEST(RasterDrawPrimitive, SolidFillsWhatWireframeOutlines) {
  Canvas solid(640, 480), wire(640, 480);
  PipelineState s = ViewerLit(ConeState());
  DrawCone(solid, Viewport(0, 0, 640, 480), s);
  s.fill = D3DFILL_WIREFRAME;
  DrawCone(wire, Viewport(0, 0, 640, 480), s);

  // The base is an ellipse of radii 213⅓ and 160 around (448, 144), cut by
  // the right and top edges of the surface.
  const int filled = solid.Count(kBasePixel);
  EXPECT_EQ(solid.Count(kSidePixel), 0);
  EXPECT_NEAR(filled, 103209, 300);  // pixel centres inside the projected polygon
  EXPECT_EQ(filled + solid.Count(kUntouched), 640 * 480);
  EXPECT_LT(wire.Count(kBasePixel), filled / 3);
  for (const auto& p : std::vector<std::pair<int, int>>{{448, 144}, {448, 290}, {250, 144}, {639, 144}, {600, 250}})
    EXPECT_EQ(solid.at(p.first, p.second), kBasePixel) << p.first << "," << p.second;
  for (const auto& p : std::vector<std::pair<int, int>>{{0, 0}, {230, 144}, {448, 310}, {0, 479}})
    EXPECT_EQ(solid.at(p.first, p.second), kUntouched) << p.first << "," << p.second;
  // Every outline pixel lies on or next to the filled area.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (wire.at(x, y) != kBasePixel) continue;
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = std::clamp(x + dx, 0, 639), ny = std::clamp(y + dy, 0, 479);
          near = near || solid.at(nx, ny) == kBasePixel;
        }
      ASSERT_TRUE(near) << x << "," << y;
    }
}

TEST(RasterDrawPrimitive, CullModesPickTheFans) {
  const struct {
    D3DCULL cull;
    bool mirrored, base, side;
  } cases[] = {
      {D3DCULL_NONE, false, true, true}, {D3DCULL_CW, false, false, true}, {D3DCULL_CCW, false, true, false},
      {D3DCULL_NONE, true, true, true},  {D3DCULL_CW, true, true, false},  {D3DCULL_CCW, true, false, true},
  };
  for (const auto& c : cases) {
    for (D3DFILLMODE fill : {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT}) {
      static const Cone cone = MakeCone();
      PipelineState s = ViewerLit(ConeState());
      s.cull = c.cull;
      s.fill = fill;
      if (c.mirrored) s.world = Scale(-1, 1, 1);
      Canvas base(640, 480), side(640, 480);  // each fan alone: solid sides cover the base
      raster::DrawPrimitive(base.target(), Viewport(0, 0, 640, 480), s, D3DPT_TRIANGLEFAN, cone.base.data(), 103);
      raster::DrawPrimitive(side.target(), Viewport(0, 0, 640, 480), s, D3DPT_TRIANGLEFAN, cone.side.data(), 103);
      EXPECT_EQ(base.Count(kBasePixel) > 0, c.base) << "cull " << c.cull << " mirrored " << c.mirrored << " fill " << fill;
      EXPECT_EQ(side.Count(kSidePixel) > 0, c.side) << "cull " << c.cull << " mirrored " << c.mirrored << " fill " << fill;
    }
  }
}

TEST(RasterDrawPrimitive, RingWindingDecidesCulling) {
  // Triangles (centre, p_i, p_i+1) on a ring with the angle rising look
  // clockwise on the surface: CCW culling keeps them, CW culling drops them.
  for (bool rising : {true, false}) {
    std::vector<D3DLVERTEX> fan = {Vertex(0.6f, 0.6f, 0, kBaseColour)};
    for (int i = 0; i <= 8; ++i) {
      const double a = (rising ? 1 : -1) * 2 * M_PI * (i % 8) / 8;
      fan.push_back(Vertex(static_cast<float>(0.6 + std::sin(a)), static_cast<float>(0.6 + std::cos(a)), 0, kBaseColour));
    }
    for (D3DCULL cull : {D3DCULL_CCW, D3DCULL_CW}) {
      Canvas canvas(640, 480);
      PipelineState s = ConeState();
      s.lighting = false;
      s.cull = cull;
      raster::DrawPrimitive(canvas.target(), Viewport(0, 0, 640, 480), s, D3DPT_TRIANGLEFAN, fan.data(),
                            static_cast<uint32_t>(fan.size()));
      const bool drawn = canvas.Count(kBasePixel) > 0;
      EXPECT_EQ(drawn, rising == (cull == D3DCULL_CCW)) << "rising " << rising << " cull " << cull;
    }
  }
}

// ---- degenerate transforms and coordinates -------------------------------------------

TEST(RasterDrawPrimitive, ZeroWorldMatrixDrawsNothing) {
  for (D3DFILLMODE fill : {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT}) {
    for (D3DCULL cull : {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW}) {
      Canvas canvas(640, 480);
      PipelineState s = ViewerLit(ConeState());
      s.world = D3DMATRIX{};
      s.fill = fill;
      s.cull = cull;
      DrawCone(canvas, Viewport(0, 0, 640, 480), s);
      EXPECT_EQ(canvas.Count(kUntouched), 640 * 480) << fill << "," << cull;
    }
  }
}

TEST(RasterDrawPrimitive, NonFiniteCoordinatesDrawNothingOfTheirTriangles) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, -inf}) {
    for (D3DFILLMODE fill : {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT}) {
      // One bad vertex in a fan: the two triangles using it go.
      Cone cone = MakeCone();
      cone.base[30].y = bad;
      Canvas canvas(640, 480), reference(640, 480);
      PipelineState s = ViewerLit(ConeState());
      s.fill = fill;
      raster::DrawPrimitive(canvas.target(), Viewport(0, 0, 640, 480), s, D3DPT_TRIANGLEFAN, cone.base.data(), 103);
      std::vector<D3DLVERTEX> without;  // the same fan as two pieces around the gap
      without.assign(cone.base.begin(), cone.base.begin() + 30);
      raster::DrawPrimitive(reference.target(), Viewport(0, 0, 640, 480), s, D3DPT_TRIANGLEFAN, without.data(),
                            static_cast<uint32_t>(without.size()));
      without.assign(cone.base.begin() + 31, cone.base.end());
      without.insert(without.begin(), cone.base[0]);
      raster::DrawPrimitive(reference.target(), Viewport(0, 0, 640, 480), s, D3DPT_TRIANGLEFAN, without.data(),
                            static_cast<uint32_t>(without.size()));
      EXPECT_EQ(canvas.pixels, reference.pixels) << bad << " fill " << fill;

      // A bad matrix entry: nothing at all.
      for (int entry = 0; entry < 16; entry += 5) {
        Canvas empty(640, 480);
        PipelineState t = s;
        (&t.world._11)[entry] = bad;
        DrawCone(empty, Viewport(0, 0, 640, 480), t);
        EXPECT_EQ(empty.Count(kUntouched), 640 * 480) << bad << " entry " << entry;
      }
    }
  }
}

TEST(RasterDrawPrimitive, HugeAndBehindTheEyeVerticesStayInsideTheViewport) {
  for (float scale : {30.0f, -30.0f, 1e6f, -1e6f, 1e30f}) {
    for (D3DFILLMODE fill : {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT}) {
      for (D3DCULL cull : {D3DCULL_NONE, D3DCULL_CCW}) {
        Canvas canvas(640, 480);
        PipelineState s = ViewerLit(ConeState());
        s.world = Scale(scale, scale, scale);
        s.fill = fill;
        s.cull = cull;
        DrawCone(canvas, Viewport(320, 0, 320, 240), s);
        EXPECT_EQ(canvas.WrittenOutside(320, 0, 640, 240), 0) << scale << " fill " << fill;
        if (fill == D3DFILL_SOLID && std::fabs(scale) == 30.0f) {
          // The base disc covers the whole viewport; some of the side may be drawn over it.
          EXPECT_EQ(canvas.CountIn(kBasePixel, 320, 0, 640, 240) + canvas.CountIn(kSidePixel, 320, 0, 640, 240),
                    320 * 240)
              << scale << " cull " << cull;
          if (scale > 0 && cull == D3DCULL_CCW) {
            EXPECT_EQ(canvas.CountIn(kBasePixel, 320, 0, 640, 240), 320 * 240);
          }
        }
        if (fill == D3DFILL_WIREFRAME && std::fabs(scale) == 30.0f) {
          EXPECT_GT(canvas.Count(kBasePixel), 0) << scale;
        }
      }
    }
  }
}

// A closed fan whose disc covers the whole viewport but reaches behind the
// eye and far past the guard band: drawn with ONE/ONE blending, every pixel
// must be covered exactly once, clipped edges included.
TEST(RasterDrawPrimitive, ClippedFansStayWatertight) {
  const struct {
    float tilt, radius;
    int points;
  } cases[] = {{0.1f, 200, 64}, {0.0f, 200, 64}, {-0.3f, 50, 37}, {0.5f, 1e5f, 101}, {1.5f, 100, 11}};
  for (const auto& c : cases) {
    for (bool reversed : {false, true}) {
      std::vector<D3DLVERTEX> fan = {Vertex(0, 0, 0, 0xFF010101)};
      for (int i = 0; i <= c.points; ++i) {
        const double a = (reversed ? -1 : 1) * 2 * M_PI * (i % c.points) / c.points;
        const float y = static_cast<float>(c.radius * std::cos(a));
        fan.push_back(Vertex(static_cast<float>(c.radius * std::sin(a)), y, c.tilt * y, 0xFF010101));
      }
      for (D3DVIEWPORT7 vp : {Viewport(0, 0, 160, 120), Viewport(37, 11, 90, 70)}) {
        Canvas canvas(160, 120, 0, 0);
        PipelineState s = ConeState();
        s.lighting = false;
        s.cull = D3DCULL_NONE;
        s.alphaBlend = true;
        s.srcBlend = D3DBLEND_ONE;
        s.destBlend = D3DBLEND_ONE;
        raster::DrawPrimitive(canvas.target(), vp, s, D3DPT_TRIANGLEFAN, fan.data(), static_cast<uint32_t>(fan.size()));
        int wrong = 0;
        for (int y = 0; y < 120; ++y)
          for (int x = 0; x < 160; ++x) {
            const bool inside = x >= static_cast<int>(vp.dwX) && x < static_cast<int>(vp.dwX + vp.dwWidth) &&
                                y >= static_cast<int>(vp.dwY) && y < static_cast<int>(vp.dwY + vp.dwHeight);
            wrong += canvas.at(x, y) != (inside ? 0x010101u : 0u);
          }
        EXPECT_EQ(wrong, 0) << "tilt " << c.tilt << " radius " << c.radius << " reversed " << reversed << " vp "
                            << vp.dwX;
      }
    }
  }
}

TEST(RasterDrawPrimitive, RandomTiltedFansStayWatertight) {
  // Discs in planes through the origin tilted about a random axis in the
  // view plane (never so far that the plane runs parallel to a ray through
  // the viewport), big enough to cover it, many reaching behind the eye.
  std::mt19937 gen(31337);
  auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (gen() / 4294967296.0); };
  for (int round = 0; round < 40; ++round) {
    const double k = uniform(-1.3, 1.3), phi = uniform(0, 2 * M_PI);
    const int points = 3 + static_cast<int>(gen() % 60);
    const double reach = 3 * 0.71 / (1 - 0.71 * std::fabs(k));  // farthest hit point from the axis
    const double radius = reach / std::cos(M_PI / points) * uniform(1.05, round % 4 == 0 ? 3000.0 : 3.0);
    const double start = uniform(0, 2 * M_PI);
    const bool reversed = round % 2;
    std::vector<D3DLVERTEX> fan = {Vertex(0, 0, 0, 0xFF010101)};
    for (int i = 0; i <= points; ++i) {
      const double a = start + (reversed ? -1 : 1) * 2 * M_PI * (i % points) / points;
      const double x = radius * std::sin(a), y = radius * std::cos(a);
      const double z = k * (y * std::cos(phi) - x * std::sin(phi));
      fan.push_back(Vertex(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0xFF010101));
    }
    const D3DVIEWPORT7 vp = Viewport(gen() % 40, gen() % 30, 40 + gen() % 120, 30 + gen() % 90);
    Canvas canvas(160, 120, 0, 0);
    PipelineState s = ConeState();
    s.lighting = false;
    s.cull = D3DCULL_NONE;
    s.alphaBlend = true;
    s.srcBlend = D3DBLEND_ONE;
    s.destBlend = D3DBLEND_ONE;
    raster::DrawPrimitive(canvas.target(), vp, s, D3DPT_TRIANGLEFAN, fan.data(), static_cast<uint32_t>(fan.size()));
    const int x1 = std::min<int>(160, vp.dwX + vp.dwWidth), y1 = std::min<int>(120, vp.dwY + vp.dwHeight);
    int wrong = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) {
        const bool inside = x >= static_cast<int>(vp.dwX) && x < x1 && y >= static_cast<int>(vp.dwY) && y < y1;
        wrong += canvas.at(x, y) != (inside ? 0x010101u : 0u);
      }
    EXPECT_EQ(wrong, 0) << "round " << round << " tilt " << k << " radius " << radius << " points " << points;
  }
}

TEST(RasterDrawPrimitive, NearAndFarPlanesClip) {
  // Identity transforms: the clip volume is 0 <= z <= 1 (w = 1).
  const struct {
    float z0, z1;  // z of the left and right vertex pairs
    bool leftHalf, rightHalf;
  } cases[] = {
      {0.5f, 0.5f, true, true},  {-0.5f, -0.5f, false, false}, {1.5f, 1.5f, false, false},
      {-1.0f, 1.0f, false, true}, {0.0f, 2.0f, true, false},
  };
  for (const auto& c : cases) {
    Canvas canvas(100, 100);
    PipelineState s;
    s.lighting = false;
    s.cull = D3DCULL_NONE;
    const D3DLVERTEX quad[4] = {Vertex(-0.8f, 0.8f, c.z0, 0xFF0000FF), Vertex(0.8f, 0.8f, c.z1, 0xFF0000FF),
                                Vertex(-0.8f, -0.8f, c.z0, 0xFF0000FF), Vertex(0.8f, -0.8f, c.z1, 0xFF0000FF)};
    raster::DrawPrimitive(canvas.target(), Viewport(0, 0, 100, 100), s, D3DPT_TRIANGLESTRIP, quad, 4);
    EXPECT_EQ(canvas.at(20, 50) == 0xFFu, c.leftHalf) << c.z0 << "," << c.z1;
    EXPECT_EQ(canvas.at(80, 50) == 0xFFu, c.rightHalf) << c.z0 << "," << c.z1;
  }
}

TEST(RasterDrawPrimitive, TrianglesLyingOnTheNearOrFarPlaneAreInside) {
  // Identity transforms (w = 1): a triangle whose three vertices sit exactly
  // on z = 0 or z = w is inside and drawn whole; one float step beyond, all
  // three are outside one plane and nothing is drawn, in every fill mode.
  const struct {
    float z;
    bool drawn;
  } cases[] = {
      {0.0f, true},
      {-0.0f, true},
      {-std::numeric_limits<float>::denorm_min(), false},
      {1.0f, true},
      {std::nextafter(1.0f, 2.0f), false},
  };
  for (D3DFILLMODE fill : {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT}) {
    PipelineState s;
    s.lighting = false;
    s.cull = D3DCULL_NONE;
    s.fill = fill;
    Canvas reference(100, 100);
    const D3DLVERTEX inside[3] = {Vertex(-0.8f, 0.8f, 0.5f, 0xFF0000FF), Vertex(0.8f, 0.8f, 0.5f, 0xFF0000FF),
                                  Vertex(0, -0.8f, 0.5f, 0xFF0000FF)};
    raster::DrawPrimitive(reference.target(), Viewport(0, 0, 100, 100), s, D3DPT_TRIANGLELIST, inside, 3);
    ASSERT_GT(reference.Count(0xFF), 0);
    for (const auto& c : cases) {
      Canvas canvas(100, 100);
      const D3DLVERTEX tri[3] = {Vertex(-0.8f, 0.8f, c.z, 0xFF0000FF), Vertex(0.8f, 0.8f, c.z, 0xFF0000FF),
                                 Vertex(0, -0.8f, c.z, 0xFF0000FF)};
      raster::DrawPrimitive(canvas.target(), Viewport(0, 0, 100, 100), s, D3DPT_TRIANGLELIST, tri, 3);
      if (c.drawn)
        EXPECT_EQ(canvas.pixels, reference.pixels) << "fill " << fill << " z " << c.z;
      else
        EXPECT_EQ(canvas.Count(kUntouched), 100 * 100) << "fill " << fill << " z " << c.z;
    }
  }
}

TEST(RasterDrawPrimitive, WireframeSkipsEdgesMadeByClipping) {
  // Identity transforms; z falls from 0.5 at the top edge to −0.5 at the
  // bottom vertex, so the near plane cuts the triangle along surface row 50,
  // from (30, 50) to (70, 50).
  const D3DLVERTEX tri[3] = {Vertex(-0.8f, 0.8f, 0.5f, 0xFF0000FF), Vertex(0.8f, 0.8f, 0.5f, 0xFF0000FF),
                             Vertex(0, -0.8f, -0.5f, 0xFF0000FF)};
  PipelineState s;
  s.lighting = false;
  s.fill = D3DFILL_WIREFRAME;
  Canvas wire(100, 100);
  raster::DrawPrimitive(wire.target(), Viewport(0, 0, 100, 100), s, D3DPT_TRIANGLELIST, tri, 3);
  EXPECT_EQ(wire.CountIn(0xFF, 10, 10, 90, 11), 80);  // the top edge, whole
  EXPECT_EQ(wire.CountIn(0xFF, 33, 45, 68, 55), 0);   // no line along the cut
  EXPECT_GT(wire.CountIn(0xFF, 10, 11, 32, 51), 15);  // the left edge down to the cut
  EXPECT_GT(wire.CountIn(0xFF, 69, 11, 91, 51), 15);  // the right edge up from the cut
  EXPECT_EQ(wire.CountIn(0xFF, 0, 52, 100, 100), 0);  // nothing behind the eye

  s.fill = D3DFILL_POINT;  // only the two vertices in front of the eye
  Canvas points(100, 100);
  raster::DrawPrimitive(points.target(), Viewport(0, 0, 100, 100), s, D3DPT_TRIANGLELIST, tri, 3);
  EXPECT_EQ(points.Count(0xFF), 2);
  EXPECT_EQ(points.at(10, 10), 0xFFu);
  EXPECT_EQ(points.at(90, 10), 0xFFu);

  s.fill = D3DFILL_SOLID;  // the solid part ends at the cut
  Canvas solid(100, 100);
  raster::DrawPrimitive(solid.target(), Viewport(0, 0, 100, 100), s, D3DPT_TRIANGLELIST, tri, 3);
  EXPECT_EQ(solid.at(50, 49), 0xFFu);
  EXPECT_EQ(solid.at(50, 51), kUntouched);
}

// ---- primitive types ---------------------------------------------------------------

TEST(RasterDrawPrimitive, PrimitiveTypesAndCounts) {
  // A 50x50 square from (25, 25) as a strip, a list, and a fan; each covers
  // it exactly once under CCW culling (both triangles clockwise on screen).
  const D3DLVERTEX strip[4] = {Vertex(-0.5f, 0.5f, 0.5f, 0xFF010101), Vertex(0.5f, 0.5f, 0.5f, 0xFF010101),
                               Vertex(-0.5f, -0.5f, 0.5f, 0xFF010101), Vertex(0.5f, -0.5f, 0.5f, 0xFF010101)};
  const D3DLVERTEX list[7] = {strip[0], strip[1], strip[2], strip[1], strip[3], strip[2], strip[0]};
  const D3DLVERTEX fan[4] = {strip[0], strip[1], strip[3], strip[2]};
  const struct {
    D3DPRIMITIVETYPE type;
    const D3DLVERTEX* v;
    uint32_t count;
    int covered;
  } cases[] = {
      {D3DPT_TRIANGLESTRIP, strip, 4, 2500}, {D3DPT_TRIANGLELIST, list, 7, 2500}, {D3DPT_TRIANGLEFAN, fan, 4, 2500},
      {D3DPT_TRIANGLESTRIP, strip, 2, 0},    {D3DPT_TRIANGLEFAN, fan, 0, 0},      {D3DPT_POINTLIST, strip, 4, 0},
      {D3DPT_LINELIST, strip, 4, 0},         {D3DPT_LINESTRIP, strip, 4, 0},      {D3DPT_TRIANGLEFAN, nullptr, 4, 0},
  };
  for (const auto& c : cases) {
    Canvas canvas(100, 100, 0, 0);
    PipelineState s;
    s.lighting = false;
    s.alphaBlend = true;
    s.srcBlend = D3DBLEND_ONE;
    s.destBlend = D3DBLEND_ONE;
    raster::DrawPrimitive(canvas.target(), Viewport(0, 0, 100, 100), s, c.type, c.v, c.count);
    EXPECT_EQ(canvas.Count(0x010101), c.covered) << c.type << " count " << c.count;
    EXPECT_EQ(canvas.Count(0) + canvas.Count(0x010101), 100 * 100) << c.type;
    if (c.covered) {
      EXPECT_EQ(canvas.CountIn(0x010101, 25, 25, 75, 75), 2500);
    }
  }
}

TEST(RasterDrawPrimitive, EmptyOrOffTargetViewportDrawsNothing) {
  for (D3DVIEWPORT7 vp : {Viewport(0, 0, 0, 100), Viewport(100, 0, 50, 50), Viewport(0, 4000000000u, 50, 50),
                          Viewport(4000000000u, 0, 4000000000u, 50)}) {
    Canvas canvas(100, 100);
    PipelineState s = ViewerLit(ConeState());
    DrawCone(canvas, vp, s);
    EXPECT_EQ(canvas.Count(kUntouched), 100 * 100) << vp.dwX << "," << vp.dwY;
  }
  // A viewport far larger than the target still maps and clips.
  Canvas canvas(100, 100);
  PipelineState s = ViewerLit(ConeState());
  DrawCone(canvas, Viewport(0, 0, 4000000000u, 4000000000u), s);
  EXPECT_EQ(canvas.Count(kUntouched) + canvas.Count(kBasePixel), 100 * 100);
}

// ---- colour ----------------------------------------------------------------------

// Red 200 at surface (0, 0), green 200 at (80, 0), blue 200 at (0, 80).
void DrawRgbTriangle(Canvas& canvas, D3DSHADEMODE shade, D3DFILLMODE fill = D3DFILL_SOLID) {
  PipelineState s;
  s.lighting = false;
  s.shade = shade;
  s.fill = fill;
  const D3DLVERTEX tri[3] = {Vertex(-1, 1, 0.5f, 0xFFC80000), Vertex(0.6f, 1, 0.5f, 0xFF00C800),
                             Vertex(-1, -0.6f, 0.5f, 0xFF0000C8)};
  raster::DrawPrimitive(canvas.target(), Viewport(0, 0, 100, 100), s, D3DPT_TRIANGLELIST, tri, 3);
}

TEST(RasterDrawPrimitive, GouraudInterpolatesBetweenTheVertexColours) {
  Canvas canvas(100, 100);
  DrawRgbTriangle(canvas, D3DSHADE_GOURAUD);
  const struct {
    int x, y;
    uint32_t want;
  } cases[] = {{0, 0, 0xC80000}, {40, 0, 0x646400}, {0, 40, 0x640064}, {20, 20, 0x643232}, {20, 40, 0x323264},
               {72, 0, 0x14B400}, {0, 72, 0x1400B4}};
  for (const auto& c : cases) EXPECT_EQ(canvas.at(c.x, c.y), c.want) << c.x << "," << c.y;
  EXPECT_EQ(canvas.at(80, 0), kUntouched);
  Canvas phong(100, 100);
  DrawRgbTriangle(phong, D3DSHADE_PHONG);
  EXPECT_EQ(phong.pixels, canvas.pixels);
}

TEST(RasterDrawPrimitive, FlatShadingUsesTheFirstVertex) {
  for (D3DFILLMODE fill : {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT}) {
    Canvas canvas(100, 100);
    DrawRgbTriangle(canvas, D3DSHADE_FLAT, fill);
    EXPECT_GT(canvas.Count(0xC80000), fill == D3DFILL_POINT ? 2 : 200) << fill;
    EXPECT_EQ(canvas.Count(0xC80000) + canvas.Count(kUntouched), 100 * 100) << fill;
  }
}

TEST(RasterDrawPrimitive, WireframeLinesCarryTheVertexColours) {
  Canvas canvas(100, 100);
  DrawRgbTriangle(canvas, D3DSHADE_GOURAUD, D3DFILL_WIREFRAME);
  EXPECT_EQ(canvas.at(0, 0), 0xC80000u);   // edge red → green starts at red
  EXPECT_EQ(canvas.at(80, 0), 0x00C800u);  // edge green → blue starts at green
  EXPECT_EQ(canvas.at(0, 80), 0x0000C8u);  // edge blue → red starts at blue
  EXPECT_EQ(canvas.at(40, 0), 0x646400u);
  EXPECT_EQ(canvas.at(40, 40), 0x006464u);
  EXPECT_EQ(canvas.at(20, 20), kUntouched);
  EXPECT_EQ(canvas.Count(kUntouched), 100 * 100 - 240);
}

TEST(RasterDrawPrimitive, BlendsWithBothSrcAlpha) {
  const struct {
    D3DCOLOR colour;
    uint32_t want;
  } cases[] = {{0x80F0C020, 0x888050}, {0xFFF0C020, 0xF0C020}, {0x00F0C020, 0x204080}};
  for (const auto& c : cases) {
    Canvas canvas(100, 100, 0, 0x00204080);
    PipelineState s;
    s.lighting = false;
    s.alphaBlend = true;
    s.srcBlend = D3DBLEND_BOTHSRCALPHA;
    s.destBlend = D3DBLEND_ONE;  // overridden
    const D3DLVERTEX tri[3] = {Vertex(-0.5f, -0.5f, 0.5f, c.colour), Vertex(0, 0.5f, 0.5f, c.colour),
                               Vertex(0.5f, -0.5f, 0.5f, c.colour)};
    raster::DrawPrimitive(canvas.target(), Viewport(0, 0, 100, 100), s, D3DPT_TRIANGLELIST, tri, 3);
    EXPECT_EQ(canvas.at(50, 50), c.want) << std::hex << c.colour;
    EXPECT_EQ(canvas.at(5, 5), 0x204080u);
  }
}

// ---- lighting ----------------------------------------------------------------------

// The colour (and, through SRCALPHA/ZERO blending of white, the alpha) a lit
// triangle leaves at the surface centre.
uint32_t LitPixel(const PipelineState& state, D3DCOLOR colour, D3DCOLOR specular = 0) {
  Canvas canvas(100, 100);
  const D3DLVERTEX tri[3] = {Vertex(-0.5f, -0.5f, 0.5f, colour, specular), Vertex(0, 0.5f, 0.5f, colour, specular),
                             Vertex(0.5f, -0.5f, 0.5f, colour, specular)};
  raster::DrawPrimitive(canvas.target(), Viewport(0, 0, 100, 100), state, D3DPT_TRIANGLELIST, tri, 3);
  return canvas.at(50, 50);
}

TEST(RasterLighting, AmbientAndEmissiveTerms) {
  const PipelineState viewer = ViewerLit(PipelineState{});
  D3DLIGHT7 point = kWhiteAmbientLight;
  point.dltType = D3DLIGHT_POINT;
  point.dvPosition = {0, 0, -10};
  point.dvRange = 100;
  point.dvAttenuation0 = 2;  // half strength
  D3DLIGHT7 far = point;
  far.dvRange = 5;  // the vertices are about 10.5 away
  D3DLIGHT7 spotInside = point;
  spotInside.dltType = D3DLIGHT_SPOT;
  spotInside.dvAttenuation0 = 1;
  spotInside.dvDirection = {0, 0, 1};
  spotInside.dvTheta = 1.0f;
  spotInside.dvPhi = 1.5f;
  spotInside.dvFalloff = 1;
  D3DLIGHT7 spotOutside = spotInside;
  spotOutside.dvDirection = {0, 1, 0};
  D3DLIGHT7 quarter = kWhiteAmbientLight;
  quarter.dcvAmbient = {0.25f, 0.25f, 0.25f, 1};
  const D3DLIGHT7 quarters[2] = {quarter, quarter};
  D3DLIGHT7 tinted = kWhiteAmbientLight;
  tinted.dcvAmbient = {1, 0.5f, 0, 1};

  auto with = [&](auto change) {
    PipelineState s = viewer;
    change(s);
    return s;
  };
  const struct {
    const char* what;
    PipelineState state;
    D3DCOLOR colour, specular;
    uint32_t want;
  } cases[] = {
      {"viewer states keep the colour", viewer, 0xFF40A0C0, 0, 0x40A0C0},
      {"emissive from the vertex doubles", with([](PipelineState& s) { s.emissiveSource = D3DMCS_COLOR1; }),
       0xFF407F10, 0, 0x80FE20},
      {"doubling saturates", with([](PipelineState& s) { s.emissiveSource = D3DMCS_COLOR1; }), 0xFF40A0C0, 0,
       0x80FFFF},
      {"lighting off", with([](PipelineState& s) {
         s.lighting = false;
         s.emissiveSource = D3DMCS_COLOR1;
       }),
       0xFF123456, 0, 0x123456},
      {"colour vertex off takes the material",
       with([](PipelineState& s) {
         s.colorVertex = false;
         s.material.dcvAmbient = {0.5f, 0.25f, 1, 1};
       }),
       0xFF123456, 0, 0x8040FF},
      {"global ambient", with([](PipelineState& s) {
         s.ambient = 0x00808080;
         s.lightCount = 0;
       }),
       0xFFC86432, 0, 0x643219},
      {"ambient from the specular colour", with([](PipelineState& s) { s.ambientSource = D3DMCS_COLOR2; }),
       0xFF123456, 0xFF405060, 0x405060},
      {"material emissive", with([](PipelineState& s) { s.material.dcvEmissive = {0.2f, 0, 1, 0}; }), 0xFF202020, 0,
       0x5320FF},
      {"point light attenuation", with([&](PipelineState& s) { s.lights = &point; }), 0xFFC86432, 0, 0x643219},
      {"point light out of range", with([&](PipelineState& s) { s.lights = &far; }), 0xFFC86432, 0, 0x000000},
      {"spot light inside its cone", with([&](PipelineState& s) { s.lights = &spotInside; }), 0xFFC86432, 0,
       0xC86432},
      {"spot light outside its cone", with([&](PipelineState& s) { s.lights = &spotOutside; }), 0xFFC86432, 0,
       0x000000},
      {"two lights add", with([&](PipelineState& s) {
         s.lights = quarters;
         s.lightCount = 2;
       }),
       0xFFC86432, 0, 0x643219},
      {"light colour", with([&](PipelineState& s) { s.lights = &tinted; }), 0xFFC86432, 0, 0xC83200},
      {"specular adds nothing without normals", with([](PipelineState& s) {
         s.specularEnable = true;
         s.specularSource = D3DMCS_COLOR1;
       }),
       0xFF40A0C0, 0xFFFFFFFF, 0x40A0C0},
      {"no lights, no ambient: black", with([](PipelineState& s) { s.lightCount = 0; }), 0xFF40A0C0, 0, 0x000000},
  };
  for (const auto& c : cases) EXPECT_EQ(LitPixel(c.state, c.colour, c.specular), c.want) << c.what;
}

TEST(RasterLighting, AlphaComesFromTheDiffuseSource) {
  auto alphaOf = [](PipelineState s, D3DCOLOR colour) {
    s.alphaBlend = true;
    s.srcBlend = D3DBLEND_SRCALPHA;
    s.destBlend = D3DBLEND_ZERO;
    return LitPixel(s, colour) & 0xFF;  // white · alpha
  };
  PipelineState viewer = ViewerLit(PipelineState{});
  EXPECT_EQ(alphaOf(viewer, 0x80FFFFFF), 0x80u);  // diffuse from COLOR1
  viewer.diffuseSource = D3DMCS_MATERIAL;
  viewer.material.dcvDiffuse = {0.2f, 0.2f, 0.2f, 1.0f};
  EXPECT_EQ(alphaOf(viewer, 0x00FFFFFF), 0xFFu);  // the viewer's vertices: alpha 1
  viewer.material.dcvDiffuse.a = 0.5f;
  EXPECT_EQ(alphaOf(viewer, 0xFFFFFFFF), 0x80u);
  viewer.diffuseSource = D3DMCS_COLOR2;
  EXPECT_EQ(LitPixel([&] {
              PipelineState s = viewer;
              s.alphaBlend = true;
              s.srcBlend = D3DBLEND_SRCALPHA;
              s.destBlend = D3DBLEND_ZERO;
              return s;
            }(),
                     0xFFFFFFFF, 0x40000000) &
                0xFF,
            0x40u);
  viewer.lighting = false;
  EXPECT_EQ(alphaOf(viewer, 0x20FFFFFF), 0x20u);
}

}  // namespace
