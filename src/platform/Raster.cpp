// Raster.cpp — the vertex half of the software pipeline: transform, lighting,
// homogeneous clipping, viewport mapping, culling and primitive assembly.
// The pixel writers live in RasterFill.cpp.
//
// Vertices are transformed and lit once per draw, in double precision, by the
// product world·view·projection (also in double). A vertex inside every clip
// plane is mapped and snapped to the 1/256-pixel grid straight away, so the
// common unclipped triangle only needs its three cached screen vertices.
// Transform, clip tests and mapping run on four vertices at a time in vectors
// of doubles (two on processors without 256-bit vectors): each lane does the
// operations a single vertex would, in the same order and without fused
// multiply-adds, so the numbers are the same at either width.
//
// Clipping works on the homogeneous coordinates against w >= 1e-6, 0 <= z,
// z <= w and a guard band on x and y: 64 viewports wide around the viewport,
// and never past ±2^21 pixels on the surface. Each crossing point is computed
// from the inside vertex towards the outside one, so two triangles sharing an
// edge clip it to exactly the same point and stay watertight.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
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

  SnappedVertex Map(const ClipVertex& v, uint32_t colour) const {
    const double sx = x0 + (1.0 + v.x / v.w) * halfW;
    const double sy = y0 + (1.0 - v.y / v.w) * halfH;
    return {detail::SnapDouble(sx), detail::SnapDouble(sy), colour};
  }
};

// ---- the vertex stage -----------------------------------------------------------

// A draw's vertices after transform, lighting and mapping, one array per
// quantity; kept from draw to draw (one set a thread), so a fan of the same
// size allocates and clears nothing. The arrays are padded to whole groups
// of four.
struct VertexArrays {
  std::vector<double> x, y, z, w;    // clip coordinates
  std::vector<uint64_t> outcode;     // 0 inside; else the planes it is outside of, or kNonFinite
  std::vector<SnappedVertex> screen;  // x, y valid where outcode == 0; color: the lit colour
  std::vector<uint32_t> lit;         // the vertex's entry in lits
  std::vector<Colour> lits;          // the draw's distinct lit colours, before packing

  void Size(uint32_t count) {
    const size_t n = (size_t{count} + 3) & ~size_t{3};
    if (x.size() >= n) return;
    for (auto* v : {&x, &y, &z, &w}) v->resize(n);
    outcode.resize(n);
    screen.resize(n);
    lit.resize(n);
  }

  ClipVertex Clip(uint32_t i) const { return {x[i], y[i], z[i], w[i], lits[lit[i]]}; }
};

// Vectors of N lanes: four in 256-bit registers where the processor has
// them, two in 128-bit ones elsewhere.
template <int N>
struct Lanes;
template <>
struct Lanes<2> {
  using Double = double __attribute__((vector_size(16)));
  using Long = int64_t __attribute__((vector_size(16)));
  using Int = int32_t __attribute__((vector_size(8)));
};
template <>
struct Lanes<4> {
  using Double = double __attribute__((vector_size(32)));
  using Long = int64_t __attribute__((vector_size(32)));
  using Int = int32_t __attribute__((vector_size(16)));
};

// detail::SnapDouble on the lanes of vertices inside every plane, without
// branches; other lanes give 0. Inside, |v| stays within the guard band's
// 2^21 pixels (x/w lies in [xLo, xHi], which keep x0 + (1 + x/w)·halfW within
// ±2^21, and y alike), so SnapDouble's clamps to ±2^30 never act and its NaN
// never occurs. The floor comes from the nearest integer (adding and taking
// away 1.5·2^52 rounds to an integer, exactly, anywhere within ±2^51), then
// one exact conversion.
template <int N>
[[gnu::always_inline]] inline typename Lanes<N>::Int Snap(const typename Lanes<N>::Double& v,
                                                          const typename Lanes<N>::Long& inside) {
  using Double = typename Lanes<N>::Double;
  constexpr double kRound = 6755399441055744.0;  // 1.5 · 2^52
  const Double s = inside ? v * double{detail::kSubpixelOne} + 0.5 : Double{};
  const Double nearest = (s + kRound) - kRound;
  const Double floor = nearest - (nearest > s ? Double{} + 1.0 : Double{});
  return __builtin_convertvector(floor, typename Lanes<N>::Int);
}

