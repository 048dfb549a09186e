// Raster.cpp — the vertex half of the software pipeline: transform, lighting,
// homogeneous clipping, viewport mapping, culling and primitive assembly.
// The pixel writers live in RasterFill.cpp.
//
// Vertices are transformed and lit once per draw, in double precision, by the
// product world·view·projection (also in double). A vertex inside every clip
// plane is mapped and snapped to the 1/256-pixel grid straight away, so the
// common unclipped triangle only needs its three cached screen vertices.
//
// Clipping works on the homogeneous coordinates against w >= 1e-6, 0 <= z,
// z <= w and a guard band on x and y: 64 viewports wide around the viewport,
// and never past ±2^21 pixels on the surface. Each crossing point is computed
// from the inside vertex towards the outside one, so two triangles sharing an
// edge clip it to exactly the same point and stay watertight.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/RasterInternal.h"

namespace raster {
namespace {

using detail::Blender;
using detail::ClipBox;
using detail::SnappedVertex;

struct Matrix {
  double m[4][4];
};

Matrix ToDouble(const D3DMATRIX& d) {
  return Matrix{{{d._11, d._12, d._13, d._14},
                 {d._21, d._22, d._23, d._24},
                 {d._31, d._32, d._33, d._34},
                 {d._41, d._42, d._43, d._44}}};
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

struct Colour {
  double r = 0, g = 0, b = 0, a = 0;
};

Colour Unpack(D3DCOLOR c) {
  return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0};
}

Colour FromValue(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }

// [0, 1]; NaN becomes 0.
double Saturate(double x) { return x > 0 ? (x < 1 ? x : 1) : 0; }

uint32_t ToByte(double x) {
  if (!(x > 0)) return 0;
  if (x >= 1) return 255;
  return static_cast<uint32_t>(x * 255.0 + 0.5);
}

D3DCOLOR Pack(const Colour& c) {
  return ToByte(c.a) << 24 | ToByte(c.r) << 16 | ToByte(c.g) << 8 | ToByte(c.b);
}

// ---- lighting -----------------------------------------------------------------

// Distance attenuation times spot factor of a point or spot light at a vertex
// (world space). Without a normal only the ambient term of a light reaches the
// vertex, and this is what scales it.
double LightFactor(const D3DLIGHT7& light, double px, double py, double pz) {
  if (light.dltType != D3DLIGHT_POINT && light.dltType != D3DLIGHT_SPOT) return 1.0;  // directional
  const double lx = px - light.dvPosition.x, ly = py - light.dvPosition.y, lz = pz - light.dvPosition.z;
  const double d = std::sqrt(lx * lx + ly * ly + lz * lz);
  if (d > light.dvRange) return 0.0;
  const double denom = light.dvAttenuation0 + light.dvAttenuation1 * d + light.dvAttenuation2 * d * d;
  // A light whose attenuation terms add up to nothing is left unattenuated.
  double factor = denom > 0 ? 1.0 / denom : 1.0;
  if (light.dltType == D3DLIGHT_SPOT) {
    const double dx = light.dvDirection.x, dy = light.dvDirection.y, dz = light.dvDirection.z;
    const double dirLen = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (dirLen > 0 && d > 0) {
      const double rho = (dx * lx + dy * ly + dz * lz) / (dirLen * d);
      const double cosTheta = std::cos(light.dvTheta * 0.5), cosPhi = std::cos(light.dvPhi * 0.5);
      double spot;
      if (rho > cosTheta) {
        spot = 1.0;
      } else if (!(rho > cosPhi) || !(cosTheta > cosPhi)) {
        spot = 0.0;
      } else {
        spot = (rho - cosPhi) / (cosTheta - cosPhi);
        if (std::isfinite(light.dvFalloff) && light.dvFalloff != 1.0f) spot = std::pow(spot, light.dvFalloff);
        spot = Saturate(spot);
      }
      factor *= spot;
    }
  }
  return std::isfinite(factor) ? factor : 0.0;
}

struct Lighting {
  const PipelineState& state;
  Colour globalAmbient;
  bool needsPosition = false;

