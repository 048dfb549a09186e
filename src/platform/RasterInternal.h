// RasterInternal.h — the integer layer under Raster.h, shared by the pipeline
// (Raster.cpp) and the pixel writers (RasterFill.cpp).
//
// Everything here works on vertices already snapped to the 1/256-pixel grid,
// so the pipeline can snap straight from double precision and the public
// float entry points can snap with SnapToSubpixel; both then rasterize
// identically.
#pragma once

#include <cstdint>

#include "platform/Raster.h"

namespace raster::detail {

constexpr int kSubpixelBits = 8;
constexpr int32_t kSubpixelOne = 1 << kSubpixelBits;

// Snapped coordinates are kept within ±2^30 (±2^22 pixels); clip boxes within
// [0, 2^20]. Together they keep every edge-function product inside int64.
constexpr double kMaxSnapped = 1073741824.0;  // 2^30
constexpr int kMaxClipCoord = 1 << 20;

// A vertex on the 1/256-pixel grid with its colour 0xAARRGGBB.
struct SnappedVertex {
  int32_t x = 0, y = 0;
  uint32_t color = 0;
};

// A half-open pixel box [x0, x1) × [y0, y1), always inside the target.
struct ClipBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// r ∩ target ∩ [0, 2^20)², empty when the target has no pixels.
ClipBox ClipToTarget(const Target& target, const Rect& r);

// Rounds v·256 to the nearest integer (halves upwards), clamped to ±2^30;
// NaN gives 0. Never converts an out-of-range value.
inline int32_t SnapDouble(double v) {
  const double s = v * kSubpixelOne + 0.5;
  if (!(s >= -kMaxSnapped)) return s == s ? -(1 << 30) : 0;
  if (s > kMaxSnapped) return 1 << 30;
  const int32_t t = static_cast<int32_t>(s);  // towards zero; floor below
  return t - (static_cast<double>(t) > s);
}

// The pixel whose centre is nearest to a snapped coordinate (halves upwards).
inline int32_t PixelOf(int32_t snapped) { return (snapped + kSubpixelOne / 2) >> kSubpixelBits; }

// A blend factor as it acts on the red, green and blue channels of a target
// without alpha (destination alpha reads as 1).
enum class Factor : uint8_t { Zero, One, SrcColor, InvSrcColor, SrcAlpha, InvSrcAlpha, DstColor, InvDstColor };

struct Blender {
  bool enable = false;
  Factor src = Factor::One;
  Factor dst = Factor::Zero;
};

// Folds the blend state into two factors: destination alpha is 1, so
// DESTALPHA is One, INVDESTALPHA and SRCALPHASAT are Zero, and the BOTH*
// source factors override the destination factor. A disabled blend, or
// ONE/ZERO, comes back with enable = false.
Blender ResolveBlend(const BlendState& blend);

// Blends one source colour (0xAARRGGBB) onto one target pixel (0x00RRGGBB).
uint32_t BlendPixel(const Blender& b, uint32_t src, uint32_t dst);

// Solid fill with the top-left rule; either winding; zero area draws nothing.
// flat: every pixel takes a's colour.
void FillTriangleSnapped(const Target& target, const ClipBox& clip, const SnappedVertex& a, const SnappedVertex& b,
                         const SnappedVertex& c, bool flat, const Blender& blend);

// Up to kSize triangles for FillTrianglesSnapped, kept vertex by vertex in
// rows of lanes (x[k][i] is the x of vertex k of triangle i), so that their
// set-up can run in vectors across the triangles.
struct TriangleBatch {
  static constexpr int kSize = 8;
  alignas(32) int32_t x[3][kSize] = {};
  alignas(32) int32_t y[3][kSize] = {};
  alignas(32) uint32_t color[3][kSize] = {};
  int count = 0;