// The numbers the vertex loop needs, copied out of the matrix and the
// viewport so that they stay in registers (stores into the output arrays
// could otherwise alias them).
struct GroupConstants {
  double m[4][4];
  double xLo, xHi, yLo, yHi, x0, y0, halfW, halfH;
};

struct VertexOut {
  double *x, *y, *z, *w;
  uint64_t* outcode;
  SnappedVertex* screen;
};

// Transform, clip test and surface place of the N vertices in[0..N) into the
// arrays of out at first: on each lane the operations of Viewport::Map and
// of the plane distances of Viewport::Distance. Which planes a vertex is
// outside of is only worked out for a group with a vertex outside.
template <int N>
[[gnu::always_inline]] inline void PrepareGroup(const GroupConstants& k, const D3DLVERTEX* in, const VertexOut& out,
                                                uint32_t first) {
  using Double = typename Lanes<N>::Double;
  using Long = typename Lanes<N>::Long;
  Double px, py, pz;
  for (int j = 0; j < N; ++j) {
    px[j] = in[j].x;
    py[j] = in[j].y;
    pz[j] = in[j].z;
  }
  const Double x = px * k.m[0][0] + py * k.m[1][0] + pz * k.m[2][0] + k.m[3][0];
  const Double y = px * k.m[0][1] + py * k.m[1][1] + pz * k.m[2][1] + k.m[3][1];
  const Double z = px * k.m[0][2] + py * k.m[1][2] + pz * k.m[2][2] + k.m[3][2];
  const Double w = px * k.m[0][3] + py * k.m[1][3] + pz * k.m[2][3] + k.m[3][3];
  std::memcpy(out.x + first, &x, sizeof x);
  std::memcpy(out.y + first, &y, sizeof y);
  std::memcpy(out.z + first, &z, sizeof z);
  std::memcpy(out.w + first, &w, sizeof w);

  // Inside: finite, and every distance >= 0. v − v is 0 for a finite v and
  // NaN for an infinite or NaN one, so the sum is 0 exactly when all four
  // coordinates are finite.
  const Long inside = ((x - x) + (y - y) + (z - z) + (w - w) == 0) & (w - kMinW >= 0) & (z >= 0) & (w - z >= 0) &
                      (x - k.xLo * w >= 0) & (k.xHi * w - x >= 0) & (y - k.yLo * w >= 0) & (k.yHi * w - y >= 0);
  bool anyOutside = false;
  for (int j = 0; j < N; ++j) anyOutside |= inside[j] == 0;
  Long outcode = Long{};
  if (anyOutside) {
    const Long code = (~(w - kMinW >= 0) & (1 << kPlaneW)) | (~(z >= 0) & (1 << kPlaneNear)) |
                      (~(w - z >= 0) & (1 << kPlaneFar)) | (~(x - k.xLo * w >= 0) & (1 << kPlaneLeft)) |
                      (~(k.xHi * w - x >= 0) & (1 << kPlaneRight)) | (~(y - k.yLo * w >= 0) & (1 << kPlaneBottom)) |
                      (~(k.yHi * w - y >= 0) & (1 << kPlaneTop));
    outcode = (x - x) + (y - y) + (z - z) + (w - w) == 0 ? code : Long{} + kNonFinite;
  }
  std::memcpy(out.outcode + first, &outcode, sizeof outcode);

  // Mapped only inside; a vertex outside gets 0 and is never read.
  const auto sx = Snap<N>(k.x0 + (1.0 + x / w) * k.halfW, inside);
  const auto sy = Snap<N>(k.y0 + (1.0 - y / w) * k.halfH, inside);
  for (int j = 0; j < N; ++j) {
    out.screen[first + j].x = sx[j];
    out.screen[first + j].y = sy[j];
  }
}