  explicit Lighting(const PipelineState& s) : state(s), globalAmbient(Unpack(s.ambient)) {
    for (int i = 0; i < s.lightCount && s.lights; ++i)
      if (s.lights[i].dltType == D3DLIGHT_POINT || s.lights[i].dltType == D3DLIGHT_SPOT) needsPosition = true;
  }

  Colour Source(D3DMATERIALCOLORSOURCE source, const D3DCOLORVALUE& material, const D3DLVERTEX& v) const {
    if (state.colorVertex) {
      if (source == D3DMCS_COLOR1) return Unpack(v.dcColor);
      if (source == D3DMCS_COLOR2) return Unpack(v.dcSpecular);
    }
    return FromValue(material);
  }

  // emissive + ambient·globalAmbient + Σ ambient·light.ambient·factor. The
  // diffuse and specular terms carry N·L = 0 and add nothing; the specular
  // colour is therefore 0 whether or not it is enabled.
  Colour Light(const D3DLVERTEX& v, const double world[3]) const {
    const D3DMATERIAL7& mat = state.material;
    const Colour emissive = Source(state.emissiveSource, mat.dcvEmissive, v);
    const Colour ambient = Source(state.ambientSource, mat.dcvAmbient, v);
    const Colour diffuse = Source(state.diffuseSource, mat.dcvDiffuse, v);
    double r = emissive.r + ambient.r * globalAmbient.r;
    double g = emissive.g + ambient.g * globalAmbient.g;
    double b = emissive.b + ambient.b * globalAmbient.b;
    for (int i = 0; i < state.lightCount && state.lights; ++i) {
      const D3DLIGHT7& light = state.lights[i];
      const double f = LightFactor(light, world[0], world[1], world[2]);
      r += ambient.r * light.dcvAmbient.r * f;
      g += ambient.g * light.dcvAmbient.g * f;
      b += ambient.b * light.dcvAmbient.b * f;
    }
    return {Saturate(r), Saturate(g), Saturate(b), Saturate(diffuse.a)};
  }
};

// ---- clip space -----------------------------------------------------------------

struct ClipVertex {
  double x = 0, y = 0, z = 0, w = 0;
  Colour c;
};

constexpr double kMinW = 1e-6;
constexpr double kGuardBand = 64.0;          // in viewport half-sizes from the centre
constexpr double kScreenLimit = 2097152.0;  // 2^21 pixels

enum PlaneIndex { kPlaneW, kPlaneNear, kPlaneFar, kPlaneLeft, kPlaneRight, kPlaneBottom, kPlaneTop, kPlaneCount };
constexpr uint32_t kNonFinite = 1u << 31;

// The viewport mapping and the clip volume derived from it.
struct Viewport {
  double x0, y0, halfW, halfH;
  double xLo, xHi, yLo, yHi;  // guard band in x/w and y/w

  explicit Viewport(const D3DVIEWPORT7& vp)
      : x0(vp.dwX), y0(vp.dwY), halfW(vp.dwWidth * 0.5), halfH(vp.dwHeight * 0.5) {
    // Surface X = x0 + (1 + x/w)·halfW, Y = y0 + (1 − y/w)·halfH.
    xLo = std::max(-kGuardBand, (-kScreenLimit - x0) / halfW - 1.0);
    xHi = std::min(kGuardBand, (kScreenLimit - x0) / halfW - 1.0);
    yLo = std::max(-kGuardBand, 1.0 - (kScreenLimit - y0) / halfH);
    yHi = std::min(kGuardBand, 1.0 - (-kScreenLimit - y0) / halfH);
  }

  // Signed distance to a plane; >= 0 is inside.
  double Distance(const ClipVertex& v, int plane) const {
    switch (plane) {
      case kPlaneW: return v.w - kMinW;
      case kPlaneNear: return v.z;
      case kPlaneFar: return v.w - v.z;
      case kPlaneLeft: return v.x - xLo * v.w;
      case kPlaneRight: return xHi * v.w - v.x;
      case kPlaneBottom: return v.y - yLo * v.w;
      default: return yHi * v.w - v.y;
    }
  }

