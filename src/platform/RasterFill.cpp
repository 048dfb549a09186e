// RasterFill.cpp — the pixel writers: rectangle fill, triangle fill, lines,
// points and blending, all on the 1/256-pixel grid of RasterInternal.h.
//
// Triangle fill: with the vertices in clockwise order (y down) every edge is
// either a left edge (running up) or a right edge (running down); horizontal
// edges only bound the row range. A pixel centre (i, j) is inside when it
// lies at or right of every left edge and strictly left of every right edge,
// and rows run over the half-open range [top y, bottom y). That is the
// top-left rule: a centre exactly on an edge belongs to the triangle only when
// the edge is a left edge or a horizontal top edge.
//
// Each edge is walked row by row with an exact integer step (quotient plus
// remainder), so the first covered and first uncovered pixel of every row
// come out exactly as the per-pixel edge test would give them, without a
// division per row or any edge test per pixel.
// The vector headers of GCC 12 give their "undefined" vectors a value from
// themselves, which -Wuninitialized reports wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/RasterInternal.h"

// Eight-lane vectors only travel between inlined helpers, so the warning that
// returning them by value has another calling convention without AVX does not
// apply.
#pragma GCC diagnostic ignored "-Wpsabi"


namespace raster {
namespace detail {
namespace {

// floor(n / d) for d > 0.
int64_t FloorDiv(int64_t n, int64_t d) {
  int64_t q = n / d;
  if (n % d < 0) --q;
  return q;
}


// The first pixel index whose centre is at or after a snapped coordinate.
int64_t CeilPixel(int64_t snapped) { return (snapped + kSubpixelOne - 1) >> kSubpixelBits; }

int64_t Cross(const SnappedVertex& a, const SnappedVertex& b, const SnappedVertex& c) {
  return (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{b.y} - a.y) * (int64_t{c.x} - a.x);
}

// Walks one non-horizontal edge from its upper vertex u to its lower vertex l
// and yields, per row, the first pixel whose centre is at or right of the
// edge: ceil(x_edge(row)). For a left edge that is the first covered pixel,
// for a right edge the first uncovered one.
struct EdgeWalk {
  int64_t x = 0;    // ceil of the edge's x on the current row, in pixels
  int64_t rem = 0;  // numerator remainder less den: −den <= rem < 0
  int64_t den = 1;
  int64_t stepX = 0;  // the whole pixels per row, plus one
  int64_t stepRem = 0;
  // The same walk for the masked writers (SetFractions): the remainder as a
  // binary fraction of 2^64, so that a row is one add and one add-with-carry.
  uint64_t frac = 0, fracStep = 0;

  void Init(const SnappedVertex& u, const SnappedVertex& l, int64_t row) {
    const int64_t ey = int64_t{l.y} - u.y;  // > 0
    const int64_t ex = int64_t{l.x} - u.x;
    den = ey * kSubpixelOne;
    // x_edge(row) / 1 pixel = (u.x·ey + ex·(256·row − u.y)) / (256·ey); ceil.
    const int64_t num = int64_t{u.x} * ey + ex * (row * kSubpixelOne - u.y) + den - 1;
    x = FloorDiv(num, den);
    rem = num - x * den - den;
    const int64_t whole = FloorDiv(ex, ey);
    stepX = whole + 1;
    stepRem = (ex - whole * ey) * kSubpixelOne;  // 0 <= stepRem < den
  }

  // Moves to the next row; returns 1 when x took the extra pixel of the
  // remainder, else 0. Branch-free: the sign of the remainder says it.
  [[gnu::always_inline]] int64_t Step() {
    rem += stepRem;
    const int64_t none = rem >> 63;  // −1: no extra pixel; 0: the extra pixel
    x += stepX + none;
    rem -= den & ~none;
    return none + 1;
  }
};

// Runs `rows` rows between a left and a right edge, writing the covered part
// of each row inside the clip's columns [cx0, cx1). kClampX: the triangle
// reaches past the clip's left or right side. The edges are copied into
// locals so they stay in registers.
//
// Writers with kRows hand out a cursor that follows the left edge down the
// rows (Follow, then AdvanceMask after each row) and gets Row(leftX, x0, n,
// window) for the n pixels from x0; Skip then moves the writer past the rows
// the cursor covered. window: x0 is the left edge's own pixel and the eight
// pixels from x0 lie inside the clip, so the writer may rewrite those the span
// does not reach with their own values; a thin triangle then needs no branch
// on its span lengths. Other writers get Span(x0, x1) for non-empty spans and
// NextRow() after every row.
//
// Writers with kMaskedStores touch only the span's pixels, so window only
// asks for x0 = lx (and lx within the clip, which keeps n >= 0; inside the
// triangle's rows the left edge never passes the right one). Their edges
// are FracEdges, and the cursor steps the left one itself (AdvanceWith,
// NextWith), taking its colour step by the edge's carry.
//
// The other writers' rows step each edge as EdgeWalk::Step does
// (StepWithCarry): x gains whole, and one more when adding step to rem
// carries out; rem, kept as 2^64 + rem with rem in [−den, 0), gains step, or
// carried = step − den on a carry. Two operations from one remainder to the
// next (add and conditional move), and the carry goes into x with one
// add-with-carry.
[[gnu::always_inline]] inline void StepWithCarry(int64_t& x, int64_t& rem, int64_t step, int64_t carried,
                                                 int64_t whole) {
  int64_t t;
  asm("lea (%[rem],%[carried]), %[t]\n\t"
      "add %[step], %[rem]\n\t"
      "cmovc %[t], %[rem]\n\t"
      "adc %[whole], %[x]"
      : [x] "+r"(x), [rem] "+r"(rem), [t] "=&r"(t)
      : [step] "rm"(step), [carried] "r"(carried), [whole] "rm"(whole)
      : "cc");
}

struct RowEdge {
  int64_t x, rem;
  int64_t stepRem;  // EdgeWalk::stepRem
  int64_t carried;  // stepRem − den: what rem gains when it carries
  int64_t whole;    // EdgeWalk::stepX − 1: the whole pixels per row

  // advance: what x gains per row besides the edge's own step (a row pitch
  // when x indexes pixels from the first row rather than within the row).
  RowEdge(const EdgeWalk& e, int64_t advance)
      : x(e.x), rem(e.rem), stepRem(e.stepRem), carried(e.stepRem - e.den), whole(e.stepX - 1 + advance) {}

  [[gnu::always_inline]] void Step() { StepWithCarry(x, rem, stepRem, carried, whole); }
  // As Step; returns −1 when x took the extra pixel, else 0.
  [[gnu::always_inline]] int64_t StepMask() {
    int64_t t, mask;
    asm("lea (%[rem],%[carried]), %[t]\n\t"
        "add %[step], %[rem]\n\t"
        "sbb %[m], %[m]\n\t"
        "cmovc %[t], %[rem]\n\t"
        "adc %[whole], %[x]"
        : [x] "+r"(x), [rem] "+r"(rem), [t] "=&r"(t), [m] "=&r"(mask)
        : [step] "rm"(stepRem), [carried] "r"(carried), [whole] "rm"(whole)
        : "cc");
    return mask;
  }
  void Store(EdgeWalk& e, int64_t offset) const {
    e.x = x - offset;
    e.rem = rem;
  }
};

// An edge walked with its remainder as a binary fraction (EdgeWalk::frac):
// the fraction gains fracStep, and its carry goes into x with the whole
// step. Two operations a row, one of them on the ports that also take the
// branches, against four (two) for RowEdge.
//
// Why the pixels are the same: the edge's x on row k is X_k = X_0 + k·B, with
// X_0 and B multiples of 1/den. The walk keeps G_k = F_k + 2^64 − 1 in 128
// bits, x above and frac below, where F_k = 2^64·X_k − E_k and the error
// E_k = e_0 + k·e_s comes from taking 2^64·X_0 and 2^64·B a little low
// (0 <= e_0, e_s). x is then ceil(F_k / 2^64), which is ceil(X_k) as long as
// E_k < 2^64 / den: an X_k that is whole keeps its ceiling, and one that is
// not lies at least 1/den above the whole number below it. Exact floors give
// e < 1; the lane set-up's, rounded in double precision, e < 2^15 (see
// FractionLanes).
struct FracEdge {
  int64_t x;
  uint64_t frac, step;
  int64_t whole;  // EdgeWalk::stepX − 1, plus advance as for RowEdge

  FracEdge(const EdgeWalk& e, int64_t advance)
      : x(e.x), frac(e.frac), step(e.fracStep), whole(e.stepX - 1 + advance) {}