template <int N>
[[gnu::always_inline]] inline void PrepareAll(const Matrix& m, const Viewport& vp, const D3DLVERTEX* in,
                                              uint32_t count, VertexArrays& arrays) {
  GroupConstants k;
  std::memcpy(k.m, m.m, sizeof k.m);
  k.xLo = vp.xLo, k.xHi = vp.xHi, k.yLo = vp.yLo, k.yHi = vp.yHi;
  k.x0 = vp.x0, k.y0 = vp.y0, k.halfW = vp.halfW, k.halfH = vp.halfH;
  const VertexOut out{arrays.x.data(), arrays.y.data(),       arrays.z.data(),
                      arrays.w.data(), arrays.outcode.data(), arrays.screen.data()};
  uint32_t i = 0;
  for (; i + N <= count; i += N) PrepareGroup<N>(k, in + i, out, i);
  if (i < count) {
    // The last few, padded with copies of the last vertex.
    D3DLVERTEX tail[N];
    for (uint32_t j = 0; j < N; ++j) tail[j] = in[std::min(i + j, count - 1)];
    PrepareGroup<N>(k, tail, out, i);
  }
}

__attribute__((target("avx2"))) void PrepareAllAvx2(const Matrix& m, const Viewport& vp, const D3DLVERTEX* in,
                                                    uint32_t count, VertexArrays& out) {
  PrepareAll<4>(m, vp, in, count, out);
}

void PreparePortable(const Matrix& m, const Viewport& vp, const D3DLVERTEX* in, uint32_t count,
                     VertexArrays& out) {
  PrepareAll<2>(m, vp, in, count, out);
}

bool Avx2Available() {
  static const bool available = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return available;
}