  uint32_t Outcode(const ClipVertex& v) const {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(v.w)) return kNonFinite;
    uint32_t code = 0;
    for (int p = 0; p < kPlaneCount; ++p)
      if (!(Distance(v, p) >= 0)) code |= 1u << p;
    return code;
  }

  SnappedVertex Map(const ClipVertex& v, uint32_t colour) const {
    const double sx = x0 + (1.0 + v.x / v.w) * halfW;
    const double sy = y0 + (1.0 - v.y / v.w) * halfH;
    return {detail::SnapDouble(sx), detail::SnapDouble(sy), colour};
  }
};

struct PreparedVertex {
  ClipVertex clip;
  uint32_t outcode = 0;
  uint32_t colour = 0;  // lit, 0xAARRGGBB
  SnappedVertex screen;  // valid when outcode == 0
};

// A vertex of a clipped polygon. edge: the edge from this vertex to the next
// is part of an original triangle edge. original: an input vertex.
struct PolyVertex {
  ClipVertex v;
  bool edge = true;
  bool original = true;
};

constexpr int kMaxPoly = 32;

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, double t) {
  ClipVertex r;
  r.x = a.x + (b.x - a.x) * t;
  r.y = a.y + (b.y - a.y) * t;
  r.z = a.z + (b.z - a.z) * t;
  r.w = a.w + (b.w - a.w) * t;
  r.c.r = a.c.r + (b.c.r - a.c.r) * t;
  r.c.g = a.c.g + (b.c.g - a.c.g) * t;
  r.c.b = a.c.b + (b.c.b - a.c.b) * t;
  r.c.a = a.c.a + (b.c.a - a.c.a) * t;
  return r;
}

// Clips the polygon in against one plane into out; returns the new count.
int ClipPolygon(const Viewport& vp, int plane, const PolyVertex* in, int n, PolyVertex* out) {
  int count = 0;
  for (int i = 0; i < n && count + 2 <= kMaxPoly; ++i) {
    const PolyVertex& cur = in[i];
    const PolyVertex& next = in[(i + 1) % n];
    const double dc = vp.Distance(cur.v, plane), dn = vp.Distance(next.v, plane);
    const bool curIn = dc >= 0, nextIn = dn >= 0;
    if (curIn) out[count++] = cur;
    if (curIn != nextIn) {
      // Always from the inside vertex towards the outside one.
      const PolyVertex& inside = curIn ? cur : next;
      const PolyVertex& outside = curIn ? next : cur;
      const double di = curIn ? dc : dn, dout = curIn ? dn : dc;
      PolyVertex p;
      p.v = Lerp(inside.v, outside.v, di / (di - dout));
      p.original = false;
      // Leaving: the next edge runs along the plane. Entering: it is the
      // visible part of the edge cur → next.
      p.edge = curIn ? false : cur.edge;
      out[count++] = p;
    }
  }
  return count;
}

// ---- primitive assembly -------------------------------------------------------

struct TriangleSink {
  const Target& target;
  ClipBox scissor;
  const Viewport& vp;
  const PipelineState& state;
  Blender blend;
  bool flat;
  std::vector<PreparedVertex>& verts;

  // +1: a clockwise triangle on the surface is culled; −1: counter-clockwise;
  // 0: nothing is culled.
  int cullSign() const {
    if (state.cull == D3DCULL_CW) return 1;
    if (state.cull == D3DCULL_CCW) return -1;
    return 0;
  }