  [[gnu::always_inline]] void Step() {
    asm("add %[step], %[frac]\n\t"
        "adc %[whole], %[x]"
        : [x] "+r"(x), [frac] "+r"(frac)
        : [step] "rm"(step), [whole] "rm"(whole)
        : "cc");
  }
  // As Step; returns b when x took the extra pixel, else a.
  template <class T>
  [[gnu::always_inline]] const T* StepPick(const T* a, const T* b) {
    const T* picked = a;
    asm("add %[step], %[frac]\n\t"
        "cmovc %[b], %[p]\n\t"
        "adc %[whole], %[x]"
        : [x] "+r"(x), [frac] "+r"(frac), [p] "+r"(picked)
        : [step] "rm"(step), [whole] "rm"(whole), [b] "r"(b)
        : "cc");
    return picked;
  }
  // As Step; returns −1 when x took the extra pixel, else 0 (the carry,
  // taken without disturbing it on its way into x).
  [[gnu::always_inline]] int64_t StepBorrow() {
    int64_t m;
    asm("add %[step], %[frac]\n\t"
        "sbb %[m], %[m]\n\t"
        "adc %[whole], %[x]"
        : [x] "+r"(x), [frac] "+r"(frac), [m] "=&r"(m)
        : [step] "rm"(step), [whole] "rm"(whole)
        : "cc");
    return m;
  }
  void Store(EdgeWalk& e, int64_t offset) const {
    e.x = x - offset;
    e.frac = frac;
  }
};

// floor(n·2^64 / d) for n < d: one divide instruction, whose quotient then
// fits in 64 bits (a 128-bit division in C++ would call a library routine).
[[gnu::always_inline]] inline uint64_t DivideHigh(uint64_t n, uint64_t d) {
  uint64_t q, r;
  asm("divq %[d]" : "=a"(q), "=d"(r) : "a"(uint64_t{0}), "d"(n), [d] "rm"(d) : "cc");
  return q;
}

// EdgeWalk::frac and fracStep from the exact walk, with exact floors.
[[gnu::always_inline]] inline void SetFractions(EdgeWalk& e) {
  const uint64_t den = static_cast<uint64_t>(e.den);
  e.fracStep = DivideHigh(static_cast<uint64_t>(e.stepRem), den);  // 0 <= stepRem < den
  // X_0 lies (rem + den + 1) / den above the whole number below it, or on it
  // when that is 1. (An edge without rows, never walked, has rem = 0 and
  // takes the same all-ones fraction rather than a quotient that overflows.)
  const uint64_t above = static_cast<uint64_t>(e.rem + e.den + 1);
  e.frac = above >= den ? ~uint64_t{0} : DivideHigh(above, den) - 1;
}

// The masked writers' rows. Without kClampX the edges' x count pixels from
// the start of the first row, so that x is also where the left edge's pixel
// lies: the cursor gets the first row and that x (EdgeRow), the store adds
// them, and no row pointer is stepped.
template <bool kClampX, class Writer>
[[gnu::always_inline]] inline void RunRowsPaired(EdgeWalk& leftEdge, EdgeWalk& rightEdge, int64_t rows, int64_t cx0,
                                                 int64_t cx1, Writer& writerRef) {
  auto cursor = writerRef.Follow(leftEdge.x, leftEdge.stepX - 1);
  if constexpr (kClampX) {
    FracEdge left(leftEdge, 0), right(rightEdge, 0);
    for (int64_t k = rows; k > 0; --k) {
      const int64_t lx = left.x, rx = right.x;
      const int64_t x0 = lx < cx0 ? cx0 : lx;
      const int64_t x1 = rx > cx1 ? cx1 : rx;
      cursor.Row(lx, x0, x1 - x0, lx >= cx0 && lx <= cx1);
      right.Step();
      cursor.AdvanceWith(left);
    }
    left.Store(leftEdge, 0);
    right.Store(rightEdge, 0);
  } else {
    const int64_t pitch = writerRef.pitch;
    uint32_t* const first = writerRef.row;
    FracEdge left(leftEdge, pitch), right(rightEdge, pitch);
    for (int64_t k = rows; k > 0; --k) {
      cursor.EdgeRow(first, left.x, right.x - left.x);
      right.Step();
      cursor.NextWith(left);
    }
    left.Store(leftEdge, rows * pitch);
    right.Store(rightEdge, rows * pitch);
  }
  writerRef.Skip(rows);
}

template <bool kClampX, class Writer>
[[gnu::always_inline]] inline void RunRows(EdgeWalk& leftEdge, EdgeWalk& rightEdge, int64_t rows, int64_t cx0, int64_t cx1, Writer& writerRef) {
  if constexpr (Writer::kRows && Writer::kMaskedStores) {
    RunRowsPaired<kClampX>(leftEdge, rightEdge, rows, cx0, cx1, writerRef);
  } else if constexpr (Writer::kRows) {
    const int64_t windowEnd = cx1 - 8;
    RowEdge left(leftEdge, 0), right(rightEdge, 0);
    auto cursor = writerRef.Follow(left.x, leftEdge.stepX - 1);
    for (int64_t k = rows; k > 0; --k) {
      const int64_t lx = left.x;
      if constexpr (kClampX) {
        const int64_t x0 = lx < cx0 ? cx0 : lx;
        const int64_t x1 = right.x > cx1 ? cx1 : right.x;
        cursor.Row(lx, x0, x1 - x0, lx >= cx0 && lx <= windowEnd);
      } else {
        // The whole triangle lies within [cx0, cx1): so does every left end.
        cursor.Row(lx, lx, right.x - lx, lx <= windowEnd);
      }
      right.Step();
      cursor.AdvanceMask(left.StepMask());
    }
    writerRef.Skip(rows);
    left.Store(leftEdge, 0);
    right.Store(rightEdge, 0);
  } else {
    EdgeWalk left = leftEdge, right = rightEdge;
    Writer writer = writerRef;
    for (int64_t k = 0; k < rows; ++k) {
      const int64_t x0 = kClampX && left.x < cx0 ? cx0 : left.x;
      const int64_t x1 = kClampX && right.x > cx1 ? cx1 : right.x;
      if (x0 < x1) writer.Span(x0, x1);
      writer.NextRow();
      left.Step();
      right.Step();
    }
    writerRef = writer;
    leftEdge = left;
    rightEdge = right;
  }
}

// The vertices of a clockwise (y-down) triangle from top to bottom (indices
// into its three; ties keep the vertex order), and the side of its long edge.
struct RowOrder {
  int t, m, b;
  bool longIsLeft;
};

[[gnu::always_inline]] inline RowOrder OrderRows(const SnappedVertex* const v[3]) {
  int t = 0, m = 1, b = 2;
  if (v[m]->y < v[t]->y) std::swap(t, m);
  if (v[b]->y < v[m]->y) std::swap(m, b);
  if (v[m]->y < v[t]->y) std::swap(t, m);
  // Going top → mid → bottom in the clockwise order means the two short
  // edges run down the right side and the long edge is on the left.
  return {t, m, b, m == (t + 1) % 3};
}

// The edges of a clockwise (y-down) triangle over the rows [rowStart,
// rowEnd): the long edge from the top vertex to the bottom one, started at
// rowStart, and the two short edges, the upper one started at rowStart and
// the lower one at rowMid (each only when it has rows).
struct TriangleEdges {
  int64_t rowMid;
  bool longIsLeft;
  EdgeWalk longEdge, upper, lower;
};

// The edges of the triangle v over the rows [rowStart, rowEnd), which the
// caller has already clamped to the clip.
[[gnu::always_inline]] inline void PrepareEdges(const SnappedVertex* const v[3], int64_t rowStart, int64_t rowEnd,
                                                TriangleEdges& e) {
  const RowOrder o = OrderRows(v);
  const SnappedVertex& top = *v[o.t];
  const SnappedVertex& mid = *v[o.m];
  const SnappedVertex& bot = *v[o.b];
  e.longIsLeft = o.longIsLeft;
  e.rowMid = std::clamp(CeilPixel(mid.y), rowStart, rowEnd);
  e.longEdge.Init(top, bot, rowStart);
  if (rowStart < e.rowMid) e.upper.Init(top, mid, rowStart);
  if (e.rowMid < rowEnd) e.lower.Init(mid, bot, e.rowMid);
}

// Both halves of a triangle whose long edge is on the left, for masked
// writers inside the clip: the left edge runs on through the middle row, so
// one cursor serves both halves (its lanes, stepped along the edge, are
// those a new cursor would take there) and only the right edge changes.
template <class Writer>
[[gnu::always_inline]] inline void RunLongEdgeLeft(const TriangleEdges& e, int64_t upperRows, int64_t lowerRows,
                                                   Writer& writer) {
  auto cursor = writer.Follow(e.longEdge.x, e.longEdge.stepX - 1);
  const int64_t pitch = writer.pitch;
  uint32_t* const first = writer.row;
  FracEdge left(e.longEdge, pitch);
  auto run = [&](FracEdge right, int64_t rows) __attribute__((always_inline)) {
    for (int64_t k = rows; k > 0; --k) {
      cursor.EdgeRow(first, left.x, right.x - left.x);
      right.Step();
      cursor.NextWith(left);
    }
  };
  if (upperRows > 0) run(FracEdge(e.upper, pitch), upperRows);
  if (lowerRows > 0) {
    FracEdge right(e.lower, pitch);
    right.x += upperRows * pitch;  // x counts from the first row
    run(right, lowerRows);
  }
  writer.Skip(upperRows + lowerRows);
}

// Walks the rows [rowStart, rowEnd) between the prepared edges.
template <bool kClampX, class Writer>
[[gnu::always_inline]] inline void WalkTriangle(const ClipBox& clip, const TriangleEdges& e, int64_t rowStart,
                                                int64_t rowEnd, Writer& writer) {
  if constexpr (Writer::kRows && Writer::kMaskedStores && !kClampX) {
    if (e.longIsLeft) {
      RunLongEdgeLeft(e, e.rowMid - rowStart, rowEnd - e.rowMid, writer);
      return;
    }
  }
  EdgeWalk longEdge = e.longEdge;
  auto half = [&](EdgeWalk shortEdge, int64_t rows) __attribute__((always_inline)) {
    if (e.longIsLeft)
      RunRows<kClampX>(longEdge, shortEdge, rows, clip.x0, clip.x1, writer);
    else
      RunRows<kClampX>(shortEdge, longEdge, rows, clip.x0, clip.x1, writer);
  };
  if (rowStart < e.rowMid) half(e.upper, e.rowMid - rowStart);
  if (e.rowMid < rowEnd) half(e.lower, rowEnd - e.rowMid);
}

// floor(x) for |x| < 2^62.
int64_t FloorToInt(double x) {
  const int64_t t = static_cast<int64_t>(x);
  return t - (static_cast<double>(t) > x);
}

// Colour channels as stored in 0xAARRGGBB.
constexpr int kShifts[4] = {16, 8, 0, 24};

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFFu; }

uint32_t FactorValue(Factor f, uint32_t s, uint32_t sa, uint32_t d) {
  switch (f) {
    case Factor::Zero: return 0;
    case Factor::One: return 255;
    case Factor::SrcColor: return s;
    case Factor::InvSrcColor: return 255 - s;
    case Factor::SrcAlpha: return sa;
    case Factor::InvSrcAlpha: return 255 - sa;
    case Factor::DstColor: return d;
    case Factor::InvDstColor: return 255 - d;
  }
  return 0;
}

// Folds factors that depend on source alpha when the alpha is known.
Factor WithKnownAlpha(Factor f, uint32_t alpha) {
  if (alpha == 255) {
    if (f == Factor::SrcAlpha) return Factor::One;
    if (f == Factor::InvSrcAlpha) return Factor::Zero;
  } else if (alpha == 0) {
    if (f == Factor::SrcAlpha) return Factor::Zero;
    if (f == Factor::InvSrcAlpha) return Factor::One;
  }
  return f;
}

// What a primitive with constant source alpha does to the target.
enum class WriteKind { Store, Blend, Nothing };

WriteKind Classify(Blender& b, bool alphaKnown, uint32_t alpha) {
  if (!b.enable) return WriteKind::Store;
  if (alphaKnown) {
    b.src = WithKnownAlpha(b.src, alpha);
    b.dst = WithKnownAlpha(b.dst, alpha);
  }
  if (b.src == Factor::One && b.dst == Factor::Zero) return WriteKind::Store;
  if (b.src == Factor::Zero && b.dst == Factor::One) return WriteKind::Nothing;
  return WriteKind::Blend;
}

uint32_t ToPixel(uint32_t argb) { return argb & 0x00FFFFFFu; }

// ---- span writers ---------------------------------------------------------------
//
// Interpolated channels are 16.16 fixed point with the rounding half already
// added, kept modulo 2^32: every value at a covered pixel lies in [0, 2^24),
// so wrapping on the way there is harmless and the masks only pick the byte.

// Four pixels at once. Spans are short (a few pixels in thin triangles), so
// instead of a loop with a scalar tail each span is covered by 4-pixel blocks
// whose last one ends exactly at the span's end, overlapping the one before;
// spans under four pixels are written by three (possibly coinciding) stores.
// Both only apply where writing a pixel twice with the same value is
// harmless, that is without blending.
using U32x4 = uint32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline void Store4(uint32_t* p, U32x4 v) { std::memcpy(p, &v, sizeof v); }

using I32x4 = int32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline U32x4 Load4(const uint32_t* p) {
  U32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The lanes of a 4-pixel block starting `first` pixels into a span of n that
// the span covers, as all-ones lanes.
[[gnu::always_inline]] inline U32x4 CoverMask(int32_t first, int32_t n) {
  const I32x4 lane = I32x4{0, 1, 2, 3} + first;
  return reinterpret_cast<U32x4>(lane < n);
}

// Writes v over the lanes of p[0..4) selected by mask, keeping the others.
[[gnu::always_inline]] inline void Merge4(uint32_t* p, U32x4 v, U32x4 mask) {
  Store4(p, (v & mask) | (Load4(p) & ~mask));
}

// The same eight pixels at a time: one operation each where the processor
// has 256-bit vectors (see FillTriangleSnapped), two halves elsewhere.
using U32x8 = uint32_t __attribute__((vector_size(32)));
using I32x8 = int32_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline U32x8 Splat8(uint32_t v) { return U32x8{} + v; }

[[gnu::always_inline]] inline U32x4 Low4(const U32x8& v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }

// Writes v over the first n (0..8) of the eight pixels at p, keeping the others.
[[gnu::always_inline]] inline void Merge8(uint32_t* p, const U32x8& v, int32_t n) {
  const I32x8 mask = I32x8{0, 1, 2, 3, 4, 5, 6, 7} < n;
  U32x8 old;
  std::memcpy(&old, p, sizeof old);
  const U32x8 out = mask ? v : old;  // one blend
  std::memcpy(p, &out, sizeof out);
}

// Stores and packs under lane and byte masks (processors with AVX-512VL
// and BW), for eight pixels (U32x8) or sixteen (U32x16). Each is written as
// an instruction: the file is compiled for any x86-64 and only the functions
// built for AVX-512 below may reach these. The tables are laid out for
// sixteen lanes; eight lanes read their first half.
using U32x16 = uint32_t __attribute__((vector_size(64)));
alignas(64) constexpr uint32_t kLaneIndex[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Every lane's bit; a store of eight reads the low eight.
alignas(4) constexpr uint32_t kAllLanes = 0xFFFF;
// The pixels a store of V writes, as the compiler sees them.
template <class V>
struct PixelsOf {
  uint32_t p[sizeof(V) / sizeof(uint32_t)];
};

// Writes v over the first n of the pixels at p and nothing else: one store
// under a lane mask, without reading the pixels. The mask is the lanes whose
// number is below n, so a count below zero writes nothing.
template <class V>
[[gnu::always_inline]] inline void StoreMasked(uint32_t* p, const V& v, int64_t n) {
  uint16_t lanes;
  V count;
  asm("vpbroadcastd %k[n], %[c]\n\t"
      "vpcmpgtd %[i], %[c], %[k]"
      : [k] "=Yk"(lanes), [c] "=&v"(count)
      : [n] "r"(n), [i] "v"(*reinterpret_cast<const V*>(kLaneIndex)));
  asm volatile("vmovdqu32 %[v], %[mem]%{%[k]%}"
      : [mem] "+m"(*reinterpret_cast<PixelsOf<V>*>(p))
      : [v] "v"(v), [k] "Yk"(lanes));
}

// StoreMasked at first + x with n from 0 to the lanes' count (not checked):
// the lane mask is every lane's bit with those from n up cleared (one bit
// operation on a constant in memory, so that no register holds a table's
// address through the rows), and the address is left to the store.
template <class V>
[[gnu::always_inline]] inline void StoreFirst(uint32_t* first, int64_t x, const V& v, uint64_t n) {
  uint16_t lanes;
  uint32_t t;
  asm("bzhi %k[n], %[ones], %[t]\n\t"
      "kmovw %[t], %[k]"
      : [k] "=Yk"(lanes), [t] "=&r"(t)
      : [n] "r"(n), [ones] "m"(kAllLanes));
  asm volatile("vmovdqu32 %[v], %[mem]%{%[k]%}"
      : [mem] "+m"(*reinterpret_cast<PixelsOf<V>*>(first + x))
      : [v] "v"(v), [k] "Yk"(lanes));
}

// The pixels of the 16.16 channel lanes r, g and b (blue times 256) as two
// byte shuffles under byte masks: red's byte 2 stays where it is, green's
// byte 2 moves to byte 1, blue's byte 3 to byte 0, and byte 3 is cleared.
// The same pixels as GouraudStore::Pack8. The shuffle index, per pixel of a
// 16-byte block: blue's byte 3, green's byte 2, (any), zero.
alignas(64) constexpr uint32_t kPackIndex[16] = {
    0x80000203u, 0x80000607u, 0x80000A0Bu, 0x80000E0Fu, 0x80000203u, 0x80000607u, 0x80000A0Bu, 0x80000E0Fu,
    0x80000203u, 0x80000607u, 0x80000A0Bu, 0x80000E0Fu, 0x80000203u, 0x80000607u, 0x80000A0Bu, 0x80000E0Fu};
template <class V>
[[gnu::always_inline]] inline V PackBytes(const V& r, const V& g, const V& b) {
  V out = r;
  const uint64_t green = 0xAAAAAAAAAAAAAAAAu;  // the bytes green and the cleared byte go to
  const uint64_t blue = 0x1111111111111111u;   // the bytes blue goes to
  asm("vpshufb %[i], %[g], %[o]%{%[kg]%}\n\t"
      "vpshufb %[i], %[b], %[o]%{%[kb]%}"
      : [o] "+&v"(out)
      : [g] "v"(g), [b] "v"(b), [i] "v"(*reinterpret_cast<const V*>(kPackIndex)), [kg] "Yk"(green),
        [kb] "Yk"(blue));
  return out;
}

// The byte shuffle index that moves each pixel's byte 2 to byte 1 and
// clears the others.
alignas(32) constexpr uint32_t kGreenToByte1[8] = {0x80800280u, 0x80800680u, 0x80800A80u, 0x80800E80u,
                                                   0x80800280u, 0x80800680u, 0x80800A80u, 0x80800E80u};

// The first n of the eight pixels at p written by the masked writers' rows:
// under a lane mask, or with kMerge merged with the old ones (Merge8), for
// processors with AVX2 alone, whose masked stores are slow. A merge rewrites
// the other pixels of the eight with their own values, so there the caller
// keeps every row's eight pixels from its store inside the clip (see
// FillTriangleAvx2). n <= 0 writes nothing either way.
template <bool kMerge>
[[gnu::always_inline]] inline void StoreFirstOfEight(uint32_t* p, const U32x8& v, int64_t n) {
  if constexpr (kMerge)
    Merge8(p, v, static_cast<int32_t>(n));
  else
    StoreMasked(p, v, n);
}

// The same at first + x with n from 0 to the lanes' count (eight, or
// sixteen for U32x16, which has no merge).
template <bool kMerge, class V>
[[gnu::always_inline]] inline void StoreFirstAt(uint32_t* first, int64_t x, const V& v, uint64_t n) {
  if constexpr (kMerge)
    Merge8(first + x, v, static_cast<int32_t>(n));
  else
    StoreFirst(first, x, v, n);
}

// kWide: the row cursors write their eight pixels as one 256-bit vector;
// otherwise as two 128-bit halves (the code for processors without AVX2).
// kMasked (with kWide): the rows of the masked writers (RunRowsPaired), whose
// store of eight touches only the span's pixels (StoreFirstOfEight), so the
// eight need not lie inside the clip; kMerge: with that store a merge.
template <bool kWide, bool kMasked = false, bool kMerge = false>
struct ConstantStore {
  static constexpr bool kRows = true;
  static constexpr bool kMaskedStores = kMasked;
  uint32_t* row;
  int64_t pitch;
  uint32_t pixel;
  struct Cursor {
    const ConstantStore& w;
    uint32_t* row;
    int64_t pitch;
    U32x8 eight;  // the pixel in every lane, made once per run of rows
    [[gnu::always_inline]] void Row(int64_t, int64_t x0, int64_t n, bool window) {
      if (window && n <= 8) {
        const int32_t count = static_cast<int32_t>(n);
        if constexpr (kMasked) {
          StoreFirstOfEight<kMerge>(row + x0, eight, n);
        } else if constexpr (kWide) {
          Merge8(row + x0, eight, count);
        } else {
          const U32x4 v = Low4(eight);
          Merge4(row + x0, v, CoverMask(0, count));
          Merge4(row + x0 + 4, v, CoverMask(4, count));
        }
      } else if (n > 0) {
        w.SpanAt(row, x0, x0 + n);
      }
    }
    // With masked stores: the n >= 0 pixels from the left edge's pixel,
    // first + x.
    [[gnu::always_inline]] void EdgeRow(uint32_t* first, int64_t x, int64_t n) {
      if (static_cast<uint64_t>(n) <= 8)
        StoreFirstAt<kMerge>(first, x, eight, static_cast<uint64_t>(n));
      else if (n > 0)
        w.SpanAt(first + x, 0, n);
    }
    [[gnu::always_inline]] void AdvanceMask(int64_t) { row += pitch; }
    // As AdvanceMask, stepping the left edge itself; NextWith without moving
    // the row pointer.
    template <class Edge>
    [[gnu::always_inline]] void AdvanceWith(Edge& left) {
      row += pitch;
      left.Step();
    }
    template <class Edge>
    [[gnu::always_inline]] void NextWith(Edge& left) {
      left.Step();
    }
  };
  [[gnu::always_inline]] Cursor Follow(int64_t, int64_t) const { return Cursor{*this, row, pitch, Splat8(pixel)}; }
  [[gnu::always_inline]] void Skip(int64_t rows) { row += rows * pitch; }
  [[gnu::always_inline]] void Span(int64_t x0, int64_t x1) { SpanAt(row, x0, x1); }
  [[gnu::always_inline]] void SpanAt(uint32_t* rowAt, int64_t x0, int64_t x1) const {
    uint32_t* p = rowAt + x0;
    const int64_t n = x1 - x0;
    if (n < 4) {
      p[0] = pixel;
      p[n >> 1] = pixel;
      p[n - 1] = pixel;
      return;
    }
    const U32x4 v = U32x4{} + pixel;
    for (int64_t k = 0; k + 4 < n; k += 4) Store4(p + k, v);
    Store4(p + n - 4, v);
  }
  [[gnu::always_inline]] void NextRow() { row += pitch; }
};

struct ConstantBlend {
  static constexpr bool kRows = false;
  static constexpr bool kMaskedStores = false;
  uint32_t* row;
  int64_t pitch;
  uint32_t src;
  Blender blend;
  [[gnu::always_inline]] void Span(int64_t x0, int64_t x1) {
    for (int64_t i = x0; i < x1; ++i) row[i] = BlendPixel(blend, src, row[i]);
  }
  [[gnu::always_inline]] void NextRow() { row += pitch; }
};

// One interpolated channel: value at (x, current row) = atRow + dx·x.
struct Channel16 {
  uint32_t atRow = 0, dx = 0, dy = 0;
  uint32_t At(int64_t x) const { return atRow + dx * static_cast<uint32_t>(x); }
};

// Blue is kept multiplied by 256 (still modulo 2^32): its byte then sits in
// the top eight bits, and one shift alone extracts it. Only the low 24 bits of
// a channel reach the pixel, and those survive the shift.
template <bool kWide, bool kMasked = false, bool kMerge = false>
struct GouraudStore {
  static constexpr bool kRows = true;
  static constexpr bool kMaskedStores = kMasked;
  uint32_t* row;
  int64_t pitch;
  Channel16 r, g, b;

  GouraudStore(uint32_t* firstRow, int64_t rowPitch, const Channel16& cr, const Channel16& cg, const Channel16& cb)
      : row(firstRow), pitch(rowPitch), r(cr), g(cg), b{cb.atRow << 8, cb.dx << 8, cb.dy << 8} {}

  [[gnu::always_inline]] static U32x4 Pack(U32x4 vr, U32x4 vg, U32x4 vb) {
    return (vr & 0xFF0000u) | ((vg >> 8) & 0xFF00u) | (vb >> 24);
  }
  // (Green's byte moves by one byte shuffle, which leaves the others zero;
  // written as an instruction for the reason StoreMasked gives.)
  [[gnu::always_inline]] static U32x8 Pack8(const U32x8& vr, const U32x8& vg, const U32x8& vb) {
    U32x8 green;
    asm("vpshufb %[i], %[g], %[o]"
        : [o] "=x"(green)
        : [g] "x"(vg), [i] "xm"(*reinterpret_cast<const U32x8*>(kGreenToByte1)));
    return (vr & 0xFF0000u) | green | (vb >> 24);
  }
  // The masked writers' pack of eight or sixteen lanes: with byte masks
  // where the processor has AVX-512BW (PackBytes), else as Pack8.
  template <class L>
  [[gnu::always_inline]] static L PackLanes(const L& vr, const L& vg, const L& vb) {
    if constexpr (kMerge)
      return Pack8(vr, vg, vb);
    else
      return PackBytes(vr, vg, vb);
  }

  // kSixteen: masked stores without merges, i.e. a processor with AVX-512.
  // The cursor's lanes then hold sixteen pixels, so that a span of up to
  // sixteen is one store under a lane mask, and their gains (below) are one
  // number a channel, which the lanes add as a broadcast operand.
  static constexpr bool kSixteen = kMasked && !kMerge;
  using V = std::conditional_t<kSixteen, U32x16, std::conditional_t<kWide, U32x8, U32x4>>;
  static constexpr uint32_t kLanes = sizeof(V) / sizeof(uint32_t);
  struct Lanes {
    V r, g, b;
  };

  // What the current cursor's lanes gain per row (see Cursor::step). They
  // live in the writer, apart from the cursor, so that the cursor's own
  // lanes stay in registers while the table is indexed. spanGain: what they
  // gain over one store of a long span (kLanes pixels), for the masked
  // writers (made once per cursor rather than once per long row). With
  // kSixteen both are numbers (gains below, and spanGain), so that a cursor
  // writes three numbers for each instead of three vectors.
  Lanes steps[2];
  struct Gain {
    uint32_t r, g, b;
  };
  std::conditional_t<kSixteen, Gain, Lanes> spanGain;
  // The row gains by channel, the one with the extra pixel first: a row
  // indexes them by the carry's −1 or 0 (FracEdge::StepBorrow) plus one.
  struct RowGains {
    uint32_t r[2], g[2], b[2];
  } gains;

  // Follows a left edge down the rows: the channel lanes at pixels lx .. lx +
  // 15 (kSixteen), lx .. lx + 7 (kWide) or lx .. lx + 3 of the current row
  // (lx the edge's pixel), and what they gain per row: step[0] when the edge
  // moves by its whole step, step[1] when it takes the remainder's extra
  // pixel too (dx more). dx4: four pixels' worth, for the second half of
  // eight when the lanes hold four.
  struct Cursor {
    const GouraudStore& w;
    uint32_t* row;
    int64_t pitch;
    Lanes edge, dx4;
    const Lanes* step;

    [[gnu::always_inline]] void Row(int64_t lx, int64_t x0, int64_t n, bool window) {
      if constexpr (kSixteen) {
        if (window && n <= 16) {
          StoreMasked(row + x0, PackBytes(edge.r, edge.g, edge.b), n);
        } else if (window) {
          LongSpan(row + x0, n);
        } else if (n > 0) {
          SpanAway(lx, x0, n);
        }
      } else {
        RowOfEight(lx, x0, n, window);
      }
    }
    [[gnu::always_inline]] void RowOfEight(int64_t lx, int64_t x0, int64_t n, bool window) {
      if (window && n <= 8) {
        const int32_t count = static_cast<int32_t>(n);
        uint32_t* p = row + x0;
        if constexpr (kMasked) {
          StoreFirstOfEight<kMerge>(p, PackLanes(edge.r, edge.g, edge.b), n);
        } else if constexpr (kWide) {
          Merge8(p, Pack8(edge.r, edge.g, edge.b), count);
        } else {
          Merge4(p, Pack(edge.r, edge.g, edge.b), CoverMask(0, count));
          Merge4(p + 4, Pack(edge.r + dx4.r, edge.g + dx4.g, edge.b + dx4.b), CoverMask(4, count));
        }
      } else if (kMasked && window) {
        LongSpan(row + x0, n);
      } else if (n > 0) {
        SpanAway(lx, x0, n);
      }
    }
    // The n > 0 pixels from x0 of a row whose left edge's pixel is lx, four
    // at a time from the cursor's first lanes.
    [[gnu::always_inline]] void SpanAway(int64_t lx, int64_t x0, int64_t n) {
      const uint32_t shift = static_cast<uint32_t>(x0 - lx);
      w.SpanFrom(row + x0, n, First4(edge.r) + w.r.dx * shift, First4(edge.g) + w.g.dx * shift,
                 First4(edge.b) + w.b.dx * shift);
    }
    // With masked stores: the n >= 0 pixels from the left edge's pixel,
    // first + x.
    [[gnu::always_inline]] void EdgeRow(uint32_t* first, int64_t x, int64_t n) {
      if (static_cast<uint64_t>(n) <= kLanes)
        StoreFirstAt<kMerge>(first, x, PackLanes(edge.r, edge.g, edge.b), static_cast<uint64_t>(n));
      else if (n > 0)
        LongSpan(first + x, n);
    }
    // With masked stores, the n > kLanes pixels at p: kLanes at a time, the
    // last 1 .. kLanes under a mask (or merged).
    [[gnu::always_inline]] void LongSpan(uint32_t* p, int64_t n) {
      if constexpr (kMasked) {
        V lr = edge.r, lg = edge.g, lb = edge.b;
        int64_t k = 0;
        for (; k + kLanes < n; k += kLanes) {
          const V v = PackLanes(lr, lg, lb);
          std::memcpy(p + k, &v, sizeof v);
          lr += w.spanGain.r;
          lg += w.spanGain.g;
          lb += w.spanGain.b;
        }
        StoreFirstAt<kMerge>(p, k, PackLanes(lr, lg, lb), static_cast<uint64_t>(n - k));
      } else {
        (void)p;
        (void)n;
      }
    }
    [[gnu::always_inline]] static U32x4 First4(const V& v) {
      if constexpr (kSixteen)
        return __builtin_shufflevector(v, v, 0, 1, 2, 3);
      else if constexpr (kWide)
        return Low4(v);
      else
        return v;
    }
    // Moves to the next row; carry: −1 when the left edge took its extra
    // pixel, else 0.
    [[gnu::always_inline]] void AdvanceMask(int64_t carry) {
      row += pitch;
      const Lanes& s = *reinterpret_cast<const Lanes*>(reinterpret_cast<const char*>(step) + (carry & sizeof(Lanes)));
      edge.r += s.r;
      edge.g += s.g;
      edge.b += s.b;
    }
    // As AdvanceMask, stepping the left edge itself: the edge picks the
    // lanes' step by its carry. NextWith: the same without moving the row
    // pointer.
    template <class Edge>
    [[gnu::always_inline]] void AdvanceWith(Edge& left) {
      row += pitch;
      NextWith(left);
    }
    template <class Edge>
    [[gnu::always_inline]] void NextWith(Edge& left) {
      if constexpr (kSixteen) {
        const int64_t k = left.StepBorrow() + 1;
        edge.r += w.gains.r[k];
        edge.g += w.gains.g[k];
        edge.b += w.gains.b[k];
      } else {
        const Lanes* s = left.StepPick(step, step + 1);
        edge.r += s->r;
        edge.g += s->g;
        edge.b += s->b;
      }
    }
  };

  [[gnu::always_inline]] Cursor Follow(int64_t lx, int64_t stepX) {
    const uint32_t s = static_cast<uint32_t>(stepX);
    auto rowStep = [&](uint32_t extra) {
      return Lanes{V{} + (r.dy + r.dx * (s + extra)), V{} + (g.dy + g.dx * (s + extra)),
                   V{} + (b.dy + b.dx * (s + extra))};
    };
    V lane{};
    for (uint32_t i = 0; i < kLanes; ++i) lane[i] = i;
    if constexpr (kSixteen) {
      const uint32_t gr = r.dy + r.dx * s, gg = g.dy + g.dx * s, gb = b.dy + b.dx * s;
      gains = RowGains{{gr + r.dx, gr}, {gg + g.dx, gg}, {gb + b.dx, gb}};
      spanGain = Gain{r.dx * kLanes, g.dx * kLanes, b.dx * kLanes};
    } else {
      steps[0] = rowStep(0);
      steps[1] = rowStep(1);
      if constexpr (kMasked) spanGain = Lanes{V{} + r.dx * kLanes, V{} + g.dx * kLanes, V{} + b.dx * kLanes};
    }
    return Cursor{*this,
                  row,
                  pitch,
                  {r.At(lx) + lane * r.dx, g.At(lx) + lane * g.dx, b.At(lx) + lane * b.dx},
                  {V{} + r.dx * 4, V{} + g.dx * 4, V{} + b.dx * 4},
                  steps};
  }
  [[gnu::always_inline]] void Skip(int64_t rows) {
    row += rows * pitch;
    const uint32_t k = static_cast<uint32_t>(rows);
    r.atRow += r.dy * k;
    g.atRow += g.dy * k;
    b.atRow += b.dy * k;
  }

  [[gnu::always_inline]] void Span(int64_t x0, int64_t x1) {
    const U32x4 lane{0, 1, 2, 3};
    SpanFrom(row + x0, x1 - x0, r.At(x0) + lane * r.dx, g.At(x0) + lane * g.dx, b.At(x0) + lane * b.dx);
  }
  // n > 0 pixels at p whose first four take the lanes lr, lg, lb.
  [[gnu::always_inline]] void SpanFrom(uint32_t* p, int64_t n, U32x4 lr, U32x4 lg, U32x4 lb) const {
    const U32x4 first = Pack(lr, lg, lb);
    if (n < 4) {
      uint32_t lanes[4];
      std::memcpy(lanes, &first, sizeof lanes);
      p[0] = lanes[0];
      p[n >> 1] = lanes[n >> 1];
      p[n - 1] = lanes[n - 1];
      return;
    }
    Store4(p, first);
    const uint32_t sr = r.dx * 4, sg = g.dx * 4, sb = b.dx * 4;
    int64_t k = 4;
    lr += sr;
    lg += sg;
    lb += sb;
    for (; k + 4 < n; k += 4) {
      Store4(p + k, Pack(lr, lg, lb));
      lr += sr;
      lg += sg;
      lb += sb;
    }
    const uint32_t back = static_cast<uint32_t>(k + 4 - n);  // 0..3 pixels
    Store4(p + n - 4, Pack(lr - back * r.dx, lg - back * g.dx, lb - back * b.dx));
  }
  [[gnu::always_inline]] void NextRow() {
    row += pitch;
    r.atRow += r.dy;
    g.atRow += g.dy;
    b.atRow += b.dy;
  }
};

struct GouraudBlend {
  static constexpr bool kRows = false;
  static constexpr bool kMaskedStores = false;
  uint32_t* row;
  int64_t pitch;
  Channel16 ch[4];  // r, g, b, a
  Blender blend;
  [[gnu::always_inline]] void Span(int64_t x0, int64_t x1) {
    uint32_t v[4];
    for (int k = 0; k < 4; ++k) v[k] = ch[k].At(x0);
    for (int64_t i = x0; i < x1; ++i) {
      const uint32_t src = ((v[3] >> 16) & 0xFFu) << 24 | ((v[0] >> 16) & 0xFFu) << 16 | ((v[1] >> 16) & 0xFFu) << 8 |
                           ((v[2] >> 16) & 0xFFu);
      row[i] = BlendPixel(blend, src, row[i]);
      for (int k = 0; k < 4; ++k) v[k] += ch[k].dx;
    }
  }
  [[gnu::always_inline]] void NextRow() {
    row += pitch;
    for (auto& c : ch) c.atRow += c.dy;
  }
};

// Beyond this gradient (16.16 per pixel, i.e. 16384 levels per pixel) the
// triangle is a needle whose colour is taken as the mean of its vertices.
constexpr double kMaxGradient = 1073741824.0;  // 2^30

}  // namespace

ClipBox ClipToTarget(const Target& target, const Rect& r) {
  ClipBox c;
  if (target.pixels == nullptr || target.width <= 0 || target.height <= 0) return c;
  const int64_t w = std::min<int64_t>(target.width, kMaxClipCoord);
  const int64_t h = std::min<int64_t>(target.height, kMaxClipCoord);
  c.x0 = static_cast<int>(std::clamp<int64_t>(r.x, 0, w));
  c.y0 = static_cast<int>(std::clamp<int64_t>(r.y, 0, h));
  c.x1 = static_cast<int>(std::clamp<int64_t>(int64_t{r.x} + std::max(r.w, 0), 0, w));
  c.y1 = static_cast<int>(std::clamp<int64_t>(int64_t{r.y} + std::max(r.h, 0), 0, h));
  return c;
}

Blender ResolveBlend(const BlendState& blend) {
  auto factor = [](D3DBLEND f, bool isSource) {
    switch (f) {
      case D3DBLEND_ZERO: return Factor::Zero;
      case D3DBLEND_ONE: return Factor::One;
      case D3DBLEND_SRCCOLOR: return Factor::SrcColor;
      case D3DBLEND_INVSRCCOLOR: return Factor::InvSrcColor;
      case D3DBLEND_SRCALPHA: return Factor::SrcAlpha;
      case D3DBLEND_INVSRCALPHA: return Factor::InvSrcAlpha;
      case D3DBLEND_DESTALPHA: return Factor::One;     // destination alpha reads as 1
      case D3DBLEND_INVDESTALPHA: return Factor::Zero;
      case D3DBLEND_DESTCOLOR: return Factor::DstColor;
      case D3DBLEND_INVDESTCOLOR: return Factor::InvDstColor;
      case D3DBLEND_SRCALPHASAT: return Factor::Zero;  // min(As, 1 − Ad) with Ad = 1
      case D3DBLEND_BOTHSRCALPHA: return isSource ? Factor::SrcAlpha : Factor::InvSrcAlpha;
      case D3DBLEND_BOTHINVSRCALPHA: return isSource ? Factor::InvSrcAlpha : Factor::SrcAlpha;
    }
    return isSource ? Factor::One : Factor::Zero;  // unknown values act as the defaults
  };
  Blender b;
  if (!blend.enable) return b;
  b.src = factor(blend.src, true);
  b.dst = factor(blend.dest, false);
  if (blend.src == D3DBLEND_BOTHSRCALPHA || blend.src == D3DBLEND_BOTHINVSRCALPHA) b.dst = factor(blend.src, false);
  b.enable = !(b.src == Factor::One && b.dst == Factor::Zero);
  return b;
}

uint32_t BlendPixel(const Blender& b, uint32_t src, uint32_t dst) {
  const uint32_t sa = src >> 24;
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const int shift = kShifts[i];
    const uint32_t s = Channel(src, shift);
    const uint32_t d = Channel(dst, shift);
    const uint32_t sum = s * FactorValue(b.src, s, sa, d) + d * FactorValue(b.dst, s, sa, d);
    out |= std::min<uint32_t>((sum + 127) / 255, 255) << shift;  // round to nearest
  }
  return out;
}

namespace {

// What the set-up of one triangle hands to the row walkers: its vertices in
// clockwise order, its rows within the clip, and how its pixels are written.
struct TriangleSetup {
  const SnappedVertex* v[3];
  int64_t rowStart, rowEnd;
  int64_t colEnd;  // one past the last column within the clip (SetUpTriangle only)
  bool clampX;  // the triangle reaches past the clip's left or right side
  bool constant;
  uint32_t constantColour;
  WriteKind kind;
  Blender blend;
  Channel16 channels[4];  // r, g, b (and a when blending); at row rowStart
};

// Sets up the triangle a, b, c; false when it draws nothing.
[[gnu::always_inline]] inline bool SetUpTriangle(const ClipBox& clip, const SnappedVertex& a, const SnappedVertex& b,
                                                 const SnappedVertex& c, bool flat, const Blender& blendIn,
                                                 TriangleSetup& s) {
  if (clip.Empty()) return false;
  int64_t area = Cross(a, b, c);
  if (area == 0) return false;
  const SnappedVertex** v = s.v;
  v[0] = &a;
  v[1] = &b;
  v[2] = &c;
  if (area < 0) {
    std::swap(v[1], v[2]);
    area = -area;
  }

  const int32_t minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
  const int32_t minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
  const int64_t rowStart = std::max<int64_t>(CeilPixel(minY), clip.y0);
  const int64_t rowEnd = std::min<int64_t>(CeilPixel(maxY), clip.y1);
  const int64_t colStart = std::max<int64_t>(CeilPixel(minX), clip.x0);
  const int64_t colEnd = std::min<int64_t>(CeilPixel(maxX), clip.x1);
  if (rowStart >= rowEnd || colStart >= colEnd) return false;
  s.rowStart = rowStart;
  s.rowEnd = rowEnd;
  s.colEnd = colEnd;
  s.clampX = CeilPixel(minX) < clip.x0 || CeilPixel(maxX) > clip.x1;

  Blender blend = blendIn;
  // Constant colour: flat shading or three equal colours.
  const uint32_t colourMask = blend.enable ? 0xFFFFFFFFu : 0x00FFFFFFu;
  bool constant = flat || (((a.color ^ b.color) & colourMask) == 0 && ((a.color ^ c.color) & colourMask) == 0);

  // Alpha is known for the whole triangle when the colour is constant or the
  // three alphas agree (the interpolated alpha is then exactly that value).
  const bool alphaKnown = constant || (((a.color ^ b.color) >> 24) == 0 && ((a.color ^ c.color) >> 24) == 0);
  WriteKind kind = Classify(blend, alphaKnown, a.color >> 24);
  if (kind == WriteKind::Nothing) return false;

  // Gradients of each channel, unless constant: per pixel in 16.16, and the
  // value at pixel (0, rowStart) derived from an anchor at the corner of the
  // clipped bounding box. The rounded steps drift by at most half a unit per
  // pixel away from the anchor, which keeps the error under half a colour
  // level on any target up to 32768 pixels across (past that only the
  // rounding suffers; the masks keep every value a byte).
  Channel16* const channels = s.channels;
  uint32_t constantColour = a.color;
  if (!constant) {
    const int channelCount = kind == WriteKind::Blend ? 4 : 3;
    const int64_t iref = colStart;
    const int64_t dx1 = int64_t{v[1]->x} - v[0]->x, dy1 = int64_t{v[1]->y} - v[0]->y;
    const int64_t dx2 = int64_t{v[2]->x} - v[0]->x, dy2 = int64_t{v[2]->y} - v[0]->y;
    const double refX = static_cast<double>(iref * kSubpixelOne - v[0]->x);
    const double refY = static_cast<double>(rowStart * kSubpixelOne - v[0]->y);
    const double scale = 65536.0 / static_cast<double>(area);
    for (int ch = 0; ch < channelCount; ++ch) {
      const int shift = kShifts[ch];
      const int64_t c0 = Channel(v[0]->color, shift);
      const int64_t dc1 = int64_t(Channel(v[1]->color, shift)) - c0;
      const int64_t dc2 = int64_t(Channel(v[2]->color, shift)) - c0;
      // d(colour)/d(subpixel) in 16.16.
      const double gx = static_cast<double>(dc1 * dy2 - dc2 * dy1) * scale;
      const double gy = static_cast<double>(dc2 * dx1 - dc1 * dx2) * scale;
      const double gxPixel = gx * kSubpixelOne, gyPixel = gy * kSubpixelOne;
      if (!(std::fabs(gxPixel) <= kMaxGradient && std::fabs(gyPixel) <= kMaxGradient)) {
        constant = true;  // a needle: take the mean colour
        uint32_t mean = 0;
        for (int k = 0; k < 4; ++k) {
          const uint32_t sum = Channel(a.color, kShifts[k]) + Channel(b.color, kShifts[k]) + Channel(c.color, kShifts[k]);
          mean |= ((sum + 1) / 3) << kShifts[k];
        }
        constantColour = mean;
        break;
      }
      const int64_t dx = FloorToInt(gxPixel + 0.5);
      const int64_t anchor = FloorToInt(static_cast<double>(c0) * 65536.0 + 32768.0 + gx * refX + gy * refY);
      // One whole store: the writers read the three values back together.
      channels[ch] = Channel16{static_cast<uint32_t>(anchor - dx * iref),  // modulo 2^32
                               static_cast<uint32_t>(dx), static_cast<uint32_t>(FloorToInt(gyPixel + 0.5))};
    }
  }

  if (constant && !alphaKnown) {  // a needle with varying alpha: its mean alpha decides
    blend = blendIn;
    kind = Classify(blend, true, constantColour >> 24);
    if (kind == WriteKind::Nothing) return false;
  }

  s.constant = constant;
  s.constantColour = constantColour;
  s.kind = kind;
  s.blend = blend;
  return true;
}

// Writes a set-up triangle between its prepared edges.
template <bool kWide, bool kMasked, bool kMerge = false>
[[gnu::always_inline]] inline void FillSetUp(const Target& target, const ClipBox& clip, const TriangleSetup& s,
                                             const TriangleEdges& edges) {
  const int64_t rowStart = s.rowStart, rowEnd = s.rowEnd;
  const WriteKind kind = s.kind;
  const Channel16* const channels = s.channels;
  uint32_t* const firstRow = target.pixels + rowStart * target.pitch;
  const int64_t pitch = target.pitch;
  auto walk = [&](auto& writer) __attribute__((always_inline)) {
    if (s.clampX)
      WalkTriangle<true>(clip, edges, rowStart, rowEnd, writer);
    else
      WalkTriangle<false>(clip, edges, rowStart, rowEnd, writer);
  };
  if (s.constant) {
    if (kind == WriteKind::Store) {
      ConstantStore<kWide, kMasked, kMerge> w{firstRow, pitch, ToPixel(s.constantColour)};
      walk(w);
    } else {
      ConstantBlend w{firstRow, pitch, s.constantColour, s.blend};
      walk(w);
    }
  } else if (kind == WriteKind::Store) {
    GouraudStore<kWide, kMasked, kMerge> w(firstRow, pitch, channels[0], channels[1], channels[2]);
    walk(w);
  } else {
    GouraudBlend w{firstRow, pitch, {channels[0], channels[1], channels[2], channels[3]}, s.blend};
    walk(w);
  }
}

// FillSetUp for edges as PrepareEdges leaves them: the masked writers' rows
// first take the edges' fractions.
template <bool kWide, bool kMasked, bool kMerge = false>
[[gnu::always_inline]] inline void FillPrepared(const Target& target, const ClipBox& clip, const TriangleSetup& s,
                                                TriangleEdges& edges) {
  if constexpr (kMasked) {
    SetFractions(edges.longEdge);
    SetFractions(edges.upper);
    SetFractions(edges.lower);
  }
  FillSetUp<kWide, kMasked, kMerge>(target, clip, s, edges);
}

template <bool kWide, bool kMasked>
[[gnu::always_inline]] inline void FillTriangleWith(const Target& target, const ClipBox& clip, const SnappedVertex& a,
                                                    const SnappedVertex& b, const SnappedVertex& c, bool flat,
                                                    const Blender& blendIn) {
  TriangleSetup s;
  if (!SetUpTriangle(clip, a, b, c, flat, blendIn, s)) return;
  TriangleEdges edges;
  PrepareEdges(s.v, s.rowStart, s.rowEnd, edges);
  FillPrepared<kWide, kMasked>(target, clip, s, edges);
}

// The triangle fill compiled three times: for processors with AVX-512VL, BW
// and DQ, where the Gouraud row writers put up to sixteen pixels down as one
// store under a lane mask (constant colours eight); for processors with
// 256-bit integer vectors, where they merge eight pixels in one operation;
// and for any x86-64, where each operation is done in two halves. All give
// the same pixels.
__attribute__((target("avx2,bmi,bmi2,avx512f,avx512vl,avx512bw"))) void FillTriangleAvx512(const Target& target, const ClipBox& clip,
                                                                        const SnappedVertex& a, const SnappedVertex& b,
                                                                        const SnappedVertex& c, bool flat,
                                                                        const Blender& blend) {
  FillTriangleWith<true, true>(target, clip, a, b, c, flat, blend);
}

// With AVX2 alone, a stored triangle whose every row leaves eight pixels
// from its left end inside the clip (the last column it reaches there is at
// least eight short of the clip's right side) takes the masked writers' rows
// with merges for their stores: their edges step as binary fractions, which
// is fewer operations a row. Every store of a row starts at or right of the
// clip's left side and at or before that last column (see
// StoreFirstOfEight), so the merges stay inside the clip, as every other
// writer does. The others keep the eight-pixel merges of RunRows.
__attribute__((target("avx2"))) void FillTriangleAvx2(const Target& target, const ClipBox& clip,
                                                      const SnappedVertex& a, const SnappedVertex& b,
                                                      const SnappedVertex& c, bool flat, const Blender& blend) {
  TriangleSetup s;
  if (!SetUpTriangle(clip, a, b, c, flat, blend, s)) return;
  TriangleEdges edges;
  PrepareEdges(s.v, s.rowStart, s.rowEnd, edges);
  if (s.kind == WriteKind::Store && s.colEnd + 8 <= clip.x1)
    FillPrepared<true, true, true>(target, clip, s, edges);
  else
    FillPrepared<true, false>(target, clip, s, edges);
}

void FillTrianglePortable(const Target& target, const ClipBox& clip, const SnappedVertex& a, const SnappedVertex& b,
                          const SnappedVertex& c, bool flat, const Blender& blend) {
  FillTriangleWith<false, false>(target, clip, a, b, c, flat, blend);
}

// ---- set-up of eight triangles at once ---------------------------------------
//
// For triangles written as plain stores (blending off, or a blend that their
// known alpha turns into a store), the set-up above runs for eight triangles
// side by side in the lanes of 512-bit vectors: each lane does the operations
// of SetUpTriangle and PrepareEdges in the same order, in the same types
// (int64 and double, without fused multiply-adds), so the numbers are the
// same. The divisions of the edge walks are the exception: a lane multiplies
// by the divisor's rounded inverse in double precision and then corrects the
// quotient to the exact floor (FloorDivInverse, whose one fused multiply-add
// is exact), which needs numerators below 2^53. That holds for vertices within ±2^24 (±65536
// pixels); a triangle with a vertex further out, a needle (whose colour is a
// mean) and a blended triangle are set up by SetUpTriangle instead. The edges'
// binary fractions are rounded rather than exact (FractionLanes), which the
// walk allows for up to 2^15 rows; a taller triangle goes SetUpTriangle's way
// too.

#define VANTREL_AVX512 "avx2,bmi,bmi2,avx512f,avx512vl,avx512dq,avx512bw"

using I64x8 = __m512i;
using F64x8 = __m512d;

// The set-up of the lanes, laid out for scalar reads.
struct LaneSetUp {
  static constexpr int kLanes = TriangleBatch::kSize;
  alignas(64) int64_t rowStart[kLanes], rowMid[kLanes], rowEnd[kLanes];
  // long, upper, lower × x, stepX, frac, fracStep: what the masked writers'
  // rows read (FracEdge); then rem, den, stepRem: what the other writers'
  // rows read besides (RowEdge), which only the 256-bit lanes hand over.
  alignas(64) int64_t edge[3][7][kLanes];
  alignas(32) uint32_t channel[3][3][kLanes];  // r, g, b × atRow, dx, dy
  unsigned drawn = 0;  // lanes set up here that draw something
  unsigned slow = 0;   // lanes left to SetUpTriangle
  unsigned exact = 0;  // lanes of drawn whose rows keep the exact remainders
  unsigned clampX = 0, constant = 0, longIsLeft = 0;