std::atomic<bool>& WideVertexVectors() {
  static std::atomic<bool> use{Avx2Available()};
  return use;
}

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
  const VertexArrays& verts;
  const uint64_t* outcode;      // verts.outcode
  const SnappedVertex* screen;  // verts.screen
  // +1: a clockwise triangle on the surface is culled; −1: counter-clockwise;
  // 0: nothing is culled.
  int cull;
  bool cullPositive, cullNegative;  // cull > 0, cull < 0
  bool solid;                       // neither points nor lines
  // Solid triangles wait here to be set up and filled several at a time, in
  // their order; Flush fills them. Wireframe edges wait likewise as lines.
  detail::TriangleBatch batch;
  detail::LineBatch lines;
  // Whether lines with the end alphas asked last (a's above b's; none yet)
  // are stored (Stores).
  uint32_t storesAlphas = ~0u;
  bool storesAnswer = false;

  TriangleSink(const Target& t, const ClipBox& sc, const Viewport& v, const PipelineState& st, const VertexArrays& va)
      : target(t),
        scissor(sc),
        vp(v),
        state(st),
        blend(detail::ResolveBlend({st.alphaBlend, st.srcBlend, st.destBlend})),
        flat(st.shade == D3DSHADE_FLAT),
        verts(va),
        outcode(va.outcode.data()),
        screen(va.screen.data()),
        cull(st.cull == D3DCULL_CW ? 1 : st.cull == D3DCULL_CCW ? -1 : 0),
        cullPositive(cull > 0),
        cullNegative(cull < 0),
        solid(st.fill != D3DFILL_POINT && st.fill != D3DFILL_WIREFRAME) {}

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
          if (edge[i]) AddLine(p[i], p[(i + 1) % n]);
        break;
      default:
        for (int i = 1; i + 1 < n; ++i) {
          // Fan over the convex polygon; a piece that snapping turned over
          // (a sliver) is left out rather than drawn twice.
          const int64_t area = (int64_t{p[i].x} - p[0].x) * (int64_t{p[i + 1].y} - p[0].y) -
                               (int64_t{p[i].y} - p[0].y) * (int64_t{p[i + 1].x} - p[0].x);
          if ((area > 0) == (s > 0) && area != 0 && batch.Add(p[0], p[i], p[i + 1])) Flush();
        }
        break;
    }
  }

  // Queues the line a -> b. A full batch is drawn only now, so that a line
  // that retraces the one before it, a fan's shared edge, can still cut that
  // one short when it overwrites its pixels (LineBatch::CutIfRetraced), and
  // the fan's next edge can then take its place (DropIfRelit).
  void AddLine(const SnappedVertex& a, const SnappedVertex& b) {
    if (Stores(a.color, b.color)) {
      lines.DropIfRelit(a, b);
      lines.CutIfRetraced(a, b);
    }
    if (lines.count == detail::LineBatch::kSize) Flush();
    lines.Add(a, b);
  }

  // detail::StoresLine, asked once for each pair of end alphas in a row
  // (a draw's lines mostly share one).
  bool Stores(uint32_t a, uint32_t b) {
    if (!blend.enable) return true;
    const uint32_t alphas = (a >> 24) << 8 | b >> 24;
    if (alphas != storesAlphas) {
      storesAlphas = alphas;
      storesAnswer = detail::StoresLine(blend, a, b);
    }
    return storesAnswer;
  }

  // Fills the triangles, or draws the lines, waiting in the batches.
  void Flush() {
    if (batch.count > 0) detail::FillTrianglesSnapped(target, scissor, batch, flat, blend);
    if (lines.count > 0) detail::DrawLinesSnapped(target, scissor, lines, blend);
  }

  // The common case, inline: a triangle whose three vertices are inside every
  // plane is culled or drawn from its snapped vertices alone.
  [[gnu::always_inline]] void operator()(uint32_t i0, uint32_t i1, uint32_t i2) {
    if ((outcode[i0] | outcode[i1] | outcode[i2]) != 0) {
      Clipped(i0, i1, i2);
      return;
    }
    const SnappedVertex &a = screen[i0], &b = screen[i1], &c = screen[i2];
    const int64_t area =
        (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{b.y} - a.y) * (int64_t{c.x} - a.x);
    if (area == 0 || (area > 0 ? cullPositive : cullNegative)) return;
    SnappedVertex p[3] = {a, b, c};
    if (flat) p[1].color = p[2].color = p[0].color;
    if (solid) {  // as Raster's fan of one triangle
      if (batch.Add(p[0], p[1], p[2])) Flush();
      return;
    }
    static constexpr bool kAll[3] = {true, true, true};
    Raster(p, kAll, 3, area, kAll);
  }

  // A triangle with a vertex outside some plane or not finite: culled by its
  // winding in clip space, clipped, mapped and drawn.
  [[gnu::noinline]] void Clipped(uint32_t i0, uint32_t i1, uint32_t i2) {
    const uint32_t any = static_cast<uint32_t>(outcode[i0] | outcode[i1] | outcode[i2]);
    if (any & kNonFinite) return;
    if (outcode[i0] & outcode[i1] & outcode[i2]) return;  // all outside one plane
    const ClipVertex a = verts.Clip(i0), b = verts.Clip(i1), c = verts.Clip(i2);

    // Winding of the visible part: the sign of det[x y w] of the three clip
    // vertices is that of the projected triangle (y up) wherever w > 0, so it
    // decides without dividing, even for a triangle that crosses w = 0.
    const double det = a.x * (b.y * c.w - b.w * c.y) - a.y * (b.x * c.w - b.w * c.x) + a.w * (b.x * c.y - b.y * c.x);
    if (!(det != 0) || !std::isfinite(det)) return;
    const int64_t surfaceSign = det < 0 ? 1 : -1;  // the surface flips y
    if ((cull > 0 && surfaceSign > 0) || (cull < 0 && surfaceSign < 0)) return;

    PolyVertex bufA[kMaxPoly], bufB[kMaxPoly];
    bufA[0].v = a;
    bufA[1].v = b;
    bufA[2].v = c;
    int n = 3;
    PolyVertex* in = bufA;
    PolyVertex* out = bufB;
    for (int plane = 0; plane < kPlaneCount && n >= 3; ++plane) {
      if (!(any & (1u << plane))) continue;
      n = ClipPolygon(vp, plane, in, n, out);
      std::swap(in, out);
    }
    if (n < 3) return;

    const uint32_t firstColour = verts.screen[i0].color;
    SnappedVertex p[kMaxPoly];
    bool edge[kMaxPoly], original[kMaxPoly];
    for (int i = 0; i < n; ++i) {
      p[i] = vp.Map(in[i].v, flat ? firstColour : Pack(in[i].v.c));
      edge[i] = in[i].edge;
      original[i] = in[i].original;
    }
    Raster(p, edge, n, surfaceSign, original);
  }
};

}  // namespace