  // Rasterizes a triangle with its surface vertices in order; s is the sign of
  // its area on the surface (y down: > 0 is clockwise).
  void Raster(const SnappedVertex* p, const bool* edge, int n, int64_t s, const bool* original) {
    switch (state.fill) {
      case D3DFILL_POINT:
        for (int i = 0; i < n; ++i)
          if (original[i]) detail::PlotSnapped(target, scissor, p[i], blend);
        break;
      case D3DFILL_WIREFRAME:
        for (int i = 0; i < n; ++i)
          if (edge[i]) detail::DrawLineSnapped(target, scissor, p[i], p[(i + 1) % n], blend);
        break;
      default:
        for (int i = 1; i + 1 < n; ++i) {
          // Fan over the convex polygon; a piece that snapping turned over
          // (a sliver) is left out rather than drawn twice.
          const int64_t area = (int64_t{p[i].x} - p[0].x) * (int64_t{p[i + 1].y} - p[0].y) -
                               (int64_t{p[i].y} - p[0].y) * (int64_t{p[i + 1].x} - p[0].x);
          if ((area > 0) == (s > 0) && area != 0)
            detail::FillTriangleSnapped(target, scissor, p[0], p[i], p[i + 1], flat, blend);
        }
        break;
    }
  }

  void operator()(uint32_t i0, uint32_t i1, uint32_t i2) {
    const PreparedVertex& a = verts[i0];
    const PreparedVertex& b = verts[i1];
    const PreparedVertex& c = verts[i2];
    const uint32_t any = a.outcode | b.outcode | c.outcode;
    if (any & kNonFinite) return;
    if (a.outcode & b.outcode & c.outcode) return;  // all outside one plane
    const int cull = cullSign();

    if (any == 0) {
      SnappedVertex p[3] = {a.screen, b.screen, c.screen};
      const int64_t area = (int64_t{p[1].x} - p[0].x) * (int64_t{p[2].y} - p[0].y) -
                           (int64_t{p[1].y} - p[0].y) * (int64_t{p[2].x} - p[0].x);
      if (area == 0 || (cull > 0 && area > 0) || (cull < 0 && area < 0)) return;
      if (flat) p[1].color = p[2].color = p[0].color;
      static constexpr bool kAll[3] = {true, true, true};
      Raster(p, kAll, 3, area, kAll);
      return;
    }

    // Winding of the visible part: the sign of det[x y w] of the three clip
    // vertices is that of the projected triangle (y up) wherever w > 0, so it
    // decides without dividing, even for a triangle that crosses w = 0.
    const double det = a.clip.x * (b.clip.y * c.clip.w - b.clip.w * c.clip.y) -
                       a.clip.y * (b.clip.x * c.clip.w - b.clip.w * c.clip.x) +
                       a.clip.w * (b.clip.x * c.clip.y - b.clip.y * c.clip.x);
    if (!(det != 0) || !std::isfinite(det)) return;
    const int64_t surfaceSign = det < 0 ? 1 : -1;  // the surface flips y
    if ((cull > 0 && surfaceSign > 0) || (cull < 0 && surfaceSign < 0)) return;

    PolyVertex bufA[kMaxPoly], bufB[kMaxPoly];
    bufA[0].v = a.clip;
    bufA[1].v = b.clip;
    bufA[2].v = c.clip;
    int n = 3;
    PolyVertex* in = bufA;
    PolyVertex* out = bufB;
    for (int plane = 0; plane < kPlaneCount && n >= 3; ++plane) {
      if (!(any & (1u << plane))) continue;
      n = ClipPolygon(vp, plane, in, n, out);
      std::swap(in, out);
    }
    if (n < 3) return;

    SnappedVertex p[kMaxPoly];
    bool edge[kMaxPoly], original[kMaxPoly];
    for (int i = 0; i < n; ++i) {
      p[i] = vp.Map(in[i].v, flat ? a.colour : Pack(in[i].v.c));
      edge[i] = in[i].edge;
      original[i] = in[i].original;
    }
    Raster(p, edge, n, surfaceSign, original);
  }
};

}  // namespace