  void Lane(int i, const TriangleBatch& batch, const Blender& blend, TriangleSetup& s, TriangleEdges& e) const {
    s.rowStart = rowStart[i];
    s.rowEnd = rowEnd[i];
    s.clampX = (clampX >> i) & 1;
    s.constant = (constant >> i) & 1;
    s.constantColour = batch.color[0][i];
    s.kind = WriteKind::Store;
    s.blend = blend;
    for (int ch = 0; ch < 3; ++ch) s.channels[ch] = Channel16{channel[ch][0][i], channel[ch][1][i], channel[ch][2][i]};
    e.rowMid = rowMid[i];
    e.longIsLeft = (longIsLeft >> i) & 1;
    EdgeWalk* const walks[3] = {&e.longEdge, &e.upper, &e.lower};
    for (int k = 0; k < 3; ++k) {
      walks[k]->x = edge[k][0][i];
      walks[k]->stepX = edge[k][1][i];
      walks[k]->frac = static_cast<uint64_t>(edge[k][2][i]);
      walks[k]->fracStep = static_cast<uint64_t>(edge[k][3][i]);
    }
    if ((exact >> i) & 1) {
      for (int k = 0; k < 3; ++k) {
        walks[k]->rem = edge[k][4][i];
        walks[k]->den = edge[k][5][i];
        walks[k]->stepRem = edge[k][6][i];
      }
    }
  }
};

__attribute__((target(VANTREL_AVX512), always_inline)) inline I64x8 Splat64(int64_t v) { return _mm512_set1_epi64(v); }

__attribute__((target(VANTREL_AVX512), always_inline)) inline I64x8 LoadLanes(const int32_t* p) {
  return _mm512_cvtepi32_epi64(_mm256_load_si256(reinterpret_cast<const __m256i*>(p)));
}

__attribute__((target(VANTREL_AVX512), always_inline)) inline I64x8 LoadLanes(const uint32_t* p) {
  return _mm512_cvtepu32_epi64(_mm256_load_si256(reinterpret_cast<const __m256i*>(p)));
}

// FloorToInt, per lane.
__attribute__((target(VANTREL_AVX512), always_inline)) inline I64x8 FloorLanes(F64x8 x) {
  const I64x8 t = _mm512_cvttpd_epi64(x);
  const __mmask8 above = _mm512_cmp_pd_mask(_mm512_cvtepi64_pd(t), x, _CMP_GT_OQ);
  return _mm512_mask_sub_epi64(t, above, t, Splat64(1));
}

// A divisor in double precision with its rounded inverse, so that the lanes
// divide by it with a multiplication. d is a whole number, 0 < d < 2^53.
struct DivisorLanes {
  F64x8 d, inverse;
};

// floor(n/d) for whole n, |n| < 2^53, per lane, as a whole double; rest gets
// n − floor(n/d)·d. The product with the inverse is within one of the
// quotient, so its floor is corrected by one either way; the rest is exact
// (one rounding of a whole number below 2^53).
__attribute__((target(VANTREL_AVX512), always_inline)) inline F64x8 FloorDivInverse(F64x8 n, const DivisorLanes& d,
                                                                                    F64x8& rest) {
  const F64x8 one = _mm512_set1_pd(1.0);
  F64x8 q = _mm512_roundscale_pd(_mm512_mul_pd(n, d.inverse), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  rest = _mm512_fnmadd_pd(q, d.d, n);
  const __mmask8 under = _mm512_cmp_pd_mask(rest, _mm512_setzero_pd(), _CMP_LT_OQ);
  q = _mm512_mask_sub_pd(q, under, q, one);
  rest = _mm512_mask_add_pd(rest, under, rest, d.d);
  const __mmask8 over = _mm512_cmp_pd_mask(rest, d.d, _CMP_GE_OQ);
  q = _mm512_mask_add_pd(q, over, q, one);
  rest = _mm512_mask_sub_pd(rest, over, rest, d.d);
  return q;
}

__attribute__((target(VANTREL_AVX512), always_inline)) inline I64x8 WholeLanes(F64x8 v) {
  return _mm512_cvtpd_epi64(v);
}

__attribute__((target(VANTREL_AVX512), always_inline)) inline F64x8 DoubleLanes(I64x8 v) {
  return _mm512_cvtepi64_pd(v);
}

// FloorDiv for |n| < 2^53, per lane.
__attribute__((target(VANTREL_AVX512), always_inline)) inline I64x8 FloorDivLanes(I64x8 n, const DivisorLanes& d) {
  F64x8 rest;
  return WholeLanes(FloorDivInverse(DoubleLanes(n), d, rest));
}

// C++'s division, toward zero, for |n| < 2^53, per lane.
__attribute__((target(VANTREL_AVX512), always_inline)) inline I64x8 TruncDivLanes(I64x8 n, const DivisorLanes& d) {
  const __mmask8 negative = _mm512_cmplt_epi64_mask(n, Splat64(0));
  const I64x8 q = FloorDivLanes(_mm512_abs_epi64(n), d);
  return _mm512_mask_sub_epi64(q, negative, Splat64(0), q);
}

// Swaps the lanes k of (ax, ay, ai) and (bx, by, bi).
__attribute__((target(VANTREL_AVX512), always_inline)) inline void SwapLanesIf(__mmask8 k, I64x8& ax, I64x8& ay,
                                                                           I64x8& ai, I64x8& bx, I64x8& by,
                                                                           I64x8& bi) {
  const I64x8 sx = ax, sy = ay, si = ai;
  ax = _mm512_mask_blend_epi64(k, ax, bx);
  ay = _mm512_mask_blend_epi64(k, ay, by);
  ai = _mm512_mask_blend_epi64(k, ai, bi);
  bx = _mm512_mask_blend_epi64(k, bx, sx);
  by = _mm512_mask_blend_epi64(k, by, sy);
  bi = _mm512_mask_blend_epi64(k, bi, si);
}

// CeilPixel, per lane.
__attribute__((target(VANTREL_AVX512), always_inline)) inline I64x8 CeilPixelLanes(I64x8 v) {
  return _mm512_srai_epi64(_mm512_add_epi64(v, Splat64(kSubpixelOne - 1)), kSubpixelBits);
}

// 2^64·n/d for whole n with 0 <= n < d < 2^53, from d's rounded inverse,
// taken low by 2^14 (and at least 0). The inverse and the product are each
// rounded once (relative error under 2^-52, so under 2^12 here), the
// subtraction once more (2^10), so the result is low by 0 .. 2^14 + 2^13: the
// error FracEdge allows for rows < 2^15 and ey <= 2^25, since
// (2^15 + 2^15·rows) < 2^56 / ey. A zero numerator gives exactly 0.
__attribute__((target(VANTREL_AVX512), always_inline)) inline I64x8 FractionLanes(F64x8 n, F64x8 inverse) {
  const F64x8 scaled = _mm512_mul_pd(_mm512_mul_pd(n, inverse), _mm512_set1_pd(18446744073709551616.0));
  return _mm512_cvttpd_epu64(_mm512_max_pd(_mm512_sub_pd(scaled, _mm512_set1_pd(16384.0)), _mm512_setzero_pd()));
}

// EdgeWalk::Init and SetFractions, per lane, into out[x, stepX, frac,
// fracStep][lane].
__attribute__((target(VANTREL_AVX512), always_inline)) inline void InitEdgeLanes(I64x8 ux, I64x8 uy, I64x8 lx,
                                                                             I64x8 ly, I64x8 row,
                                                                             int64_t (*out)[8]) {
  const I64x8 ey = _mm512_sub_epi64(ly, uy);
  const I64x8 ex = _mm512_sub_epi64(lx, ux);
  const I64x8 den = _mm512_slli_epi64(ey, kSubpixelBits);
  const I64x8 toRow = _mm512_sub_epi64(_mm512_slli_epi64(row, kSubpixelBits), uy);
  const I64x8 num = _mm512_sub_epi64(
      _mm512_add_epi64(_mm512_add_epi64(_mm512_mullo_epi64(ux, ey), _mm512_mullo_epi64(ex, toRow)), den), Splat64(1));
  // Divisions by ey and den = ey·256, whose inverses differ by an exact power
  // of two (an edge without rows divides by zero here and is not used).
  const F64x8 eyD = DoubleLanes(ey);
  const DivisorLanes byEy{eyD, _mm512_div_pd(_mm512_set1_pd(1.0), eyD)};
  const DivisorLanes byDen{_mm512_mul_pd(eyD, _mm512_set1_pd(kSubpixelOne)),
                           _mm512_mul_pd(byEy.inverse, _mm512_set1_pd(1.0 / kSubpixelOne))};
  F64x8 rest, restWhole;
  const I64x8 x = WholeLanes(FloorDivInverse(DoubleLanes(num), byDen, rest));
  const I64x8 whole = WholeLanes(FloorDivInverse(DoubleLanes(ex), byEy, restWhole));
  _mm512_store_si512(out[0], x);
  _mm512_store_si512(out[1], _mm512_add_epi64(whole, Splat64(1)));
  // X_0 lies (rest + 1) / den above the whole number below it; on it when
  // that is 1, and frac is then all ones. The step's fraction is restWhole / ey.
  const F64x8 above = _mm512_add_pd(rest, _mm512_set1_pd(1.0));
  const __mmask8 whole0 = _mm512_cmp_pd_mask(above, byDen.d, _CMP_EQ_OQ);
  const I64x8 frac = _mm512_sub_epi64(FractionLanes(above, byDen.inverse), Splat64(1));
  _mm512_store_si512(out[2], _mm512_mask_blend_epi64(whole0, frac, Splat64(-1)));
  _mm512_store_si512(out[3], FractionLanes(restWhole, byEy.inverse));
}

// Which of the lanes first .. first + n − 1 whose alpha is known (bit i of
// alphaKnown for lane first + i) come down to a plain store and which to a
// real blend, as Classify decides for their alpha; the others draw nothing.
// Triangles mostly share one alpha: its kind is kept for the next lane.
void ClassifyLanes(const TriangleBatch& t, int first, int n, unsigned alphaKnown, const Blender& blend,
                   unsigned& stored, unsigned& blended) {
  stored = blended = 0;
  uint32_t lastAlpha = 0x100;
  WriteKind kind = WriteKind::Nothing;
  for (int i = 0; i < n; ++i) {
    if (!((alphaKnown >> i) & 1)) continue;
    const uint32_t alpha = t.color[0][first + i] >> 24;
    if (alpha != lastAlpha) {
      Blender b = blend;
      kind = Classify(b, true, alpha);
      lastAlpha = alpha;
    }
    if (kind == WriteKind::Store) stored |= 1u << i;
    if (kind == WriteKind::Blend) blended |= 1u << i;
  }
}

// The set-up of every triangle of the batch (clip not empty).
__attribute__((target(VANTREL_AVX512))) void SetUpLanes(const ClipBox& clip, const TriangleBatch& t, bool flat,
                                                        const Blender& blend, LaneSetUp& o) {
  const __mmask8 present = static_cast<__mmask8>((1u << t.count) - 1);
  I64x8 x0 = LoadLanes(t.x[0]), y0 = LoadLanes(t.y[0]);
  I64x8 x1 = LoadLanes(t.x[1]), y1 = LoadLanes(t.y[1]);
  I64x8 x2 = LoadLanes(t.x[2]), y2 = LoadLanes(t.y[2]);
  const I64x8 c0 = LoadLanes(t.color[0]);
  I64x8 c1 = LoadLanes(t.color[1]), c2 = LoadLanes(t.color[2]);

  // Vertices beyond ±2^24 go the scalar way.
  const I64x8 limit = Splat64(int64_t{1} << 24);
  I64x8 largest = _mm512_max_epi64(_mm512_abs_epi64(x0), _mm512_abs_epi64(y0));
  largest = _mm512_max_epi64(largest, _mm512_max_epi64(_mm512_abs_epi64(x1), _mm512_abs_epi64(y1)));
  largest = _mm512_max_epi64(largest, _mm512_max_epi64(_mm512_abs_epi64(x2), _mm512_abs_epi64(y2)));
  const __mmask8 far = _mm512_mask_cmpge_epi64_mask(present, largest, limit);

  // Area and winding: a counter-clockwise triangle swaps its last two.
  I64x8 area = _mm512_sub_epi64(_mm512_mullo_epi64(_mm512_sub_epi64(x1, x0), _mm512_sub_epi64(y2, y0)),
                                _mm512_mullo_epi64(_mm512_sub_epi64(y1, y0), _mm512_sub_epi64(x2, x0)));
  SwapLanesIf(_mm512_cmplt_epi64_mask(area, Splat64(0)), x1, y1, c1, x2, y2, c2);
  area = _mm512_abs_epi64(area);

  const I64x8 minY = _mm512_min_epi64(_mm512_min_epi64(y0, y1), y2);
  const I64x8 maxY = _mm512_max_epi64(_mm512_max_epi64(y0, y1), y2);
  const I64x8 minX = _mm512_min_epi64(_mm512_min_epi64(x0, x1), x2);
  const I64x8 maxX = _mm512_max_epi64(_mm512_max_epi64(x0, x1), x2);
  const I64x8 cx0 = Splat64(clip.x0), cx1 = Splat64(clip.x1);
  const I64x8 rowStart = _mm512_max_epi64(CeilPixelLanes(minY), Splat64(clip.y0));
  const I64x8 rowEnd = _mm512_min_epi64(CeilPixelLanes(maxY), Splat64(clip.y1));
  const I64x8 colStart = _mm512_max_epi64(CeilPixelLanes(minX), cx0);
  const I64x8 colEnd = _mm512_min_epi64(CeilPixelLanes(maxX), cx1);
  // Rows of 2^15 and more need the exact fractions of SetFractions.
  const __mmask8 tall = _mm512_mask_cmpge_epi64_mask(present, _mm512_sub_epi64(rowEnd, rowStart), Splat64(1 << 15));

  // Constant colour: flat shading or three equal colours (alpha aside
  // unless blending).
  const I64x8 colourMask = Splat64(blend.enable ? 0xFFFFFFFF : 0x00FFFFFF);
  __mmask8 constant = _mm512_testn_epi64_mask(_mm512_xor_si512(c0, c1), colourMask) &
                      _mm512_testn_epi64_mask(_mm512_xor_si512(c0, c2), colourMask);
  if (flat) constant = 0xFF;
  o.constant = constant;

  // How the pixels are written. With blending on, a triangle whose alpha is
  // known (constant, or three equal alphas) may still come down to a plain
  // store, as Classify decides for its alpha; any other goes the scalar way.
  unsigned stored = present, blended = 0;
  if (blend.enable) {
    const I64x8 alpha = Splat64(0xFF000000);
    const __mmask8 alphaKnown = constant | (_mm512_testn_epi64_mask(_mm512_xor_si512(c0, c1), alpha) &
                                            _mm512_testn_epi64_mask(_mm512_xor_si512(c0, c2), alpha));
    ClassifyLanes(t, 0, t.count, alphaKnown, blend, stored, blended);
    blended |= present & ~alphaKnown;
  }

  __mmask8 drawn = _mm512_mask_cmpneq_epi64_mask(static_cast<__mmask8>(stored & ~far & ~tall), area, Splat64(0));
  drawn = _mm512_mask_cmplt_epi64_mask(drawn, rowStart, rowEnd);
  drawn = _mm512_mask_cmplt_epi64_mask(drawn, colStart, colEnd);
  o.clampX = _mm512_cmplt_epi64_mask(CeilPixelLanes(minX), cx0) | _mm512_cmpgt_epi64_mask(CeilPixelLanes(maxX), cx1);

  // Gradients, as SetUpTriangle computes them.
  __mmask8 needle = 0;
  if (static_cast<__mmask8>(drawn & ~constant) != 0) {
    const I64x8 dx1 = _mm512_sub_epi64(x1, x0), dy1 = _mm512_sub_epi64(y1, y0);
    const I64x8 dx2 = _mm512_sub_epi64(x2, x0), dy2 = _mm512_sub_epi64(y2, y0);
    const F64x8 refX = _mm512_cvtepi64_pd(_mm512_sub_epi64(_mm512_slli_epi64(colStart, kSubpixelBits), x0));
    const F64x8 refY = _mm512_cvtepi64_pd(_mm512_sub_epi64(_mm512_slli_epi64(rowStart, kSubpixelBits), y0));
    const F64x8 scale = _mm512_div_pd(_mm512_set1_pd(65536.0), _mm512_cvtepi64_pd(area));
    const F64x8 subpixel = _mm512_set1_pd(kSubpixelOne), half = _mm512_set1_pd(0.5);
    const F64x8 maxGradient = _mm512_set1_pd(kMaxGradient);
    const I64x8 byte = Splat64(0xFF);
    for (int ch = 0; ch < 3; ++ch) {
      const I64x8 shift = Splat64(kShifts[ch]);
      const I64x8 v0 = _mm512_and_si512(_mm512_srlv_epi64(c0, shift), byte);
      const I64x8 dc1 = _mm512_sub_epi64(_mm512_and_si512(_mm512_srlv_epi64(c1, shift), byte), v0);
      const I64x8 dc2 = _mm512_sub_epi64(_mm512_and_si512(_mm512_srlv_epi64(c2, shift), byte), v0);
      const F64x8 gx = _mm512_mul_pd(
          _mm512_cvtepi64_pd(_mm512_sub_epi64(_mm512_mullo_epi64(dc1, dy2), _mm512_mullo_epi64(dc2, dy1))), scale);
      const F64x8 gy = _mm512_mul_pd(
          _mm512_cvtepi64_pd(_mm512_sub_epi64(_mm512_mullo_epi64(dc2, dx1), _mm512_mullo_epi64(dc1, dx2))), scale);
      const F64x8 gxPixel = _mm512_mul_pd(gx, subpixel), gyPixel = _mm512_mul_pd(gy, subpixel);
      needle |= static_cast<__mmask8>(~(_mm512_cmp_pd_mask(_mm512_abs_pd(gxPixel), maxGradient, _CMP_LE_OQ) &
                                        _mm512_cmp_pd_mask(_mm512_abs_pd(gyPixel), maxGradient, _CMP_LE_OQ)));
      const I64x8 dx = FloorLanes(_mm512_add_pd(gxPixel, half));
      const F64x8 start = _mm512_add_pd(
          _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi64_pd(v0), _mm512_set1_pd(65536.0)),
                                      _mm512_set1_pd(32768.0)),
                        _mm512_mul_pd(gx, refX)),
          _mm512_mul_pd(gy, refY));
      const I64x8 atRow = _mm512_sub_epi64(FloorLanes(start), _mm512_mullo_epi64(dx, colStart));
      _mm256_store_si256(reinterpret_cast<__m256i*>(o.channel[ch][0]), _mm512_cvtepi64_epi32(atRow));
      _mm256_store_si256(reinterpret_cast<__m256i*>(o.channel[ch][1]), _mm512_cvtepi64_epi32(dx));
      _mm256_store_si256(reinterpret_cast<__m256i*>(o.channel[ch][2]),
                         _mm512_cvtepi64_epi32(FloorLanes(_mm512_add_pd(gyPixel, half))));
    }
    needle &= static_cast<__mmask8>(drawn & ~constant);
  }
  o.slow = far | tall | blended | needle;
  o.drawn = drawn & ~needle;