  // Appends a triangle; true when the batch is then full.
  bool Add(const SnappedVertex& a, const SnappedVertex& b, const SnappedVertex& c) {
    const SnappedVertex* v[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
      x[k][count] = v[k]->x;
      y[k][count] = v[k]->y;
      color[k][count] = v[k]->color;
    }
    return ++count == kSize;
  }
  SnappedVertex Vertex(int k, int i) const { return {x[k][i], y[k][i], color[k][i]}; }
};

// The batch's triangles filled in order, with the pixels FillTriangleSnapped
// gives them one by one; the batch is left empty.
void FillTrianglesSnapped(const Target& target, const ClipBox& clip, TriangleBatch& batch, bool flat,
                          const Blender& blend);

// Whether the triangle fill may use 256-bit vectors (when the processor has
// them, as it does by default), which also set up batches of triangles, and
// of lines, four at a time; returns the previous setting. Both ways give the
// same pixels; tests switch to compare them.
bool UseWideVectors(bool use);

// Whether the wide triangle fill may write its short spans with masked
// stores and set up batches of triangles, and of lines, in 512-bit lanes
// (when the processor has AVX-512VL, BW and DQ, as it does by default);
// returns the previous setting. Both ways give the same pixels.
bool UseMaskedStores(bool use);

// Whether the vertex stage of DrawPrimitive (transform, clip tests, mapping)
// may take four vertices at a time in 256-bit vectors rather than two (when
// the processor has them, as it does by default); returns the previous
// setting. Both ways give the same vertices.
bool UseWideVertexVectors(bool use);

// One-pixel line from a towards b by the diamond-exit rule (see DrawLine).
void DrawLineSnapped(const Target& target, const ClipBox& clip, const SnappedVertex& a, const SnappedVertex& b,
                     const Blender& blend);

// Up to kSize lines for DrawLinesSnapped, end by end in rows of lanes, as
// TriangleBatch keeps its triangles.
struct LineBatch {
  static constexpr int kSize = 8;
  alignas(32) int32_t x[2][kSize] = {};
  alignas(32) int32_t y[2][kSize] = {};
  alignas(32) uint32_t color[2][kSize] = {};
  int count = 0;
  // Bit i: line i is drawn up to its first walked pixel only (CutIfRetraced).
  uint32_t headOnly = 0;

  // Appends the line from a towards b; true when the batch is then full.
  bool Add(const SnappedVertex& a, const SnappedVertex& b) {
    x[0][count] = a.x;
    y[0][count] = a.y;
    color[0][count] = a.color;
    x[1][count] = b.x;
    y[1][count] = b.y;
    color[1][count] = b.color;
    return ++count == kSize;
  }
  SnappedVertex End(int k, int i) const { return {x[k][i], y[k][i], color[k][i]}; }

  // For a line a -> b about to follow the last one: when the last one is
  // b -> a (a fan's spoke, once for each of its two triangles), it is cut
  // short: it lights b's diamond when it starts past that diamond's centre
  // line, as always, and then only the first pixel of its walk within the
  // clip. A line's pixels depend on its two end points only: those it meets
  // on the centre lines it crosses, which are the same either way, plus its
  // start's diamond and less its end's. So the only pixel of b -> a that
  // a -> b may leave out is b's diamond, the end of a -> b, and b -> a can
  // light it only as its start or as the first pixel of its walk (when b
  // lies short of the centre line). Every other pixel of b -> a is one of
  // a -> b, which, when it is stored rather than blended (StoresLine),
  // overwrites it at once: the image is the same with one walk along the
  // spoke instead of two.
  void CutIfRetraced(const SnappedVertex& a, const SnappedVertex& b) {
    const int last = count - 1;
    if (last >= 0 && x[0][last] == b.x && y[0][last] == b.y && x[1][last] == a.x && y[1][last] == a.y)
      headOnly |= 1u << last;
  }

  // For a stored line a -> b about to follow the last two: when the one
  // before the last was cut short (CutIfRetraced) and starts at a too, as a
  // fan's next edge does after its spoke and the spoke's reverse, that line
  // goes. Of what it still lit, the reverse between the two relights all
  // but a's diamond, which it never touches (it ends there); a -> b lights
  // that diamond as well when b lies in another one (more than a pixel away,
  // in |dx| + |dy|). Not when a is the corner two diamonds share on a row,
  // which belongs to the left one for y-major lines and to neither for
  // x-major ones: the two lines could differ there.
  void DropIfRelit(const SnappedVertex& a, const SnappedVertex& b) {
    const int cut = count - 2;
    if (cut < 0 || !((headOnly >> cut) & 1) || x[0][cut] != a.x || y[0][cut] != a.y) return;
    if ((a.y & (kSubpixelOne - 1)) == 0 && (a.x & (kSubpixelOne - 1)) == kSubpixelOne / 2) return;
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    if ((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) <= kSubpixelOne) return;
    const int last = count - 1;
    for (int k = 0; k < 2; ++k) {
      x[k][cut] = x[k][last];
      y[k][cut] = y[k][last];
      color[k][cut] = color[k][last];
    }
    headOnly = (headOnly & ~(3u << cut)) | ((headOnly >> last) & 1) << cut;
    count = last;
  }
};

// Whether a line with end colours a and b overwrites its pixels under the
// blend (stored rather than blended or left out).
bool StoresLine(const Blender& blend, uint32_t a, uint32_t b);

// The batch's lines drawn in order, with the pixels DrawLineSnapped gives
// them one by one (a line in headOnly: those up to its first walked pixel,
// see CutIfRetraced); the batch is left empty.
void DrawLinesSnapped(const Target& target, const ClipBox& clip, LineBatch& batch, const Blender& blend);

// The pixel nearest to v, if inside clip.
void PlotSnapped(const Target& target, const ClipBox& clip, const SnappedVertex& v, const Blender& blend);

}  // namespace raster::detail