void DrawPrimitive(const Target& target, const D3DVIEWPORT7& viewport, const PipelineState& state,
                   D3DPRIMITIVETYPE type, const D3DLVERTEX* vertices, uint32_t count) {
  if (vertices == nullptr || count < 3) return;
  if (type != D3DPT_TRIANGLEFAN && type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP) return;

  // The viewport clamped to the target is the scissor.
  ClipBox scissor;
  if (target.pixels == nullptr || target.width <= 0 || target.height <= 0) return;
  {
    const int64_t w = std::min<int64_t>(target.width, detail::kMaxClipCoord);
    const int64_t h = std::min<int64_t>(target.height, detail::kMaxClipCoord);
    scissor.x0 = static_cast<int>(std::min<int64_t>(viewport.dwX, w));
    scissor.y0 = static_cast<int>(std::min<int64_t>(viewport.dwY, h));
    scissor.x1 = static_cast<int>(std::min<int64_t>(int64_t{viewport.dwX} + viewport.dwWidth, w));
    scissor.y1 = static_cast<int>(std::min<int64_t>(int64_t{viewport.dwY} + viewport.dwHeight, h));
  }
  if (scissor.Empty()) return;

  const Viewport vp(viewport);
  const Matrix worldM = ToDouble(state.world);
  const Matrix m = Multiply(Multiply(worldM, ToDouble(state.view)), ToDouble(state.projection));
  const Lighting lighting(state);

  thread_local std::vector<PreparedVertex> verts;
  verts.resize(count);
  // Without point or spot lights a vertex's lit colour depends on its two
  // colours alone, and fans repeat a few of them (the cones' stripes take
  // two to four): the last few results are kept.
  struct LitEntry {
    bool valid = false;
    D3DCOLOR colour = 0, specular = 0;
    Colour lit;
    D3DCOLOR packed = 0;
  };
  constexpr int kRecent = 4;
  LitEntry recent[kRecent];
  int next = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const D3DLVERTEX& in = vertices[i];
    PreparedVertex& pv = verts[i];
    const double x = in.x, y = in.y, z = in.z;
    ClipVertex& cv = pv.clip;
    cv.x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    cv.y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    cv.z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
    cv.w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
    const LitEntry* lit = nullptr;
    if (!lighting.needsPosition)
      for (const LitEntry& e : recent)
        if (e.valid && e.colour == in.dcColor && e.specular == in.dcSpecular) lit = &e;
    if (!lit) {
      LitEntry& e = recent[next];
      next = (next + 1) % kRecent;
      if (state.lighting) {
        double world[3] = {0, 0, 0};
        if (lighting.needsPosition)
          for (int k = 0; k < 3; ++k)
            world[k] = x * worldM.m[0][k] + y * worldM.m[1][k] + z * worldM.m[2][k] + worldM.m[3][k];
        e.lit = lighting.Light(in, world);
      } else {
        e.lit = Unpack(in.dcColor);
      }
      e = {true, in.dcColor, in.dcSpecular, e.lit, Pack(e.lit)};
      lit = &e;
    }
    cv.c = lit->lit;
    pv.colour = lit->packed;
    pv.outcode = vp.Outcode(cv);
    if (pv.outcode == 0) pv.screen = vp.Map(cv, pv.colour);
  }

  TriangleSink sink{target, scissor, vp, state, detail::ResolveBlend({state.alphaBlend, state.srcBlend, state.destBlend}),
                    state.shade == D3DSHADE_FLAT, verts};
  switch (type) {
    case D3DPT_TRIANGLELIST:
      for (uint32_t i = 0; i + 2 < count; i += 3) sink(i, i + 1, i + 2);
      break;
    case D3DPT_TRIANGLESTRIP:
      // Every other triangle keeps its first vertex and swaps the other two,
      // so all of them share one winding.
      for (uint32_t i = 0; i + 2 < count; ++i) {
        if (i % 2 == 0)
          sink(i, i + 1, i + 2);
        else
          sink(i, i + 2, i + 1);
      }
      break;
    default:  // D3DPT_TRIANGLEFAN
      for (uint32_t i = 1; i + 1 < count; ++i) sink(0, i, i + 1);
      break;
  }
}

}  // namespace raster