  // Row order: top, middle and bottom vertex (ties keep the vertex order),
  // and whether the long edge is on the left.
  I64x8 tx = x0, ty = y0, ti = Splat64(0);
  I64x8 mx = x1, my = y1, mi = Splat64(1);
  I64x8 bx = x2, by = y2, bi = Splat64(2);
  SwapLanesIf(_mm512_cmplt_epi64_mask(my, ty), tx, ty, ti, mx, my, mi);
  SwapLanesIf(_mm512_cmplt_epi64_mask(by, my), mx, my, mi, bx, by, bi);
  SwapLanesIf(_mm512_cmplt_epi64_mask(my, ty), tx, ty, ti, mx, my, mi);
  const I64x8 afterTop =
      _mm512_mask_blend_epi64(_mm512_cmpeq_epi64_mask(ti, Splat64(2)), _mm512_add_epi64(ti, Splat64(1)), Splat64(0));
  o.longIsLeft = _mm512_cmpeq_epi64_mask(mi, afterTop);
  const I64x8 rowMid = _mm512_min_epi64(_mm512_max_epi64(CeilPixelLanes(my), rowStart), rowEnd);

  _mm512_store_si512(o.rowStart, rowStart);
  _mm512_store_si512(o.rowMid, rowMid);
  _mm512_store_si512(o.rowEnd, rowEnd);
  InitEdgeLanes(tx, ty, bx, by, rowStart, o.edge[0]);
  InitEdgeLanes(tx, ty, mx, my, rowStart, o.edge[1]);
  InitEdgeLanes(mx, my, bx, by, rowMid, o.edge[2]);
}

// The batch's triangles in order, once their lanes are set up: those the
// lanes left to the one-by-one set-up go through FillTriangleAvx2 (kMerge)
// or FillTriangleAvx512, the others straight to the masked writers' rows,
// whose stores are merges of eight pixels (kMerge) or masked; with kMerge,
// those near the clip's right side to the rows of RunRows, as
// FillTriangleAvx2 writes them.
template <bool kMerge>
[[gnu::always_inline]] inline void FillLanes(const Target& target, const ClipBox& clip, const TriangleBatch& batch,
                                             bool flat, const Blender& blend, const LaneSetUp& lanes) {
  for (int i = 0; i < batch.count; ++i) {
    if ((lanes.slow >> i) & 1) {
      const SnappedVertex a = batch.Vertex(0, i), b = batch.Vertex(1, i), c = batch.Vertex(2, i);
      if constexpr (kMerge)
        FillTriangleAvx2(target, clip, a, b, c, flat, blend);
      else
        FillTriangleAvx512(target, clip, a, b, c, flat, blend);
    } else if ((lanes.drawn >> i) & 1) {
      TriangleSetup s;
      TriangleEdges edges;
      lanes.Lane(i, batch, blend, s, edges);
      if constexpr (kMerge) {
        if ((lanes.exact >> i) & 1) {
          FillSetUp<true, false>(target, clip, s, edges);
          continue;
        }
      }
      FillSetUp<true, true, kMerge>(target, clip, s, edges);
    }
  }
}

__attribute__((target(VANTREL_AVX512))) void FillTrianglesAvx512(const Target& target, const ClipBox& clip,
                                                                 const TriangleBatch& batch, bool flat,
                                                                 const Blender& blend) {
  LaneSetUp lanes;
  SetUpLanes(clip, batch, flat, blend, lanes);
  FillLanes<false>(target, clip, batch, flat, blend, lanes);
}

// ---- the same set-up, four triangles at a time, with AVX2 alone ---------------
//
// Without 64-bit integer arithmetic in the lanes, every integer of the set-up
// above is carried as a double. They are all whole numbers of at most 2^51 in
// magnitude (vertices within ±2^24, the products of two of their differences,
// a row or column times 256), so each addition, subtraction, multiplication,
// minimum, maximum and comparison gives exactly what the 64-bit lanes give,
// and CeilPixel is the floor of (v + 255) / 256, a division by a power of two.
// The gradients and the fractions are SetUpLanes' own double operations in
// the same order, and the walks' floors are exact (FloorDiv4), so the lanes
// hand over the same numbers. They go back to integers at the very end
// (WholeBits, FractionBits).

using F64x4 = __m256d;

__attribute__((target("avx2"), always_inline)) inline F64x4 Splat4(double v) { return _mm256_set1_pd(v); }

__attribute__((target("avx2"), always_inline)) inline F64x4 LoadLanes4(const int32_t* p) {
  return _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}

// The lanes of v where m is set, else those of a (a mask of a compare).
__attribute__((target("avx2"), always_inline)) inline F64x4 Pick4(F64x4 m, F64x4 a, F64x4 v) {
  return _mm256_blendv_pd(a, v, m);
}

__attribute__((target("avx2"), always_inline)) inline unsigned Bits4(F64x4 m) {
  return static_cast<unsigned>(_mm256_movemask_pd(m));
}

__attribute__((target("avx2"), always_inline)) inline F64x4 Abs4(F64x4 v) {
  return _mm256_andnot_pd(Splat4(-0.0), v);
}

// A whole double plus 1.5·2^52 lies in [2^52, 2^53), where its bits less
// those of 1.5·2^52 are the number itself (|v| < 2^51).
constexpr double kWholeBias = 6755399441055744.0;

// Whole doubles (|v| < 2^51) as int64 lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i WholeBits(F64x4 v) {
  const F64x4 bias = Splat4(kWholeBias);
  return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(v, bias)), _mm256_castpd_si256(bias));
}