bool detail::UseWideVertexVectors(bool use) { return WideVertexVectors().exchange(use && Avx2Available()); }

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

  thread_local VertexArrays verts;
  verts.Size(count);

  // Lighting. Without point or spot lights a vertex's lit colour depends on
  // its two colours alone, and fans repeat a few of them (the cones' stripes
  // take two to four): the last few results are kept. All four places start
  // with the first vertex's result, so a lookup needs no validity test.
  verts.lits.clear();
  const auto light = [&](const D3DLVERTEX& in) {
    Colour c;
    if (state.lighting) {
      double world[3] = {0, 0, 0};
      if (lighting.needsPosition) {
        const double x = in.x, y = in.y, z = in.z;
        for (int k = 0; k < 3; ++k)
          world[k] = x * worldM.m[0][k] + y * worldM.m[1][k] + z * worldM.m[2][k] + worldM.m[3][k];
      }
      c = lighting.Light(in, world);
    } else {
      c = Unpack(in.dcColor);
    }
    // The entry's place in lits (high half) and its packed colour (low half).
    const uint64_t entry = uint64_t{static_cast<uint32_t>(verts.lits.size())} << 32 | Pack(c);
    verts.lits.push_back(c);
    return entry;
  };
  // The two colours side by side, read as one number.
  static_assert(offsetof(D3DLVERTEX, dcSpecular) == offsetof(D3DLVERTEX, dcColor) + sizeof(D3DCOLOR));
  const auto colours = [](const D3DLVERTEX& in) {
    uint64_t both;
    std::memcpy(&both, &in.dcColor, sizeof both);
    return both;
  };
  uint32_t* const litOut = verts.lit.data();
  SnappedVertex* const screenOut = verts.screen.data();
  if (lighting.needsPosition) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t entry = light(vertices[i]);
      litOut[i] = static_cast<uint32_t>(entry >> 32);
      screenOut[i].color = static_cast<uint32_t>(entry);
    }
  } else {
    constexpr int kRecent = 4;
    uint64_t key[kRecent], entry[kRecent];
    std::fill_n(key, kRecent, colours(vertices[0]));
    std::fill_n(entry, kRecent, light(vertices[0]));
    int next = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t k = colours(vertices[i]);
      int hit = -1;
      for (int j = 0; j < kRecent; ++j) hit = key[j] == k ? j : hit;
      if (hit < 0) {
        hit = next;
        next = (next + 1) % kRecent;
        key[hit] = k;
        entry[hit] = light(vertices[i]);
      }
      litOut[i] = static_cast<uint32_t>(entry[hit] >> 32);
      screenOut[i].color = static_cast<uint32_t>(entry[hit]);
    }
  }

  // Transform, clip tests and mapping, four vertices at a time.
  if (WideVertexVectors().load(std::memory_order_relaxed))
    PrepareAllAvx2(m, vp, vertices, count, verts);
  else
    PreparePortable(m, vp, vertices, count, verts);

  TriangleSink sink(target, scissor, vp, state, verts);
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
  sink.Flush();
}

}  // namespace raster