// The low 32 bits of each 64-bit lane, as four 32-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m128i LowHalves(__m256i v) {
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// Whole doubles (|v| < 2^51) modulo 2^32, as four 32-bit lanes: the low half
// of the biased bits, as the bias has none there.
__attribute__((target("avx2"), always_inline)) inline __m128i Low32Bits(F64x4 v) {
  return LowHalves(_mm256_castpd_si256(_mm256_add_pd(v, Splat4(kWholeBias))));
}

// The channel at shift of four colours, as four doubles (0 to 255).
__attribute__((target("avx2"), always_inline)) inline F64x4 ChannelLanes4(__m128i colours, int shift) {
  return _mm256_cvtepi32_pd(_mm_and_si128(_mm_srl_epi32(colours, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(0xFF)));
}

// Whole n and d, |n| < 2^53 and 0 < d < 2^53: the quotient n/d rounded to
// the nearest double lies on the same side of every integer as n/d itself.
// An integer quotient is a double; any other lies at least 1/d from each
// integer, more than the rounding can move it (half its last place, at
// most |n/d|·2^−53 < 1/d). So the rounded quotient's floor, and its
// truncation, are the exact ones, and one division gives them.

// floor(n/d) per lane; rest gets n − floor(n/d)·d (exact: floor(n/d)·d lies
// within d of n, a whole number below 2^53 for every division here).
__attribute__((target("avx2"), always_inline)) inline F64x4 FloorDiv4(F64x4 n, F64x4 d, F64x4& rest) {
  const F64x4 q = _mm256_floor_pd(_mm256_div_pd(n, d));
  rest = _mm256_sub_pd(n, _mm256_mul_pd(q, d));
  return q;
}

// C++'s division, toward zero, per lane.
__attribute__((target("avx2"), always_inline)) inline F64x4 TruncDiv4(F64x4 n, F64x4 d) {
  return _mm256_round_pd(_mm256_div_pd(n, d), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// The pixel a snapped coordinate lies in (floor), per lane.
__attribute__((target("avx2"), always_inline)) inline F64x4 Pixel4(F64x4 v) {
  return _mm256_floor_pd(_mm256_mul_pd(v, Splat4(1.0 / kSubpixelOne)));
}

// CeilPixel, per lane.
__attribute__((target("avx2"), always_inline)) inline F64x4 CeilPixel4(F64x4 v) {
  return Pixel4(_mm256_add_pd(v, Splat4(kSubpixelOne - 1)));
}

// FractionLanes for four lanes: the same double, truncated to 64 bits in two
// whole halves (v − hi·2^32 is exact, both being multiples of v's last bit).
__attribute__((target("avx2"), always_inline)) inline __m256i FractionBits(F64x4 n, F64x4 inverse) {
  const F64x4 scaled = _mm256_mul_pd(_mm256_mul_pd(n, inverse), Splat4(18446744073709551616.0));
  const F64x4 v = _mm256_max_pd(_mm256_sub_pd(scaled, Splat4(16384.0)), _mm256_setzero_pd());
  const F64x4 hi = _mm256_floor_pd(_mm256_mul_pd(v, Splat4(1.0 / 4294967296.0)));
  const F64x4 lo = _mm256_floor_pd(_mm256_sub_pd(v, _mm256_mul_pd(hi, Splat4(4294967296.0))));
  const F64x4 bias = Splat4(4503599627370496.0);  // 2^52: a whole number below it sits in the low bits
  const __m256i high = _mm256_slli_epi64(_mm256_castpd_si256(_mm256_add_pd(hi, bias)), 32);
  const __m256i low = _mm256_and_si256(_mm256_castpd_si256(_mm256_add_pd(lo, bias)), _mm256_set1_epi64x(0xFFFFFFFF));
  return _mm256_or_si256(high, low);
}

// InitEdgeLanes for four lanes, into out[x, stepX, frac, fracStep, rem, den,
// stepRem][first..].
__attribute__((target("avx2"), always_inline)) inline void InitEdgeLanes4(F64x4 ux, F64x4 uy, F64x4 lx, F64x4 ly,
                                                                     F64x4 row, int64_t (*out)[8], int first) {
  const F64x4 ey = _mm256_sub_pd(ly, uy);
  const F64x4 ex = _mm256_sub_pd(lx, ux);
  const F64x4 den = _mm256_mul_pd(ey, Splat4(kSubpixelOne));
  const F64x4 toRow = _mm256_sub_pd(_mm256_mul_pd(row, Splat4(kSubpixelOne)), uy);
  const F64x4 num = _mm256_sub_pd(
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ux, ey), _mm256_mul_pd(ex, toRow)), den), Splat4(1.0));
  const F64x4 eyInverse = _mm256_div_pd(Splat4(1.0), ey);
  const F64x4 denInverse = _mm256_mul_pd(eyInverse, Splat4(1.0 / kSubpixelOne));
  F64x4 rest, restWhole;
  const F64x4 x = FloorDiv4(num, den, rest);
  const F64x4 whole = FloorDiv4(ex, ey, restWhole);
  auto store = [&](int k, __m256i v) __attribute__((target("avx2"), always_inline)) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(&out[k][first]), v);
  };
  store(0, WholeBits(x));
  store(1, WholeBits(_mm256_add_pd(whole, Splat4(1.0))));
  const F64x4 above = _mm256_add_pd(rest, Splat4(1.0));
  const __m256i whole0 = _mm256_castpd_si256(_mm256_cmp_pd(above, den, _CMP_EQ_OQ));
  const __m256i frac = _mm256_sub_epi64(FractionBits(above, denInverse), _mm256_set1_epi64x(1));
  store(2, _mm256_or_si256(frac, whole0));  // all ones where X_0 is whole
  store(3, FractionBits(restWhole, eyInverse));
  // The exact walk of EdgeWalk::Init: rem = num − x·den − den, and
  // stepRem = (ex − whole·ey)·256.
  store(4, WholeBits(_mm256_sub_pd(rest, den)));
  store(5, WholeBits(den));
  store(6, WholeBits(_mm256_mul_pd(restWhole, Splat4(kSubpixelOne))));
}

// SetUpLanes for the triangles first .. first + 3 of the batch, into the
// same lanes of o (first is 0 or 4). A triangle whose last column is less
// than eight pixels short of the clip's right side is marked exact: its rows
// are RunRows', with the exact remainders, as FillTriangleAvx2 writes it.
__attribute__((target("avx2"))) void SetUpLanesAvx2(const ClipBox& clip, const TriangleBatch& t, int first,
                                                      bool flat, const Blender& blend, LaneSetUp& o) {
  const unsigned present = t.count - first >= 4 ? 0xFu : (1u << (t.count - first)) - 1;
  F64x4 x0 = LoadLanes4(t.x[0] + first), y0 = LoadLanes4(t.y[0] + first);
  F64x4 x1 = LoadLanes4(t.x[1] + first), y1 = LoadLanes4(t.y[1] + first);
  F64x4 x2 = LoadLanes4(t.x[2] + first), y2 = LoadLanes4(t.y[2] + first);
  const __m128i c0 = _mm_load_si128(reinterpret_cast<const __m128i*>(t.color[0] + first));
  __m128i c1 = _mm_load_si128(reinterpret_cast<const __m128i*>(t.color[1] + first));
  __m128i c2 = _mm_load_si128(reinterpret_cast<const __m128i*>(t.color[2] + first));

  // Vertices beyond ±2^24 go the scalar way.
  F64x4 largest = _mm256_max_pd(Abs4(x0), Abs4(y0));
  largest = _mm256_max_pd(largest, _mm256_max_pd(Abs4(x1), Abs4(y1)));
  largest = _mm256_max_pd(largest, _mm256_max_pd(Abs4(x2), Abs4(y2)));
  const unsigned far = present & Bits4(_mm256_cmp_pd(largest, Splat4(16777216.0), _CMP_GE_OQ));

  // Area and winding: a counter-clockwise triangle swaps its last two.
  F64x4 area = _mm256_sub_pd(_mm256_mul_pd(_mm256_sub_pd(x1, x0), _mm256_sub_pd(y2, y0)),
                             _mm256_mul_pd(_mm256_sub_pd(y1, y0), _mm256_sub_pd(x2, x0)));
  const F64x4 counter = _mm256_cmp_pd(area, _mm256_setzero_pd(), _CMP_LT_OQ);
  {
    const F64x4 sx = x1, sy = y1;
    x1 = Pick4(counter, x1, x2);
    y1 = Pick4(counter, y1, y2);
    x2 = Pick4(counter, x2, sx);
    y2 = Pick4(counter, y2, sy);
    const __m128i k = LowHalves(_mm256_castpd_si256(counter)), sc = c1;
    c1 = _mm_blendv_epi8(c1, c2, k);
    c2 = _mm_blendv_epi8(c2, sc, k);
  }
  area = Abs4(area);

  const F64x4 minY = _mm256_min_pd(_mm256_min_pd(y0, y1), y2);
  const F64x4 maxY = _mm256_max_pd(_mm256_max_pd(y0, y1), y2);
  const F64x4 minX = _mm256_min_pd(_mm256_min_pd(x0, x1), x2);
  const F64x4 maxX = _mm256_max_pd(_mm256_max_pd(x0, x1), x2);
  const F64x4 cx0 = Splat4(clip.x0), cx1 = Splat4(clip.x1);
  const F64x4 rowStart = _mm256_max_pd(CeilPixel4(minY), Splat4(clip.y0));
  const F64x4 rowEnd = _mm256_min_pd(CeilPixel4(maxY), Splat4(clip.y1));
  const F64x4 colStart = _mm256_max_pd(CeilPixel4(minX), cx0);
  const F64x4 colEnd = _mm256_min_pd(CeilPixel4(maxX), cx1);
  // Rows of 2^15 and more need the exact fractions of SetFractions.
  const unsigned tall =
      present & Bits4(_mm256_cmp_pd(_mm256_sub_pd(rowEnd, rowStart), Splat4(1 << 15), _CMP_GE_OQ));
  // Rows that reach within eight pixels of the clip's right side.
  const unsigned nearRight = Bits4(_mm256_cmp_pd(_mm256_add_pd(colEnd, Splat4(8.0)), cx1, _CMP_GT_OQ));

  // Constant colour: flat shading or three equal colours (alpha aside
  // unless blending).
  auto same = [](__m128i a, __m128i b, uint32_t mask) __attribute__((target("avx2"), always_inline)) {
    const __m128i differ = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi32(static_cast<int>(mask)));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(differ, _mm_setzero_si128()))));
  };
  const uint32_t colourMask = blend.enable ? 0xFFFFFFFFu : 0x00FFFFFFu;
  unsigned constant = flat ? 0xFu : same(c0, c1, colourMask) & same(c0, c2, colourMask);

  // How the pixels are written, as SetUpLanes decides it.
  unsigned stored = present, blended = 0;
  if (blend.enable) {
    const unsigned alphaKnown = constant | (same(c0, c1, 0xFF000000u) & same(c0, c2, 0xFF000000u));
    ClassifyLanes(t, first, std::min(4, t.count - first), alphaKnown, blend, stored, blended);
    blended |= present & ~alphaKnown;
  }

  unsigned drawn = stored & ~far & ~tall & ~Bits4(_mm256_cmp_pd(area, _mm256_setzero_pd(), _CMP_EQ_OQ));
  drawn &= Bits4(_mm256_cmp_pd(rowStart, rowEnd, _CMP_LT_OQ)) & Bits4(_mm256_cmp_pd(colStart, colEnd, _CMP_LT_OQ));
  const unsigned clampX = Bits4(_mm256_or_pd(_mm256_cmp_pd(CeilPixel4(minX), cx0, _CMP_LT_OQ),
                                             _mm256_cmp_pd(CeilPixel4(maxX), cx1, _CMP_GT_OQ)));

  // Gradients, as SetUpTriangle computes them.
  unsigned needle = 0;
  if ((drawn & ~constant) != 0) {
    const F64x4 dx1 = _mm256_sub_pd(x1, x0), dy1 = _mm256_sub_pd(y1, y0);
    const F64x4 dx2 = _mm256_sub_pd(x2, x0), dy2 = _mm256_sub_pd(y2, y0);
    const F64x4 refX = _mm256_sub_pd(_mm256_mul_pd(colStart, Splat4(kSubpixelOne)), x0);
    const F64x4 refY = _mm256_sub_pd(_mm256_mul_pd(rowStart, Splat4(kSubpixelOne)), y0);
    const F64x4 scale = _mm256_div_pd(Splat4(65536.0), area);
    const F64x4 subpixel = Splat4(kSubpixelOne), half = Splat4(0.5);
    const F64x4 maxGradient = Splat4(kMaxGradient);
    for (int ch = 0; ch < 3; ++ch) {
      const F64x4 v0 = ChannelLanes4(c0, kShifts[ch]);
      const F64x4 dc1 = _mm256_sub_pd(ChannelLanes4(c1, kShifts[ch]), v0);
      const F64x4 dc2 = _mm256_sub_pd(ChannelLanes4(c2, kShifts[ch]), v0);
      const F64x4 gx = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(dc1, dy2), _mm256_mul_pd(dc2, dy1)), scale);
      const F64x4 gy = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(dc2, dx1), _mm256_mul_pd(dc1, dx2)), scale);
      const F64x4 gxPixel = _mm256_mul_pd(gx, subpixel), gyPixel = _mm256_mul_pd(gy, subpixel);
      needle |= ~Bits4(_mm256_and_pd(_mm256_cmp_pd(Abs4(gxPixel), maxGradient, _CMP_LE_OQ),
                                     _mm256_cmp_pd(Abs4(gyPixel), maxGradient, _CMP_LE_OQ)));
      const F64x4 dx = _mm256_floor_pd(_mm256_add_pd(gxPixel, half));
      const F64x4 start = _mm256_add_pd(
          _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(v0, Splat4(65536.0)), Splat4(32768.0)), _mm256_mul_pd(gx, refX)),
          _mm256_mul_pd(gy, refY));
      const F64x4 atRow = _mm256_sub_pd(_mm256_floor_pd(start), _mm256_mul_pd(dx, colStart));
      auto store = [&](int k, F64x4 v) __attribute__((target("avx2"), always_inline)) {
        _mm_store_si128(reinterpret_cast<__m128i*>(&o.channel[ch][k][first]), Low32Bits(v));
      };
      store(0, atRow);
      store(1, dx);
      store(2, _mm256_floor_pd(_mm256_add_pd(gyPixel, half)));
    }
    needle &= drawn & ~constant;
  }
  const unsigned taken = drawn & ~needle;
  const unsigned slow = far | tall | blended | needle;

  // Row order: top, middle and bottom vertex (ties keep the vertex order),
  // and whether the long edge is on the left.
  F64x4 tx = x0, ty = y0, ti = Splat4(0.0);
  F64x4 mx = x1, my = y1, mi = Splat4(1.0);
  F64x4 bx = x2, by = y2, bi = Splat4(2.0);
  auto swapIf = [](F64x4 k, F64x4& ax, F64x4& ay, F64x4& ai, F64x4& bx, F64x4& by, F64x4& bi)
                    __attribute__((target("avx2"), always_inline)) {
    const F64x4 sx = ax, sy = ay, si = ai;
    ax = Pick4(k, ax, bx);
    ay = Pick4(k, ay, by);
    ai = Pick4(k, ai, bi);
    bx = Pick4(k, bx, sx);
    by = Pick4(k, by, sy);
    bi = Pick4(k, bi, si);
  };
  swapIf(_mm256_cmp_pd(my, ty, _CMP_LT_OQ), tx, ty, ti, mx, my, mi);
  swapIf(_mm256_cmp_pd(by, my, _CMP_LT_OQ), mx, my, mi, bx, by, bi);
  swapIf(_mm256_cmp_pd(my, ty, _CMP_LT_OQ), tx, ty, ti, mx, my, mi);
  const F64x4 afterTop =
      Pick4(_mm256_cmp_pd(ti, Splat4(2.0), _CMP_EQ_OQ), _mm256_add_pd(ti, Splat4(1.0)), _mm256_setzero_pd());
  const unsigned longIsLeft = Bits4(_mm256_cmp_pd(mi, afterTop, _CMP_EQ_OQ));
  const F64x4 rowMid = _mm256_min_pd(_mm256_max_pd(CeilPixel4(my), rowStart), rowEnd);

  // o is fresh for each batch, its masks all clear.
  o.drawn |= taken << first;
  o.slow |= slow << first;
  o.exact |= (taken & nearRight) << first;
  o.clampX |= clampX << first;
  o.constant |= constant << first;
  o.longIsLeft |= longIsLeft << first;
  _mm256_store_si256(reinterpret_cast<__m256i*>(&o.rowStart[first]), WholeBits(rowStart));
  _mm256_store_si256(reinterpret_cast<__m256i*>(&o.rowMid[first]), WholeBits(rowMid));
  _mm256_store_si256(reinterpret_cast<__m256i*>(&o.rowEnd[first]), WholeBits(rowEnd));
  InitEdgeLanes4(tx, ty, bx, by, rowStart, o.edge[0], first);
  InitEdgeLanes4(tx, ty, mx, my, rowStart, o.edge[1], first);
  InitEdgeLanes4(mx, my, bx, by, rowMid, o.edge[2], first);
}

__attribute__((target("avx2"))) void FillTrianglesAvx2(const Target& target, const ClipBox& clip,
                                                         const TriangleBatch& batch, bool flat, const Blender& blend) {
  LaneSetUp lanes;
  SetUpLanesAvx2(clip, batch, 0, flat, blend, lanes);
  if (batch.count > 4) SetUpLanesAvx2(clip, batch, 4, flat, blend, lanes);
  FillLanes<true>(target, clip, batch, flat, blend, lanes);
}

// 0: portable; 1: AVX2; 2: AVX-512VL, BW and DQ.
int BestVectors() {
  static const int best = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return 0;
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2")
               ? 2
               : 1;
  }();
  return best;
}

// What the fill uses: the best the processor has, unless a test asked for
// less.
std::atomic<int>& VectorLevel() {
  static std::atomic<int> level{BestVectors()};
  return level;
}

}  // namespace

bool UseWideVectors(bool use) {
  const int previous = VectorLevel().exchange(use ? BestVectors() : 0);
  return previous != 0;
}

bool UseMaskedStores(bool use) {
  int level = VectorLevel().load();
  const bool previous = level == 2;
  if (level != 0) VectorLevel().store(use ? BestVectors() : 1);
  return previous;
}

void FillTrianglesSnapped(const Target& target, const ClipBox& clip, TriangleBatch& batch, bool flat,
                          const Blender& blend) {
  if (batch.count > 0 && !clip.Empty()) {
    if (VectorLevel().load(std::memory_order_relaxed) == 2) {
      FillTrianglesAvx512(target, clip, batch, flat, blend);
    } else if (VectorLevel().load(std::memory_order_relaxed) == 1) {
      FillTrianglesAvx2(target, clip, batch, flat, blend);
    } else {
      for (int i = 0; i < batch.count; ++i)
        FillTriangleSnapped(target, clip, batch.Vertex(0, i), batch.Vertex(1, i), batch.Vertex(2, i), flat, blend);
    }
  }
  batch.count = 0;
}

void FillTriangleSnapped(const Target& target, const ClipBox& clip, const SnappedVertex& a, const SnappedVertex& b,
                         const SnappedVertex& c, bool flat, const Blender& blend) {
  switch (VectorLevel().load(std::memory_order_relaxed)) {
    case 2: {  // a batch of one, so that a single triangle is set up as in a batch
      if (clip.Empty()) return;
      TriangleBatch one;
      one.Add(a, b, c);
      FillTrianglesAvx512(target, clip, one, flat, blend);
      break;
    }
    case 1: FillTriangleAvx2(target, clip, a, b, c, flat, blend); break;
    default: FillTrianglePortable(target, clip, a, b, c, flat, blend); break;
  }
}


namespace {

// ---- lines ----------------------------------------------------------------------
//
// The diamond-exit rule on the 1/256-pixel grid. The diamond of pixel (px, py)
// is |u| + |v| < 1/2 pixel around its centre (u = x − px, v = y − py, y down),
// plus, on its border, the two lower edges and the bottom corner; a y-major
// line (|dy| > |dx|) also counts the right corner. A line lights every pixel
// whose diamond it meets and whose diamond does not hold its end point b: the
// pixels it leaves on the way from a to b.
//
// Walked along the major axis, a line of slope at most 1 meets, in each
// column whose centre line x = px it crosses, exactly the pixel whose
// diamond holds the crossing point, with v in (−1/2, 1/2]; this is
// ceil((y_cross − 1/2)/1), an exact integer walk like the triangle edges.
// Two more pixels follow from the diamonds' shape: the diamond that holds a
// when a lies past its centre line (the line starts inside it and leaves),
// and the diamond that holds b, which is left out. (For y-major lines read
// rows for columns.)

// The pixel whose diamond holds (x, y); false when the point lies between
// diamonds. The diamonds never overlap, so there is at most one: the pixel
// nearest to the point, or on a shared corner the neighbour that owns it.
bool DiamondOf(int64_t x, int64_t y, bool yMajor, int64_t& px, int64_t& py) {
  constexpr int64_t kHalf = kSubpixelOne / 2;
  px = (x + kHalf) >> kSubpixelBits;  // u = x − px in [−1/2, 1/2)
  py = (y + kHalf) >> kSubpixelBits;
  const int64_t u = x - px * kSubpixelOne, v = y - py * kSubpixelOne;
  const int64_t s = (u < 0 ? -u : u) + (v < 0 ? -v : v);
  if (s < kHalf) return true;
  if (s > kHalf) return false;
  if (v > 0) return true;  // a lower edge or the bottom corner
  if (v == -kHalf) {       // the top corner: the bottom corner of the pixel above
    --py;
    return true;
  }
  if (u == -kHalf && v == 0 && yMajor) {  // the left corner: the right corner of the pixel to the left
    --px;
    return true;
  }
  return false;  // an upper edge, or a left corner of an x-major line
}

__extension__ typedef __int128 Wide;

// floor(n / d) for d > 0.
template <class Int>
Int FloorDivAs(Int n, Int d) {
  Int q = n / d;
  if (n % d < 0) --q;
  return q;
}

// Colour along a line, 16.16 per channel modulo 2^32 like the spans.
struct LineConstant {
  uint32_t colour;
  [[gnu::always_inline]] uint32_t Next() { return colour; }
  [[gnu::always_inline]] U32x4 Next4() { return U32x4{} + ToPixel(colour); }
};

// Four stored pixels at a time: lane i holds the values of pixel k + i, so
// each lane steps by four pixels' worth; blue is kept multiplied by 256 as
// in GouraudStore. The same values as one pixel at a time, modulo 2^32.
struct LineGouraud4 {
  U32x4 r, g, b, dr, dg, db;
  LineGouraud4(uint32_t r0, uint32_t g0, uint32_t b0, uint32_t sr, uint32_t sg, uint32_t sb) {
    const U32x4 lane{0, 1, 2, 3};
    r = r0 + lane * sr;
    g = g0 + lane * sg;
    b = b0 + lane * sb;
    dr = U32x4{} + sr * 4;
    dg = U32x4{} + sg * 4;
    db = U32x4{} + sb * 4;
  }
  [[gnu::always_inline]] U32x4 Next4() {
    const U32x4 c = (r & 0xFF0000u) | ((g >> 8) & 0xFF00u) | (b >> 24);
    r += dr;
    g += dg;
    b += db;
    return c;
  }
};

// One blended pixel at a time, alpha included.
struct LineGouraud {
  uint32_t r, g, b, a, dr, dg, db, da;
  [[gnu::always_inline]] uint32_t Next() {
    const uint32_t c = (r & 0xFF0000u) | ((g >> 8) & 0xFF00u) | ((b >> 16) & 0xFFu) | ((a >> 16) & 0xFFu) << 24;
    r += dr;
    g += dg;
    b += db;
    a += da;
    return c;
  }
};

// The pixel walk: count pixels from index, one major step (with the minor
// axis's whole step folded into baseStride) each, plus a minor step whenever
// the remainder rem (0 <= rem < den) reaches den. Stores run without a branch
// on the minor steps or on the number of pixels: along a slanted line the
// minor steps come in a pattern irregular enough to defeat prediction, and
// every frame of a drag brings lines of new lengths. Selecting between the
// two candidate remainders keeps the loop-carried chain at an addition and a
// conditional move, and two walkers share it out. (Blends keep the branch;
// their per-pixel work hides it.)
// kMinorOne: minorStride is 1 (a y-major line).
template <WriteKind kKind, class Colour, bool kMinorOne = false>
void RunLine(uint32_t* pixels, int64_t index, int64_t count, int64_t baseStride, int64_t minorStride, int64_t rem,
             int64_t remStep, int64_t den, Colour colour, const Blender& blend) {
  if constexpr (kKind == WriteKind::Store) {
    // Here rem runs shifted down by den, in [−den, 0): the minor step is due
    // when rem + remStep is no longer negative. It is kept as 2^64 + rem, as
    // in StepWithCarry, so adding remStep carries out exactly then, and the
    // carry selects the stepped remainder and index (written as
    // instructions: left to itself the compiler makes the selects a branch,
    // which the ever new lines of a drag mispredict).
    // Two walkers take the pixels in turn, each two pixels a step, so that
    // neither waits on the other's chain of additions and selects. Two
    // pixels' remainder 2·remStep may carry once on its own: that carry is
    // folded into the step's stride.
    // Colours come four at a time (Next4).
    rem -= den;
    const int64_t twice = 2 * remStep;
    const bool twiceCarries = twice >= den;
    const int64_t remStep2 = twiceCarries ? twice - den : twice;
    const int64_t baseStride2 = 2 * baseStride + (twiceCarries ? minorStride : 0);
    const int64_t carryStride2 = baseStride2 + minorStride, carryRemStep2 = remStep2 - den;
    // (With a minor stride of one pixel the carry goes into the index by an
    // add-with-carry.)
    auto step = [](int64_t& r, int64_t& i, int64_t crs, int64_t cs, int64_t bs, int64_t rs)
                    __attribute__((always_inline)) {
                      if constexpr (kMinorOne) {
                        (void)cs;
                        StepWithCarry(i, r, rs, crs, bs);
                      } else {
                        int64_t stepped, carried;
                        asm("lea (%[rem],%[crs]), %[s]\n\t"
                            "lea (%[index],%[cs]), %[c]\n\t"
                            "add %[bs], %[index]\n\t"
                            "add %[rs], %[rem]\n\t"
                            "cmovc %[s], %[rem]\n\t"
                            "cmovc %[c], %[index]"
                            : [rem] "+r"(r), [index] "+r"(i), [s] "=&r"(stepped), [c] "=&r"(carried)
                            : [crs] "r"(crs), [cs] "r"(cs), [bs] "rm"(bs), [rs] "rm"(rs)
                            : "cc");
                      }
                    };
    int64_t rem0 = rem, index0 = index, rem1 = rem, index1 = index;
    step(rem1, index1, remStep - den, baseStride + minorStride, baseStride, remStep);  // pixel 1
    auto step2 = [&](int64_t& r, int64_t& i) __attribute__((always_inline)) {
      step(r, i, carryRemStep2, carryStride2, baseStride2, remStep2);
    };
    int64_t k = 0;
    uint32_t lanes[4];
    for (; k + 4 <= count; k += 4) {
      const U32x4 four = colour.Next4();
      std::memcpy(lanes, &four, sizeof lanes);
      pixels[index0] = lanes[0];
      step2(rem0, index0);
      pixels[index1] = lanes[1];
      step2(rem1, index1);
      pixels[index0] = lanes[2];
      step2(rem0, index0);
      pixels[index1] = lanes[3];
      step2(rem1, index1);
    }
    // The last 0 to 3 pixels without a branch on their number: the stores
    // past the line's end go to a scratch pixel.
    const int64_t left = count - k;
    const U32x4 four = colour.Next4();
    std::memcpy(lanes, &four, sizeof lanes);
    // (The selects are instructions again: the compiler would see that the
    // scratch pixel is never read and branch around its stores.)
    uint32_t scratch;
    // The address of a pixel past the end is only formed, never used.
    auto target = [&](int64_t i, int64_t after) __attribute__((always_inline)) {
      uint32_t* p = &scratch;
      uint32_t* at;
      asm("lea (%[px],%[i],4), %[at]\n\t"
          "cmp %[after], %[left]\n\t"
          "cmovg %[at], %[p]"
          : [p] "+r"(p), [at] "=&r"(at)
          : [px] "r"(pixels), [i] "r"(i), [left] "r"(left), [after] "ri"(after)
          : "cc");
      return p;
    };
    *target(index0, 0) = lanes[0];
    *target(index1, 1) = lanes[1];
    step2(rem0, index0);
    *target(index0, 2) = lanes[2];
  } else {
    for (int64_t k = 0; k < count; ++k) {
      const uint32_t src = colour.Next();
      pixels[index] = BlendPixel(blend, src, pixels[index]);
      index += baseStride;
      rem += remStep;
      if (rem >= den) {
        rem -= den;
        index += minorStride;
      }
    }
  }
}

void WritePixel(const Target& target, int64_t x, int64_t y, WriteKind kind, const Blender& blend, uint32_t colour) {
  uint32_t* p = target.pixels + y * target.pitch + x;
  if (kind == WriteKind::Store)
    *p = ToPixel(colour);
  else
    *p = BlendPixel(blend, colour, *p);
}

// The line in integers of type Int, wide enough for every product below.
// headOnly: no pixel walked after the first (LineBatch::CutIfRetraced).
template <class Int>
void DrawLineAs(const Target& target, const ClipBox& clip, const SnappedVertex& a, const SnappedVertex& b,
                const Blender& blendIn, bool headOnly) {
  if (clip.Empty()) return;
  const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
  if (dx == 0 && dy == 0) return;  // a point leaves no diamond
  const bool yMajor = (dy < 0 ? -dy : dy) > (dx < 0 ? -dx : dx);

  // Major coordinates M, minor coordinates m.
  const int64_t aM = yMajor ? a.y : a.x, am = yMajor ? a.x : a.y;
  const int64_t bM = yMajor ? b.y : b.x;
  const int64_t dM = yMajor ? dy : dx, dm = yMajor ? dx : dy;
  const int64_t sM = dM > 0 ? 1 : -1, adM = dM * sM;
  const int64_t cM0 = yMajor ? clip.y0 : clip.x0, cM1 = yMajor ? clip.y1 : clip.x1;
  const int64_t cm0 = yMajor ? clip.x0 : clip.y0, cm1 = yMajor ? clip.x1 : clip.y1;

  // The centre lines crossed: cStart, cStart + sM, …, count of them.
  const int64_t cStart = sM > 0 ? (aM + kSubpixelOne - 1) >> kSubpixelBits : aM >> kSubpixelBits;
  const int64_t cEnd = sM > 0 ? bM >> kSubpixelBits : (bM + kSubpixelOne - 1) >> kSubpixelBits;
  int64_t count = (cEnd - cStart) * sM + 1;

  // The pixels whose diamonds hold a and b.
  int64_t aPx = 0, aPy = 0, bPx = 0, bPy = 0;
  const bool aIn = DiamondOf(a.x, a.y, yMajor, aPx, aPy);
  const bool bIn = DiamondOf(b.x, b.y, yMajor, bPx, bPy);
  // b's diamond, when its centre line is crossed, is the last one walked.
  if (bIn && count > 0 && (yMajor ? bPy : bPx) == cEnd) --count;
  // a's diamond, when a lies past its centre line, comes first.
  const int64_t aCentre = (yMajor ? aPy : aPx) * kSubpixelOne;
  const bool first = aIn && (aCentre - aM) * sM < 0 && !(bIn && aPx == bPx && aPy == bPy) && aPx >= clip.x0 &&
                     aPx < clip.x1 && aPy >= clip.y0 && aPy < clip.y1;

  // Walk index k (0 <= k < count): major cStart + sM·k, minor ceil(num(k)/den)
  // with num(k) = (am − 1/2)·|dM| + sM·(centre(k) − aM)·dm, den = |dM| pixels.
  const Int den = Int{adM} * kSubpixelOne;
  const Int numStep = Int{dm} * kSubpixelOne;
  const Int num0 = Int{am - kSubpixelOne / 2} * adM + Int{sM} * (Int{cStart} * kSubpixelOne - aM) * dm;
  Int k0 = 0, k1 = Int{count} - 1;
  // Every pixel lies within one pixel of the box around a and b: when that
  // is inside the clip, nothing needs cutting.
  const bool inside = (std::min(a.x, b.x) >> kSubpixelBits) - 1 >= clip.x0 &&
                      (std::max(a.x, b.x) >> kSubpixelBits) + 2 < clip.x1 &&
                      (std::min(a.y, b.y) >> kSubpixelBits) - 1 >= clip.y0 &&
                      (std::max(a.y, b.y) >> kSubpixelBits) + 2 < clip.y1;
  // Keep k where the major coordinate lies in [cM0, cM1) …
  if (inside) {
  } else if (sM > 0) {
    k0 = std::max<Int>(k0, cM0 - cStart);
    k1 = std::min<Int>(k1, cM1 - 1 - cStart);
  } else {
    k0 = std::max<Int>(k0, cStart - (cM1 - 1));
    k1 = std::min<Int>(k1, cStart - cM0);
  }
  // … and the minor one, monotone in k, in [cm0, cm1).
  if (inside) {
  } else if (numStep == 0) {
    const Int m = FloorDivAs<Int>(num0 + den - 1, den);
    if (m < cm0 || m >= cm1) k1 = -1;
  } else if (numStep > 0) {
    k0 = std::max(k0, FloorDivAs<Int>(Int{cm0 - 1} * den - num0, numStep) + 1);
    k1 = std::min(k1, FloorDivAs<Int>(Int{cm1 - 1} * den - num0, numStep));
  } else {
    k0 = std::max(k0, -FloorDivAs<Int>(Int{cm1 - 1} * den - num0, -numStep));
    k1 = std::min(k1, -FloorDivAs<Int>(-(num0 - Int{cm0 - 1} * den), -numStep) - 1);
  }
  if (headOnly) k1 = std::min(k1, k0);
  if (k0 > k1 && !first) return;

  Blender blend = blendIn;
  const bool alphaKnown = (a.color >> 24) == (b.color >> 24);
  const WriteKind kind = Classify(blend, alphaKnown, a.color >> 24);
  if (kind == WriteKind::Nothing) return;
  if (first) WritePixel(target, aPx, aPy, kind, blend, a.color);
  if (k0 > k1) return;

  // State at k0; every value below is now within the clip's reach.
  const int64_t pitch = target.pitch;
  const Int numAt = num0 + k0 * numStep + den - 1;  // ceil through floor
  const int64_t minor = static_cast<int64_t>(FloorDivAs<Int>(numAt, den));
  const int64_t rem = static_cast<int64_t>(numAt - Int{minor} * den);
  const int64_t step = static_cast<int64_t>(FloorDivAs<Int>(numStep, den));
  const int64_t remStep = static_cast<int64_t>(numStep - Int{step} * den);
  const int64_t major = cStart + sM * static_cast<int64_t>(k0);
  const int64_t majorStride = yMajor ? sM * pitch : sM;
  const int64_t minorStride = yMajor ? 1 : pitch;
  const int64_t index = yMajor ? major * pitch + minor : minor * pitch + major;
  const int64_t n = static_cast<int64_t>(k1 - k0 + 1);
  const int64_t denSmall = static_cast<int64_t>(den);

  const uint32_t colourMask = kind == WriteKind::Store ? 0x00FFFFFFu : 0xFFFFFFFFu;
  auto store = [&](auto colour) {
    if (minorStride == 1)
      RunLine<WriteKind::Store, decltype(colour), true>(target.pixels, index, n, majorStride + step, 1, rem, remStep,
                                                          denSmall, colour, blend);
    else
      RunLine<WriteKind::Store>(target.pixels, index, n, majorStride + step * minorStride, minorStride, rem, remStep,
                                denSmall, colour, blend);
  };
  auto mix = [&](auto colour) {
    RunLine<WriteKind::Blend>(target.pixels, index, n, majorStride + step * minorStride, minorStride, rem, remStep,
                              denSmall, colour, blend);
  };
  if (((a.color ^ b.color) & colourMask) == 0) {
    if (kind == WriteKind::Store)
      store(LineConstant{a.color});
    else
      mix(LineConstant{a.color});
    return;
  }
  // Colour in 16.16 at the fraction t = sM·(centre − aM)/|dM| of the way from
  // a to b; both the offset and the step are truncated towards zero, so the
  // value never passes b's.
  const int64_t offset = sM * (major * kSubpixelOne - aM);  // 0 <= offset <= |dM|
  uint32_t value[4] = {}, stepC[4] = {};
  for (int c = 0; c < (kind == WriteKind::Store ? 3 : 4); ++c) {  // a stored pixel has no alpha
    const int64_t ca = Channel(a.color, kShifts[c]), cb = Channel(b.color, kShifts[c]);
    const int64_t delta = (cb - ca) * 65536;
    stepC[c] = static_cast<uint32_t>(static_cast<int64_t>(Int{delta} * kSubpixelOne / adM));
    value[c] = static_cast<uint32_t>(ca * 65536 + 32768 + static_cast<int64_t>(Int{delta} * offset / adM));
  }
  if (kind == WriteKind::Store)
    store(LineGouraud4(value[0], value[1], value[2] << 8, stepC[0], stepC[1], stepC[2] << 8));
  else
    mix(LineGouraud{value[0], value[1], value[2], value[3], stepC[0], stepC[1], stepC[2], stepC[3]});
}

// Within ±2^24 (65536 pixels) every product of the walk fits 64 bits.
constexpr int32_t kNearLine = 1 << 24;

void DrawOneLine(const Target& target, const ClipBox& clip, const SnappedVertex& a, const SnappedVertex& b,
                 const Blender& blend, bool headOnly = false) {
  auto near = [](int32_t v) { return v > -kNearLine && v < kNearLine; };
  if (near(a.x) && near(a.y) && near(b.x) && near(b.y))
    DrawLineAs<int64_t>(target, clip, a, b, blend, headOnly);
  else
    DrawLineAs<Wide>(target, clip, a, b, blend, headOnly);
}

// ---- lines in batches -----------------------------------------------------------
//
// The set-up of DrawLineAs for up to eight lines side by side in 512-bit
// lanes (processors with AVX-512 VL, BW and DQ), each lane doing the same
// operations in the same integers. Only the divisions differ: they multiply
// by the divisor's rounded inverse in double precision and correct the
// quotient to the exact one (FloorDivInverse), which needs numerators below
// 2^53. With the ends within ±2^24 and the clip's sides within 2^18 pixels
// the largest, those of the cuts by the clip, (cm − 1)·den − num0, stay
// below 2^52.
// The lanes take every line near the origin that is stored rather than
// blended, cut by the clip or not; DrawLineAs takes the others (far ends,
// points, blends, and every line of a clip that reaches further). The
// pixels are then written line by line, in order, by RunLine's walk eight
// pixels at a time (WalkLineLanes).

// The pixel a snapped coordinate lies in (floor), per lane.
__attribute__((target(VANTREL_AVX512), always_inline)) inline I64x8 PixelLanes(I64x8 v) {
  return _mm512_srai_epi64(v, kSubpixelBits);
}

// DiamondOf, per lane.
__attribute__((target(VANTREL_AVX512), always_inline)) inline __mmask8 DiamondOfLanes(I64x8 x, I64x8 y,
                                                                                  __mmask8 yMajor, I64x8& px,
                                                                                  I64x8& py) {
  constexpr int64_t kHalf = kSubpixelOne / 2;
  px = _mm512_srai_epi64(_mm512_add_epi64(x, Splat64(kHalf)), kSubpixelBits);
  py = _mm512_srai_epi64(_mm512_add_epi64(y, Splat64(kHalf)), kSubpixelBits);
  const I64x8 u = _mm512_sub_epi64(x, _mm512_slli_epi64(px, kSubpixelBits));
  const I64x8 v = _mm512_sub_epi64(y, _mm512_slli_epi64(py, kSubpixelBits));
  const I64x8 s = _mm512_add_epi64(_mm512_abs_epi64(u), _mm512_abs_epi64(v));
  const __mmask8 inside = _mm512_cmplt_epi64_mask(s, Splat64(kHalf));
  const __mmask8 border = _mm512_cmpeq_epi64_mask(s, Splat64(kHalf));
  const __mmask8 lower = _mm512_mask_cmpgt_epi64_mask(border, v, Splat64(0));
  const __mmask8 top = _mm512_mask_cmpeq_epi64_mask(border, v, Splat64(-kHalf));
  const __mmask8 left = _mm512_mask_cmpeq_epi64_mask(
      _mm512_mask_cmpeq_epi64_mask(border & yMajor, u, Splat64(-kHalf)), v, Splat64(0));
  py = _mm512_mask_sub_epi64(py, top, py, Splat64(1));
  px = _mm512_mask_sub_epi64(px, left, px, Splat64(1));
  return inside | lower | top | left;
}

// Of the batch's lines in lanes (a bit each), those that DrawLineAs would
// store rather than blend or leave out, classified as it classifies each
// line (lines mostly share one alpha).
unsigned StoredLines(const LineBatch& l, const Blender& blend, unsigned lanes) {
  if (!blend.enable) return lanes;
  uint32_t lastAlpha = 0x100;
  bool lastKnown = false;
  WriteKind kind = WriteKind::Nothing;
  for (int i = 0; i < l.count; ++i) {
    if (!((lanes >> i) & 1)) continue;
    const uint32_t alpha = l.color[0][i] >> 24;
    const bool known = alpha == l.color[1][i] >> 24;
    if (alpha != lastAlpha || known != lastKnown) {
      Blender b = blend;
      kind = Classify(b, known, alpha);
      lastAlpha = alpha;
      lastKnown = known;
    }
    if (kind != WriteKind::Store) lanes &= ~(1u << i);
  }
  return lanes;
}

// The walks of a batch's lines, laid out for scalar reads.
struct LineLanes {
  static constexpr int kLanes = LineBatch::kSize;
  alignas(64) int64_t index[kLanes], count[kLanes], baseStride[kLanes], minorStride[kLanes];
  alignas(64) int64_t rem[kLanes], remStep[kLanes], den[kLanes], firstIndex[kLanes];
  alignas(64) double denInverse[kLanes];  // 1/den, rounded
  alignas(32) uint32_t value[3][kLanes], step[3][kLanes];
  unsigned fast = 0;      // lanes set up here
  unsigned first = 0;     // of those, the lines that light a's pixel first
  unsigned constant = 0;  // of those, the lines of one colour
};

// The set-up of every line of the batch (clip not empty). Kept out of line,
// as WalkLineLanes is, so that the lines DrawLineAs takes, compiled for any
// x86-64, start with the upper halves of the vector registers cleared.
__attribute__((target(VANTREL_AVX512), noinline)) void SetUpLineLanes(const ClipBox& clip, int64_t pitch,
                                                                      const LineBatch& l, const Blender& blend,
                                                                      LineLanes& o) {
  // Clip sides beyond 2^18 pixels would take the cuts' numerators past 2^53.
  constexpr int64_t kClipReach = int64_t{1} << 18;
  const bool clipNear = std::max({-clip.x0, -clip.y0, clip.x1, clip.y1}) < kClipReach;
  const __mmask8 present = clipNear ? static_cast<__mmask8>((1u << l.count) - 1) : 0;
  const I64x8 ax = LoadLanes(l.x[0]), ay = LoadLanes(l.y[0]);
  const I64x8 bx = LoadLanes(l.x[1]), by = LoadLanes(l.y[1]);
  const I64x8 ca = LoadLanes(l.color[0]), cb = LoadLanes(l.color[1]);
  const I64x8 zero = Splat64(0), one = Splat64(1);

  // Which lanes: near the origin, not a point, stored. Lines with every
  // pixel well inside the clip (most) need no cutting.
  const I64x8 near = Splat64(kNearLine);
  __mmask8 fast = present;
  for (const I64x8 c : {ax, ay, bx, by}) fast = _mm512_mask_cmplt_epi64_mask(fast, _mm512_abs_epi64(c), near);
  const I64x8 dx = _mm512_sub_epi64(bx, ax), dy = _mm512_sub_epi64(by, ay);
  fast &= _mm512_test_epi64_mask(_mm512_or_si512(dx, dy), _mm512_or_si512(dx, dy));
  const I64x8 clipX0 = Splat64(clip.x0), clipX1 = Splat64(clip.x1);
  const I64x8 clipY0 = Splat64(clip.y0), clipY1 = Splat64(clip.y1);
  __mmask8 inside = _mm512_cmpge_epi64_mask(_mm512_sub_epi64(PixelLanes(_mm512_min_epi64(ax, bx)), one), clipX0);
  inside = _mm512_mask_cmplt_epi64_mask(inside, _mm512_add_epi64(PixelLanes(_mm512_max_epi64(ax, bx)), Splat64(2)),
                                        clipX1);
  inside = _mm512_mask_cmpge_epi64_mask(inside, _mm512_sub_epi64(PixelLanes(_mm512_min_epi64(ay, by)), one), clipY0);
  inside = _mm512_mask_cmplt_epi64_mask(inside, _mm512_add_epi64(PixelLanes(_mm512_max_epi64(ay, by)), Splat64(2)),
                                        clipY1);
  fast = static_cast<__mmask8>(StoredLines(l, blend, fast));
  o.fast = fast;
  if (fast == 0) return;

  // Major coordinates M, minor coordinates m.
  const __mmask8 yMajor = _mm512_cmpgt_epi64_mask(_mm512_abs_epi64(dy), _mm512_abs_epi64(dx));
  const I64x8 aM = _mm512_mask_blend_epi64(yMajor, ax, ay), am = _mm512_mask_blend_epi64(yMajor, ay, ax);
  const I64x8 bM = _mm512_mask_blend_epi64(yMajor, bx, by);
  const I64x8 dM = _mm512_mask_blend_epi64(yMajor, dx, dy), dm = _mm512_mask_blend_epi64(yMajor, dy, dx);
  const __mmask8 forward = _mm512_cmpgt_epi64_mask(dM, zero);  // sM > 0
  const I64x8 adM = _mm512_abs_epi64(dM);
  const I64x8 up = Splat64(kSubpixelOne - 1);

  // The centre lines crossed, and the pixels whose diamonds hold a and b.
  const I64x8 cStart = _mm512_mask_blend_epi64(forward, PixelLanes(aM), PixelLanes(_mm512_add_epi64(aM, up)));
  const I64x8 cEnd = _mm512_mask_blend_epi64(forward, PixelLanes(_mm512_add_epi64(bM, up)), PixelLanes(bM));
  I64x8 count = _mm512_add_epi64(
      _mm512_mask_blend_epi64(forward, _mm512_sub_epi64(cStart, cEnd), _mm512_sub_epi64(cEnd, cStart)), one);
  I64x8 aPx, aPy, bPx, bPy;
  const __mmask8 aIn = DiamondOfLanes(ax, ay, yMajor, aPx, aPy);
  const __mmask8 bIn = DiamondOfLanes(bx, by, yMajor, bPx, bPy);
  const __mmask8 bLast = _mm512_mask_cmpeq_epi64_mask(_mm512_mask_cmpgt_epi64_mask(bIn, count, zero),
                                                      _mm512_mask_blend_epi64(yMajor, bPx, bPy), cEnd);
  count = _mm512_mask_sub_epi64(count, bLast, count, one);
  const I64x8 aCentre = _mm512_slli_epi64(_mm512_mask_blend_epi64(yMajor, aPx, aPy), kSubpixelBits);
  const __mmask8 pastCentre = _mm512_mask_cmplt_epi64_mask(forward, aCentre, aM) |
                              _mm512_mask_cmpgt_epi64_mask(static_cast<__mmask8>(~forward), aCentre, aM);
  const __mmask8 sameDiamond =
      _mm512_mask_cmpeq_epi64_mask(_mm512_mask_cmpeq_epi64_mask(bIn, aPx, bPx), aPy, bPy);
  __mmask8 first = fast & aIn & pastCentre & static_cast<__mmask8>(~sameDiamond);
  first = _mm512_mask_cmpge_epi64_mask(first, aPx, clipX0);
  first = _mm512_mask_cmplt_epi64_mask(first, aPx, clipX1);
  first = _mm512_mask_cmpge_epi64_mask(first, aPy, clipY0);
  first = _mm512_mask_cmplt_epi64_mask(first, aPy, clipY1);
  o.first = first;

  // The walk index k in [k0, k1]: minor ceil(num(k)/den).
  const I64x8 den = _mm512_slli_epi64(adM, kSubpixelBits);
  const I64x8 numStep = _mm512_slli_epi64(dm, kSubpixelBits);
  // The divisors |dM| and den = |dM|·256, whose inverses differ by an exact
  // power of two (a lane that is not set up here divides by one).
  const F64x8 adMD = DoubleLanes(_mm512_mask_blend_epi64(fast, one, adM));
  const DivisorLanes byAdM{adMD, _mm512_div_pd(_mm512_set1_pd(1.0), adMD)};
  const F64x8 toDen = _mm512_set1_pd(kSubpixelOne), fromDen = _mm512_set1_pd(1.0 / kSubpixelOne);
  const DivisorLanes byDen{_mm512_mul_pd(byAdM.d, toDen), _mm512_mul_pd(byAdM.inverse, fromDen)};
  const I64x8 along = _mm512_mullo_epi64(_mm512_sub_epi64(_mm512_slli_epi64(cStart, kSubpixelBits), aM), dm);
  const I64x8 num0 = _mm512_add_epi64(_mm512_mullo_epi64(_mm512_sub_epi64(am, Splat64(kSubpixelOne / 2)), adM),
                                      _mm512_mask_blend_epi64(forward, _mm512_sub_epi64(zero, along), along));
  I64x8 k0 = zero, k1 = _mm512_sub_epi64(count, one);
  const __mmask8 cut = static_cast<__mmask8>(fast & ~inside);
  if (cut != 0) {
    // Keep k where the major coordinate lies in [cM0, cM1) …
    const I64x8 cM0 = _mm512_mask_blend_epi64(yMajor, clipX0, clipY0);
    const I64x8 cM1 = _mm512_mask_blend_epi64(yMajor, clipX1, clipY1);
    const I64x8 cm0 = _mm512_mask_blend_epi64(yMajor, clipY0, clipX0);
    const I64x8 cm1 = _mm512_mask_blend_epi64(yMajor, clipY1, clipX1);
    k0 = _mm512_mask_max_epi64(k0, cut, k0,
                               _mm512_mask_blend_epi64(forward, _mm512_sub_epi64(cStart, _mm512_sub_epi64(cM1, one)),
                                                       _mm512_sub_epi64(cM0, cStart)));
    k1 = _mm512_mask_min_epi64(k1, cut, k1,
                               _mm512_mask_blend_epi64(forward, _mm512_sub_epi64(cStart, cM0),
                                                       _mm512_sub_epi64(_mm512_sub_epi64(cM1, one), cStart)));
    // … and the minor one, monotone in k, in [cm0, cm1).
    const __mmask8 rising = _mm512_mask_cmpgt_epi64_mask(cut, numStep, zero);
    const __mmask8 falling = _mm512_mask_cmplt_epi64_mask(cut, numStep, zero);
    const __mmask8 level = static_cast<__mmask8>(cut & ~(rising | falling));
    const F64x8 absStep = DoubleLanes(_mm512_mask_blend_epi64(static_cast<__mmask8>(rising | falling), one,
                                                              _mm512_abs_epi64(numStep)));
    const DivisorLanes byStep{absStep, _mm512_div_pd(_mm512_set1_pd(1.0), absStep)};
    const I64x8 lowNum = _mm512_sub_epi64(_mm512_mullo_epi64(_mm512_sub_epi64(cm0, one), den), num0);
    const I64x8 highNum = _mm512_sub_epi64(_mm512_mullo_epi64(_mm512_sub_epi64(cm1, one), den), num0);
    const I64x8 low = FloorDivLanes(lowNum, byStep), high = FloorDivLanes(highNum, byStep);
    k0 = _mm512_mask_max_epi64(k0, rising, k0, _mm512_add_epi64(low, one));
    k1 = _mm512_mask_min_epi64(k1, rising, k1, high);
    k0 = _mm512_mask_max_epi64(k0, falling, k0, _mm512_sub_epi64(zero, high));
    k1 = _mm512_mask_min_epi64(k1, falling, k1, _mm512_sub_epi64(_mm512_sub_epi64(zero, low), one));
    const I64x8 m = FloorDivLanes(_mm512_sub_epi64(_mm512_add_epi64(num0, den), one), byDen);
    const __mmask8 outside = _mm512_mask_cmplt_epi64_mask(level, m, cm0) | _mm512_mask_cmpge_epi64_mask(level, m, cm1);
    k1 = _mm512_mask_mov_epi64(k1, outside, Splat64(-1));
  }

  // State at k0.
  const I64x8 numAt =
      _mm512_sub_epi64(_mm512_add_epi64(_mm512_add_epi64(num0, _mm512_mullo_epi64(k0, numStep)), den), one);
  F64x8 rem, remStep;
  const I64x8 minor = WholeLanes(FloorDivInverse(DoubleLanes(numAt), byDen, rem));
  const I64x8 step = WholeLanes(FloorDivInverse(DoubleLanes(numStep), byDen, remStep));
  const I64x8 major = _mm512_mask_blend_epi64(forward, _mm512_sub_epi64(cStart, k0), _mm512_add_epi64(cStart, k0));
  const I64x8 pitchLanes = Splat64(pitch);
  const I64x8 sM = _mm512_mask_blend_epi64(forward, Splat64(-1), one);
  const I64x8 majorStride = _mm512_mask_blend_epi64(yMajor, sM, _mm512_mullo_epi64(sM, pitchLanes));
  const I64x8 minorStride = _mm512_mask_blend_epi64(yMajor, pitchLanes, one);
  _mm512_store_si512(o.index, _mm512_mask_blend_epi64(yMajor,
                                                      _mm512_add_epi64(_mm512_mullo_epi64(minor, pitchLanes), major),
                                                      _mm512_add_epi64(_mm512_mullo_epi64(major, pitchLanes), minor)));
  _mm512_store_si512(o.count, _mm512_add_epi64(_mm512_sub_epi64(k1, k0), one));
  _mm512_store_si512(o.baseStride, _mm512_add_epi64(majorStride, _mm512_mullo_epi64(step, minorStride)));
  _mm512_store_si512(o.minorStride, minorStride);
  _mm512_store_si512(o.rem, WholeLanes(rem));
  _mm512_store_si512(o.remStep, WholeLanes(remStep));
  _mm512_store_si512(o.den, den);
  _mm512_store_pd(o.denInverse, byDen.inverse);
  _mm512_store_si512(o.firstIndex, _mm512_add_epi64(_mm512_mullo_epi64(aPy, pitchLanes), aPx));
  const I64x8 toCentre = _mm512_sub_epi64(_mm512_slli_epi64(major, kSubpixelBits), aM);  // sM·offset

  // Colour in 16.16 from the first centre line on, as DrawLineAs has it.
  o.constant = _mm512_testn_epi64_mask(_mm512_xor_si512(ca, cb), Splat64(0x00FFFFFF));
  if (static_cast<__mmask8>(fast & ~o.constant) == 0) return;
  const I64x8 offset = _mm512_mask_blend_epi64(forward, _mm512_sub_epi64(zero, toCentre), toCentre);
  const I64x8 byte = Splat64(0xFF);
  for (int c = 0; c < 3; ++c) {
    const I64x8 shift = Splat64(kShifts[c]);
    const I64x8 va = _mm512_and_si512(_mm512_srlv_epi64(ca, shift), byte);
    const I64x8 vb = _mm512_and_si512(_mm512_srlv_epi64(cb, shift), byte);
    const I64x8 delta = _mm512_slli_epi64(_mm512_sub_epi64(vb, va), 16);
    const I64x8 stepC = TruncDivLanes(_mm512_slli_epi64(delta, kSubpixelBits), byAdM);
    const I64x8 valueC = _mm512_add_epi64(_mm512_add_epi64(_mm512_slli_epi64(va, 16), Splat64(32768)),
                                          TruncDivLanes(_mm512_mullo_epi64(delta, offset), byAdM));
    _mm256_store_si256(reinterpret_cast<__m256i*>(o.step[c]), _mm512_cvtepi64_epi32(stepC));
    _mm256_store_si256(reinterpret_cast<__m256i*>(o.value[c]), _mm512_cvtepi64_epi32(valueC));
  }
}

// to + v·j in lane j, without a multiplication: v, 2v and 4v added where j
// has those bits.
__attribute__((target(VANTREL_AVX512), always_inline)) inline I64x8 TimesLaneAdded(int64_t v, I64x8 to) {
  to = _mm512_mask_add_epi64(to, 0xAA, to, Splat64(v));
  to = _mm512_mask_add_epi64(to, 0xCC, to, Splat64(2 * v));
  return _mm512_mask_add_epi64(to, 0xF0, to, Splat64(4 * v));
}

// RunLine's walk of a stored line, eight pixels at a time (processors with
// AVX-512 VL, BW and DQ): lane j takes the pixels j, j + 8, j + 16, …, and
// the eight go out in one scatter. Pixel j's remainder rem + j·remStep is
// reduced below den once, at the start (the whole dens it holds are the minor
// steps taken by then); eight pixels' remainder 8·remStep is split likewise
// into whole minor steps, folded into the stride, and the rest, which makes
// a lane carry at most once a step. Colours as LineGouraud4 has them, or one
// colour when constant.
__attribute__((target(VANTREL_AVX512), noinline)) void WalkLineLanes(uint32_t* pixels, const LineLanes& l, int i,
                                                                     bool constant, uint32_t colour) {
  const int64_t count = l.count[i], den = l.den[i], remStep = l.remStep[i];
  const int64_t baseStride = l.baseStride[i], minorStride = l.minorStride[i];
  const I64x8 dens = Splat64(den), zero = Splat64(0);
  const I64x8 sum = TimesLaneAdded(remStep, Splat64(l.rem[i]));  // below 8·den
  // Its whole dens, 0 to 7.
  const DivisorLanes byDen{_mm512_set1_pd(static_cast<double>(den)), _mm512_set1_pd(l.denInverse[i])};
  F64x8 rest;
  const F64x8 taken = FloorDivInverse(DoubleLanes(sum), byDen, rest);
  // The remainders run shifted down by den, in [−den, 0), as in RunLine.
  I64x8 rem = _mm512_sub_epi64(WholeLanes(rest), dens);
  I64x8 index = _mm512_add_epi64(TimesLaneAdded(baseStride, Splat64(l.index[i])),
                                 _mm512_mul_epu32(WholeLanes(taken), Splat64(minorStride)));
  const int64_t eight = 8 * remStep, whole = eight / den;  // eight >= 0
  const I64x8 remStep8 = Splat64(eight - whole * den);
  const I64x8 indexStep8 = Splat64(8 * baseStride + whole * minorStride), carryStride = Splat64(minorStride);

  // (A line of one colour has no colour steps set up.)
  const U32x8 lane32{0, 1, 2, 3, 4, 5, 6, 7};
  U32x8 r{}, g{}, b{};
  uint32_t r8 = 0, g8 = 0, b8 = 0;
  if (!constant) {
    r = l.value[0][i] + lane32 * l.step[0][i];
    g = l.value[1][i] + lane32 * l.step[1][i];
    b = (l.value[2][i] << 8) + lane32 * (l.step[2][i] << 8);
    r8 = l.step[0][i] * 8;
    g8 = l.step[1][i] * 8;
    b8 = (l.step[2][i] << 8) * 8;
  }
  const U32x8 one = Splat8(ToPixel(colour));

  for (int64_t k = 0; k < count; k += 8) {
    const int64_t left = count - k;
    const __mmask8 live = left >= 8 ? 0xFF : static_cast<__mmask8>((1u << left) - 1);
    U32x8 pixel = one;
    if (!constant) {
      pixel = PackBytes(r, g, b);
      r += r8;
      g += g8;
      b += b8;
    }
    _mm512_mask_i64scatter_epi32(pixels, live, index, (__m256i)pixel, 4);
    rem = _mm512_add_epi64(rem, remStep8);
    const __mmask8 carry = _mm512_cmpge_epi64_mask(rem, zero);
    rem = _mm512_mask_sub_epi64(rem, carry, rem, dens);
    index = _mm512_add_epi64(index, indexStep8);
    index = _mm512_mask_add_epi64(index, carry, index, carryStride);
  }
}

// The batch's lines in order, once their lanes are set up: a line the lanes
// did not take as DrawOneLine draws it, the others from the lanes, their
// walks by walk(lanes, i, constant, colour).
template <class Walk>
void DrawLanesLines(const Target& target, const ClipBox& clip, const LineBatch& batch, const Blender& blend,
                    const LineLanes& lanes, Walk walk) {
  for (int i = 0; i < batch.count; ++i) {
    const bool headOnly = (batch.headOnly >> i) & 1;
    if (!((lanes.fast >> i) & 1)) {
      DrawOneLine(target, clip, batch.End(0, i), batch.End(1, i), blend, headOnly);
      continue;
    }
    const uint32_t colourA = batch.color[0][i];
    if ((lanes.first >> i) & 1) target.pixels[lanes.firstIndex[i]] = ToPixel(colourA);
    if (lanes.count[i] <= 0) continue;
    if (!headOnly) {
      walk(lanes, i, (lanes.constant >> i) & 1, colourA);
    } else if ((lanes.constant >> i) & 1) {  // cut short: the first walked pixel alone
      target.pixels[lanes.index[i]] = ToPixel(colourA);
    } else {  // its colour packed as the walk packs it
      target.pixels[lanes.index[i]] = (lanes.value[0][i] & 0xFF0000u) | ((lanes.value[1][i] >> 8) & 0xFF00u) |
                                      ((lanes.value[2][i] >> 16) & 0xFFu);
    }
  }
}

// The batch's lines, set up in lanes (processors with AVX-512 VL, BW and DQ
// only).
void DrawLinesAvx512(const Target& target, const ClipBox& clip, const LineBatch& batch, const Blender& blend) {
  LineLanes lanes;
  SetUpLineLanes(clip, target.pitch, batch, blend, lanes);
  DrawLanesLines(target, clip, batch, blend, lanes, [&](const LineLanes& l, int i, bool constant, uint32_t colour) {
    WalkLineLanes(target.pixels, l, i, constant, colour);
  });
}

// ---- lines in batches, AVX2 alone ----------------------------------------------
//
// SetUpLineLanes for four lines at a time in 256-bit lanes of doubles, for
// processors with AVX2 but not AVX-512. As in the triangles' 256-bit lanes,
// every integer of the set-up is carried as a whole double: the ends within
// ±2^24 and their differences, den = |dM|·256 below 2^33, num0 below 2^50, the
// cuts' numerators below 2^52 and the colours' below 2^49. So each addition,
// subtraction, multiplication, minimum, maximum and comparison is exact, the
// floor of a coordinate over 256 is a floor after multiplying by 1/256, and
// a division's floor is that of its rounded quotient (FloorDiv4). The walks
// are then RunLine's, line by line, as DrawLineAs runs them.

// DiamondOf for four lanes: the mask of the lanes whose point lies in a
// diamond, with that diamond's pixel in px, py.
__attribute__((target("avx2"), always_inline)) inline F64x4 DiamondOf4(F64x4 x, F64x4 y, F64x4 yMajor, F64x4& px,
                                                                     F64x4& py) {
  const F64x4 half = Splat4(kSubpixelOne / 2), zero = _mm256_setzero_pd(), one = Splat4(1.0);
  px = Pixel4(_mm256_add_pd(x, half));
  py = Pixel4(_mm256_add_pd(y, half));
  const F64x4 u = _mm256_sub_pd(x, _mm256_mul_pd(px, Splat4(kSubpixelOne)));
  const F64x4 v = _mm256_sub_pd(y, _mm256_mul_pd(py, Splat4(kSubpixelOne)));
  const F64x4 s = _mm256_add_pd(Abs4(u), Abs4(v));
  const F64x4 inside = _mm256_cmp_pd(s, half, _CMP_LT_OQ);
  const F64x4 border = _mm256_cmp_pd(s, half, _CMP_EQ_OQ);
  const F64x4 lower = _mm256_and_pd(border, _mm256_cmp_pd(v, zero, _CMP_GT_OQ));
  const F64x4 minusHalf = Splat4(-kSubpixelOne / 2);
  const F64x4 top = _mm256_and_pd(border, _mm256_cmp_pd(v, minusHalf, _CMP_EQ_OQ));
  const F64x4 left = _mm256_and_pd(_mm256_and_pd(_mm256_and_pd(border, yMajor), _mm256_cmp_pd(u, minusHalf, _CMP_EQ_OQ)),
                                   _mm256_cmp_pd(v, zero, _CMP_EQ_OQ));
  py = _mm256_sub_pd(py, _mm256_and_pd(top, one));
  px = _mm256_sub_pd(px, _mm256_and_pd(left, one));
  return _mm256_or_pd(_mm256_or_pd(inside, lower), _mm256_or_pd(top, left));
}

// The set-up of the lines first .. first + 3 of the batch (first is 0 or 4)
// among stored, the lines that store, into the same lanes of o, whose masks
// it ORs its lanes into (clip not empty).
__attribute__((target("avx2"), noinline)) void SetUpLineLanesAvx2(const ClipBox& clip, int64_t pitch,
                                                                  const LineBatch& l, int first, unsigned stored,
                                                                  LineLanes& o) {
  // Clip sides beyond 2^18 pixels would take the cuts' numerators past 2^53.
  constexpr int64_t kClipReach = int64_t{1} << 18;
  if (std::max({-clip.x0, -clip.y0, clip.x1, clip.y1}) >= kClipReach) return;
  const unsigned present = (l.count - first >= 4 ? 0xFu : (1u << (l.count - first)) - 1) & (stored >> first);
  const F64x4 ax = LoadLanes4(l.x[0] + first), ay = LoadLanes4(l.y[0] + first);
  const F64x4 bx = LoadLanes4(l.x[1] + first), by = LoadLanes4(l.y[1] + first);
  const __m128i ca = _mm_load_si128(reinterpret_cast<const __m128i*>(l.color[0] + first));
  const __m128i cb = _mm_load_si128(reinterpret_cast<const __m128i*>(l.color[1] + first));
  const F64x4 zero = _mm256_setzero_pd(), one = Splat4(1.0), subpixel = Splat4(kSubpixelOne);

  // Which lanes: near the origin, not a point. Lines with every pixel well
  // inside the clip (most) need no cutting.
  const F64x4 largest = _mm256_max_pd(_mm256_max_pd(Abs4(ax), Abs4(ay)), _mm256_max_pd(Abs4(bx), Abs4(by)));
  const F64x4 dx = _mm256_sub_pd(bx, ax), dy = _mm256_sub_pd(by, ay);
  const F64x4 point = _mm256_and_pd(_mm256_cmp_pd(dx, zero, _CMP_EQ_OQ), _mm256_cmp_pd(dy, zero, _CMP_EQ_OQ));
  const unsigned fast =
      present & Bits4(_mm256_cmp_pd(largest, Splat4(kNearLine), _CMP_LT_OQ)) & ~Bits4(point);
  if (fast == 0) return;
  const F64x4 clipX0 = Splat4(clip.x0), clipX1 = Splat4(clip.x1);
  const F64x4 clipY0 = Splat4(clip.y0), clipY1 = Splat4(clip.y1);
  const F64x4 two = Splat4(2.0);
  F64x4 inside = _mm256_cmp_pd(_mm256_sub_pd(Pixel4(_mm256_min_pd(ax, bx)), one), clipX0, _CMP_GE_OQ);
  inside = _mm256_and_pd(inside, _mm256_cmp_pd(_mm256_add_pd(Pixel4(_mm256_max_pd(ax, bx)), two), clipX1, _CMP_LT_OQ));
  inside = _mm256_and_pd(inside, _mm256_cmp_pd(_mm256_sub_pd(Pixel4(_mm256_min_pd(ay, by)), one), clipY0, _CMP_GE_OQ));
  inside = _mm256_and_pd(inside, _mm256_cmp_pd(_mm256_add_pd(Pixel4(_mm256_max_pd(ay, by)), two), clipY1, _CMP_LT_OQ));

  // Major coordinates M, minor coordinates m.
  const F64x4 yMajor = _mm256_cmp_pd(Abs4(dy), Abs4(dx), _CMP_GT_OQ);
  const F64x4 aM = Pick4(yMajor, ax, ay), am = Pick4(yMajor, ay, ax), bM = Pick4(yMajor, bx, by);
  const F64x4 dM = Pick4(yMajor, dx, dy), dm = Pick4(yMajor, dy, dx);
  const F64x4 forward = _mm256_cmp_pd(dM, zero, _CMP_GT_OQ);  // sM > 0
  const F64x4 adM = Abs4(dM);

  // The centre lines crossed, and the pixels whose diamonds hold a and b.
  const F64x4 cStart = Pick4(forward, Pixel4(aM), CeilPixel4(aM));
  const F64x4 cEnd = Pick4(forward, CeilPixel4(bM), Pixel4(bM));
  F64x4 count = _mm256_add_pd(Pick4(forward, _mm256_sub_pd(cStart, cEnd), _mm256_sub_pd(cEnd, cStart)), one);
  F64x4 aPx, aPy, bPx, bPy;
  const F64x4 aIn = DiamondOf4(ax, ay, yMajor, aPx, aPy);
  const F64x4 bIn = DiamondOf4(bx, by, yMajor, bPx, bPy);
  const F64x4 bLast = _mm256_and_pd(_mm256_and_pd(bIn, _mm256_cmp_pd(count, zero, _CMP_GT_OQ)),
                                    _mm256_cmp_pd(Pick4(yMajor, bPx, bPy), cEnd, _CMP_EQ_OQ));
  count = _mm256_sub_pd(count, _mm256_and_pd(bLast, one));
  const F64x4 aCentre = _mm256_mul_pd(Pick4(yMajor, aPx, aPy), subpixel);
  const F64x4 pastCentre =
      Pick4(forward, _mm256_cmp_pd(aCentre, aM, _CMP_GT_OQ), _mm256_cmp_pd(aCentre, aM, _CMP_LT_OQ));
  const F64x4 sameDiamond = _mm256_and_pd(
      bIn, _mm256_and_pd(_mm256_cmp_pd(aPx, bPx, _CMP_EQ_OQ), _mm256_cmp_pd(aPy, bPy, _CMP_EQ_OQ)));
  F64x4 firstLit = _mm256_andnot_pd(sameDiamond, _mm256_and_pd(aIn, pastCentre));
  firstLit = _mm256_and_pd(firstLit, _mm256_and_pd(_mm256_cmp_pd(aPx, clipX0, _CMP_GE_OQ),
                                                   _mm256_cmp_pd(aPx, clipX1, _CMP_LT_OQ)));
  firstLit = _mm256_and_pd(firstLit, _mm256_and_pd(_mm256_cmp_pd(aPy, clipY0, _CMP_GE_OQ),
                                                   _mm256_cmp_pd(aPy, clipY1, _CMP_LT_OQ)));

  // The walk index k in [k0, k1]: minor ceil(num(k)/den) (a point's lane
  // divides by one).
  const F64x4 den = _mm256_mul_pd(adM, subpixel);
  const F64x4 numStep = _mm256_mul_pd(dm, subpixel);
  const F64x4 byAdM = Pick4(_mm256_cmp_pd(adM, zero, _CMP_GT_OQ), one, adM);
  const F64x4 byDen = _mm256_mul_pd(byAdM, subpixel);
  const F64x4 along = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(cStart, subpixel), aM), dm);
  const F64x4 num0 = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(am, Splat4(kSubpixelOne / 2)), adM),
                                   Pick4(forward, _mm256_sub_pd(zero, along), along));
  F64x4 k0 = zero, k1 = _mm256_sub_pd(count, one);
  const unsigned cutLanes = fast & ~Bits4(inside);
  if (cutLanes != 0) {
    // (Lanes not set up here are cut too: their numbers are never read.)
    const F64x4 cut = _mm256_andnot_pd(inside, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
    // Keep k where the major coordinate lies in [cM0, cM1) …
    const F64x4 cM0 = Pick4(yMajor, clipX0, clipY0), cM1 = Pick4(yMajor, clipX1, clipY1);
    const F64x4 cm0 = Pick4(yMajor, clipY0, clipX0), cm1 = Pick4(yMajor, clipY1, clipX1);
    const F64x4 lastM = _mm256_sub_pd(cM1, one);
    k0 = Pick4(cut, k0,
               _mm256_max_pd(k0, Pick4(forward, _mm256_sub_pd(cStart, lastM), _mm256_sub_pd(cM0, cStart))));
    k1 = Pick4(cut, k1,
               _mm256_min_pd(k1, Pick4(forward, _mm256_sub_pd(cStart, cM0), _mm256_sub_pd(lastM, cStart))));
    // … and the minor one, monotone in k, in [cm0, cm1).
    const F64x4 rising = _mm256_and_pd(cut, _mm256_cmp_pd(numStep, zero, _CMP_GT_OQ));
    const F64x4 falling = _mm256_and_pd(cut, _mm256_cmp_pd(numStep, zero, _CMP_LT_OQ));
    const F64x4 level = _mm256_andnot_pd(_mm256_or_pd(rising, falling), cut);
    const F64x4 absStep = Pick4(_mm256_or_pd(rising, falling), one, Abs4(numStep));
    const F64x4 lowNum = _mm256_sub_pd(_mm256_mul_pd(_mm256_sub_pd(cm0, one), den), num0);
    const F64x4 highNum = _mm256_sub_pd(_mm256_mul_pd(_mm256_sub_pd(cm1, one), den), num0);
    F64x4 rest;
    const F64x4 low = FloorDiv4(lowNum, absStep, rest);
    const F64x4 high = FloorDiv4(highNum, absStep, rest);
    k0 = Pick4(rising, k0, _mm256_max_pd(k0, _mm256_add_pd(low, one)));
    k1 = Pick4(rising, k1, _mm256_min_pd(k1, high));
    k0 = Pick4(falling, k0, _mm256_max_pd(k0, _mm256_sub_pd(zero, high)));
    k1 = Pick4(falling, k1, _mm256_min_pd(k1, _mm256_sub_pd(_mm256_sub_pd(zero, low), one)));
    const F64x4 m = FloorDiv4(_mm256_sub_pd(_mm256_add_pd(num0, den), one), byDen, rest);
    const F64x4 outside = _mm256_and_pd(
        level, _mm256_or_pd(_mm256_cmp_pd(m, cm0, _CMP_LT_OQ), _mm256_cmp_pd(m, cm1, _CMP_GE_OQ)));
    k1 = Pick4(outside, k1, Splat4(-1.0));
  }

  // State at k0 (a lane whose k0 lies past k1 draws no walk, and its state
  // is never read).
  const F64x4 numAt = _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(num0, _mm256_mul_pd(k0, numStep)), den), one);
  F64x4 rem, remStep;
  const F64x4 minor = FloorDiv4(numAt, byDen, rem);
  const F64x4 step = FloorDiv4(numStep, byDen, remStep);
  const F64x4 major = Pick4(forward, _mm256_sub_pd(cStart, k0), _mm256_add_pd(cStart, k0));
  const F64x4 pitchLanes = Splat4(static_cast<double>(pitch));
  const F64x4 sM = Pick4(forward, Splat4(-1.0), one);
  const F64x4 majorStride = Pick4(yMajor, sM, _mm256_mul_pd(sM, pitchLanes));
  const F64x4 minorStride = Pick4(yMajor, pitchLanes, one);
  auto put = [&](int64_t* to, F64x4 v) __attribute__((target("avx2"), always_inline)) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(to + first), WholeBits(v));
  };
  put(o.index, Pick4(yMajor, _mm256_add_pd(_mm256_mul_pd(minor, pitchLanes), major),
                     _mm256_add_pd(_mm256_mul_pd(major, pitchLanes), minor)));
  put(o.count, _mm256_add_pd(_mm256_sub_pd(k1, k0), one));
  put(o.baseStride, _mm256_add_pd(majorStride, _mm256_mul_pd(step, minorStride)));
  put(o.minorStride, minorStride);
  put(o.rem, rem);
  put(o.remStep, remStep);
  put(o.den, den);
  put(o.firstIndex, _mm256_add_pd(_mm256_mul_pd(aPy, pitchLanes), aPx));
  o.fast |= fast << first;
  o.first |= (fast & Bits4(firstLit)) << first;

  // Colour in 16.16 from the first centre line on, as DrawLineAs has it.
  const __m128i colours = _mm_and_si128(_mm_xor_si128(ca, cb), _mm_set1_epi32(0x00FFFFFF));
  const unsigned constant =
      static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(colours, _mm_setzero_si128()))));
  o.constant |= constant << first;
  if ((fast & ~constant) == 0) return;
  const F64x4 toCentre = _mm256_sub_pd(_mm256_mul_pd(major, subpixel), aM);  // sM·offset
  const F64x4 offset = Pick4(forward, _mm256_sub_pd(zero, toCentre), toCentre);
  for (int c = 0; c < 3; ++c) {
    const F64x4 va = ChannelLanes4(ca, kShifts[c]);
    const F64x4 delta = _mm256_mul_pd(_mm256_sub_pd(ChannelLanes4(cb, kShifts[c]), va), Splat4(65536.0));
    const F64x4 stepC = TruncDiv4(_mm256_mul_pd(delta, subpixel), byAdM);
    const F64x4 valueC = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(va, Splat4(65536.0)), Splat4(32768.0)),
                                       TruncDiv4(_mm256_mul_pd(delta, offset), byAdM));
    _mm_store_si128(reinterpret_cast<__m128i*>(o.step[c] + first), Low32Bits(stepC));
    _mm_store_si128(reinterpret_cast<__m128i*>(o.value[c] + first), Low32Bits(valueC));
  }
}

// A line's walk from its lanes, as DrawLineAs runs it.
void WalkLineRuns(uint32_t* pixels, const LineLanes& l, int i, bool constant, uint32_t colour, const Blender& blend) {
  auto walk = [&](auto c) {
    if (l.minorStride[i] == 1)
      RunLine<WriteKind::Store, decltype(c), true>(pixels, l.index[i], l.count[i], l.baseStride[i], 1, l.rem[i],
                                                    l.remStep[i], l.den[i], c, blend);
    else
      RunLine<WriteKind::Store>(pixels, l.index[i], l.count[i], l.baseStride[i], l.minorStride[i], l.rem[i],
                                l.remStep[i], l.den[i], c, blend);
  };
  if (constant)
    walk(LineConstant{colour});
  else
    walk(LineGouraud4(l.value[0][i], l.value[1][i], l.value[2][i] << 8, l.step[0][i], l.step[1][i],
                      l.step[2][i] << 8));
}

// The batch's lines, set up four at a time in 256-bit lanes (processors with
// AVX2).
void DrawLinesAvx2(const Target& target, const ClipBox& clip, const LineBatch& batch, const Blender& blend) {
  LineLanes lanes;
  const unsigned stored = StoredLines(batch, blend, (1u << batch.count) - 1);
  SetUpLineLanesAvx2(clip, target.pitch, batch, 0, stored, lanes);
  if (batch.count > 4) SetUpLineLanesAvx2(clip, target.pitch, batch, 4, stored, lanes);
  DrawLanesLines(target, clip, batch, blend, lanes, [&](const LineLanes& l, int i, bool constant, uint32_t colour) {
    WalkLineRuns(target.pixels, l, i, constant, colour, blend);
  });
}

}  // namespace

void DrawLineSnapped(const Target& target, const ClipBox& clip, const SnappedVertex& a, const SnappedVertex& b,
                     const Blender& blend) {
  if (VectorLevel().load(std::memory_order_relaxed) == 2) {  // a batch of one, set up as in a batch
    if (clip.Empty()) return;
    LineBatch one;
    one.Add(a, b);
    DrawLinesAvx512(target, clip, one, blend);
  } else {
    DrawOneLine(target, clip, a, b, blend);
  }
}

bool StoresLine(const Blender& blend, uint32_t a, uint32_t b) {
  Blender resolved = blend;
  return Classify(resolved, (a >> 24) == (b >> 24), a >> 24) == WriteKind::Store;
}

void DrawLinesSnapped(const Target& target, const ClipBox& clip, LineBatch& batch, const Blender& blend) {
  if (batch.count > 0 && !clip.Empty()) {
    if (VectorLevel().load(std::memory_order_relaxed) == 2) {
      DrawLinesAvx512(target, clip, batch, blend);
    } else if (VectorLevel().load(std::memory_order_relaxed) == 1) {
      DrawLinesAvx2(target, clip, batch, blend);
    } else {
      for (int i = 0; i < batch.count; ++i)
        DrawOneLine(target, clip, batch.End(0, i), batch.End(1, i), blend, (batch.headOnly >> i) & 1);
    }
  }
  batch.count = 0;
  batch.headOnly = 0;
}

void PlotSnapped(const Target& target, const ClipBox& clip, const SnappedVertex& v, const Blender& blendIn) {
  const int32_t x = PixelOf(v.x), y = PixelOf(v.y);
  if (x < clip.x0 || x >= clip.x1 || y < clip.y0 || y >= clip.y1) return;
  uint32_t* p = target.pixels + int64_t{y} * target.pitch + x;
  Blender blend = blendIn;
  switch (Classify(blend, true, v.color >> 24)) {
    case WriteKind::Store: *p = ToPixel(v.color); break;
    case WriteKind::Blend: *p = BlendPixel(blend, v.color, *p); break;
    case WriteKind::Nothing: break;
  }
}

}  // namespace detail

// ---- public entry points ----------------------------------------------------

namespace {

// n copies of v with 64-byte steps of explicit 16-byte stores, which the
// compiler keeps as vector stores at any optimisation level. Each step also
// asks for the line `ahead` pixels further on (a read prefetch; 0: the line
// being written, which costs next to nothing).
void FillPixels(uint32_t* p, int64_t n, uint32_t v, int64_t ahead) {
  const detail::U32x4 x = detail::U32x4{} + v;
  int64_t k = 0;
  for (; k + 16 <= n; k += 16) {
    __builtin_prefetch(p + k + ahead, 0, 3);
    detail::Store4(p + k, x);
    detail::Store4(p + k + 4, x);
    detail::Store4(p + k + 8, x);
    detail::Store4(p + k + 12, x);
  }
  for (; k + 4 <= n; k += 4) detail::Store4(p + k, x);
  for (; k < n; ++k) p[k] = v;
}

// Fills `rows` rows of w pixels, pitch apart, with v, each row asking for
// the lines of the row kAhead further down as it goes (read prefetches). A
// surface left alone for a while has its lines in memory rather than in a
// cache, and its stores would then wait for one line after another; with the
// reads on their way ahead, a 320x240 clear from memory takes about 40 % less
// time, and one from the caches the same.
void FillRows(uint32_t* p, int64_t pitch, int64_t w, int64_t rows, uint32_t v) {
  constexpr int64_t kAhead = 2;
  for (int64_t y = 0; y < rows; ++y) FillPixels(p + y * pitch, w, v, y + kAhead < rows ? kAhead * pitch : 0);
}

}  // namespace

void FillRect(const Target& target, const Rect& r, uint32_t pixel) {
  const detail::ClipBox c = detail::ClipToTarget(target, r);
  if (c.Empty()) return;
  const int64_t w = c.x1 - c.x0;
  uint32_t* const first = target.pixels + int64_t{c.y0} * target.pitch + c.x0;
  if (target.pitch == w) {  // one contiguous run, taken in pieces of 1 KB
    constexpr int64_t kPiece = 256;
    const int64_t n = w * (c.y1 - c.y0), pieces = n / kPiece;
    FillRows(first, kPiece, kPiece, pieces, pixel);
    FillPixels(first + pieces * kPiece, n - pieces * kPiece, pixel, 0);
    return;
  }
  FillRows(first, target.pitch, w, c.y1 - c.y0, pixel);
}

int32_t SnapToSubpixel(float v) { return detail::SnapDouble(v); }

namespace {

bool Finite(const ScreenVertex& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

detail::SnappedVertex Snap(const ScreenVertex& v) { return {SnapToSubpixel(v.x), SnapToSubpixel(v.y), v.color}; }

}  // namespace

void FillTriangle(const Target& target, const Rect& clip, const ScreenVertex& a, const ScreenVertex& b,
                  const ScreenVertex& c, D3DSHADEMODE shade, const BlendState& blend) {
  if (!Finite(a) || !Finite(b) || !Finite(c)) return;
  detail::FillTriangleSnapped(target, detail::ClipToTarget(target, clip), Snap(a), Snap(b), Snap(c),
                              shade == D3DSHADE_FLAT, detail::ResolveBlend(blend));
}

void DrawLine(const Target& target, const Rect& clip, const ScreenVertex& a, const ScreenVertex& b,
              const BlendState& blend) {
  if (!Finite(a) || !Finite(b)) return;
  detail::DrawLineSnapped(target, detail::ClipToTarget(target, clip), Snap(a), Snap(b), detail::ResolveBlend(blend));
}

}  // namespace raster
