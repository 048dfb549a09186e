// Triangles filled a batch at a time against the same triangles filled one by
// one: the batch's set-up runs in vector lanes on processors that have them,
// and every kind of triangle a lane may meet is mixed into the batches
// (needles, vertices far outside, zero area, constant colour, blends that
// come down to a store, to nothing or to a real blend), so that a lane that
// took the wrong way, or a batch that lost the order, changes pixels.
// Lines likewise, with lines cut by the clip, far ends, points, lines
// thousands of pixels long, ends on pixel centres, diamond corners and edges,
// and level lines (one coordinate kept) on the rows and columns along the
// clip's sides.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "RasterCanvas.h"
#include "platform/Raster.h"
#include "platform/RasterInternal.h"

namespace {

using raster::ScreenVertex;
using raster::detail::Blender;
using raster::detail::ClipBox;
using raster::detail::LineBatch;
using raster::detail::SnappedVertex;
using raster::detail::TriangleBatch;
using raster_testing::Canvas;
using raster_testing::Rng;

enum class Kind { Plain, Needle, Far, ZeroArea, OneColour, kCount };
const char* const kKindNames[] = {"plain", "needle", "far", "zero area", "one colour"};

// A snapped coordinate around the canvas: whole pixels to quarter pixels.
int32_t Around(Rng& rng, int size) { return rng.Int(-12 * 256, (size + 12) * 256); }

struct Triangle {
  SnappedVertex v[3];
  Kind kind;
};

Triangle Make(Rng& rng, Kind kind, int w, int h, uint32_t alphaMask) {
  Triangle t{{}, kind};
  auto colour = [&] { return (static_cast<uint32_t>(rng.gen()) | 0xFF000000u) & alphaMask; };
  for (auto& p : t.v) p = {Around(rng, w), Around(rng, h), colour()};
  switch (kind) {
    case Kind::Plain:
      break;
    case Kind::Needle: {  // three nearly collinear vertices of different colours
      const int32_t dx = rng.Int(-40 * 256, 40 * 256), dy = rng.Int(-30 * 256, 30 * 256);
      t.v[1] = {t.v[0].x + dx, t.v[0].y + dy, colour()};
      t.v[2] = {t.v[0].x + 2 * dx + rng.Int(-3, 3), t.v[0].y + 2 * dy + rng.Int(-3, 3), colour()};
      break;
    }
    case Kind::Far: {  // one or two vertices beyond ±2^24 on one axis or both
      auto far = [&] {
        const int32_t d = (1 << 24) + rng.Int(0, (1 << 30) - (1 << 24));
        return rng.Int(0, 1) ? d : -d;
      };
      const int first = rng.Int(0, 2);
      for (int k = 0; k < rng.Int(1, 2); ++k) {
        SnappedVertex& p = t.v[(first + k) % 3];
        switch (rng.Int(0, 2)) {
          case 0: p.x = far(); break;
          case 1: p.y = far(); break;
          default: p.x = far(), p.y = far(); break;
        }
      }
      break;
    }
    case Kind::ZeroArea:
      t.v[2] = {2 * t.v[1].x - t.v[0].x, 2 * t.v[1].y - t.v[0].y, t.v[2].color};
      break;
    case Kind::OneColour:
      t.v[1].color = t.v[2].color = t.v[0].color;
      break;
    default:
      break;
  }
  return t;
}

// The blend states the batches are drawn with. alphaMask is applied to the
// colours of some vertices (or line ends), so that a batch mixes primitives
// that store, blend and draw nothing.
struct BlendCase {
  const char* name;
  raster::BlendState state;
  uint32_t alphaMask;
};
const BlendCase kBlendCases[] = {
    {"no blending", {}, 0xFFFFFFFFu},
    {"alpha blend, opaque colours (a store)", {true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, 0xFFFFFFFFu},
    {"alpha blend, mixed alphas", {true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, 0x7FFFFFFFu},
    {"alpha blend, transparent colours (nothing)", {true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, 0x00FFFFFFu},
    {"both-source alpha, opaque", {true, D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO}, 0xFFFFFFFFu},
    {"additive", {true, D3DBLEND_ONE, D3DBLEND_ONE}, 0xFFFFFFFFu},
};

void Noise(Canvas& c) {
  for (size_t i = 0; i < c.pixels.size(); ++i) c.pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
}

TEST(RasterBatch, EveryBatchGivesThePixelsOfItsTrianglesOneByOne) {
  const int w = 64, h = 48;
  Rng rng(2024);
  const bool wide = raster::detail::UseWideVectors(true);
  const bool masked = raster::detail::UseMaskedStores(true);
  Canvas oneByOne(w, h), batched(w, h), batchedMerges(w, h), batchedNarrow(w, h);
  for (const BlendCase& bc : kBlendCases) {
    const Blender blend = raster::detail::ResolveBlend(bc.state);
    for (int trial = 0; trial < 600; ++trial) {
      const int count = 1 + trial % TriangleBatch::kSize;
      const bool flat = trial % 5 == 0;
      const ClipBox clip = trial % 3 == 0 ? ClipBox{5, 3, 50, 40} : ClipBox{0, 0, w, h};
      Triangle tris[TriangleBatch::kSize];
      std::string kinds;
      for (int i = 0; i < count; ++i) {
        const auto kind = static_cast<Kind>(rng.Int(0, static_cast<int>(Kind::kCount) - 1));
        // Mixed alphas: some vertices keep a full alpha, so a batch mixes
        // triangles that store, blend and draw nothing.
        const uint32_t alphaMask = rng.Int(0, 2) == 0 ? 0xFFFFFFFFu : bc.alphaMask;
        tris[i] = Make(rng, kind, w, h, alphaMask);
        if (flat) tris[i].v[1].color = tris[i].v[2].color = tris[i].v[0].color;
        kinds += std::string(kKindNames[static_cast<int>(kind)]) + (i + 1 < count ? ", " : "");
      }

      // The reference: one by one, with the per-triangle set-up of the
      // eight-pixel merging writer.
      raster::detail::UseWideVectors(true);
      raster::detail::UseMaskedStores(false);
      Noise(oneByOne);
      for (int i = 0; i < count; ++i)
        raster::detail::FillTriangleSnapped(oneByOne.target(), clip, tris[i].v[0], tris[i].v[1], tris[i].v[2], flat,
                                            blend);

      // The batch, with the best writer the processor has, with the
      // eight-pixel merges (whose batches have a set-up of their own) and
      // with the plainest one.
      for (Canvas* c : {&batched, &batchedMerges, &batchedNarrow}) {
        raster::detail::UseWideVectors(c != &batchedNarrow);
        raster::detail::UseMaskedStores(c == &batched);
        Noise(*c);
        TriangleBatch batch;
        for (int i = 0; i < count; ++i) batch.Add(tris[i].v[0], tris[i].v[1], tris[i].v[2]);
        raster::detail::FillTrianglesSnapped(c->target(), clip, batch, flat, blend);
        EXPECT_EQ(batch.count, 0);
      }
      ASSERT_EQ(oneByOne.pixels, batched.pixels) << bc.name << ", trial " << trial << ": " << kinds;
      ASSERT_EQ(oneByOne.pixels, batchedMerges.pixels) << bc.name << ", trial " << trial << ": " << kinds;
      ASSERT_EQ(oneByOne.pixels, batchedNarrow.pixels) << bc.name << ", trial " << trial << ": " << kinds;
    }
  }
  raster::detail::UseWideVectors(wide);
  raster::detail::UseMaskedStores(masked);
}

// A triangle whose right-most vertex lies within a pixel left of column
// `last`, the others up to 3 (thin) or 30 pixels to its left, one of them on
// or below the last of h rows.
Triangle EndingOn(Rng& rng, int last, int h, bool thin, uint32_t alphaMask) {
  const int span = (thin ? 3 : 30) * 256;
  const int32_t right = last * 256 - rng.Int(0, 255);
  auto colour = [&] { return (static_cast<uint32_t>(rng.gen()) | 0xFF000000u) & alphaMask; };
  return Triangle{{{right, rng.Int(-2 * 256, (h + 2) * 256), colour()},
                   {right - rng.Int(0, span), rng.Int((h - 1) * 256, (h + 3) * 256), colour()},
                   {right - rng.Int(0, span), rng.Int(-3 * 256, (h + 3) * 256), colour()}},
                  Kind::Plain};
}

// The triangle t filled as a batch of its own.
void FillAsBatch(const raster::Target& target, const ClipBox& clip, const Triangle& t, bool flat,
                 const Blender& blend) {
  TriangleBatch batch;
  batch.Add(t.v[0], t.v[1], t.v[2]);
  raster::detail::FillTrianglesSnapped(target, clip, batch, flat, blend);
}

// Triangles whose right end lies on each of the last columns of the target,
// with rows down to its last row, filled by every writer. The writers that
// store eight pixels at once by a merge rewrite the pixels past the span
// with their own values, so they must keep to the clip: the canvas has no
// padding, and a merge past the end of the last row runs off the pixels
// (which the sanitizer build reports; see also the guarded test below). The
// colours must come out as the plainest writer's whichever way each
// triangle takes.
TEST(RasterBatch, TrianglesEndingOnTheLastColumnsGiveTheSamePixelsWithEveryWriter) {
  const int w = 40, h = 12;
  Rng rng(1812);
  const bool wide = raster::detail::UseWideVectors(true);
  const bool masked = raster::detail::UseMaskedStores(true);
  const Blender store = raster::detail::ResolveBlend({});
  struct Level {
    const char* name;
    bool wide, masked;
  };
  const Level levels[] = {{"four pixels", false, false}, {"eight-pixel merges", true, false}, {"best", true, true}};
  Canvas canvas[3] = {Canvas(w, h), Canvas(w, h), Canvas(w, h)}, batched(w, h);
  for (int last = w - 12; last <= w + 1; ++last) {
    for (int trial = 0; trial < 120; ++trial) {
      Triangle t = EndingOn(rng, last, h, trial % 2 != 0, ~0u);
      SnappedVertex* const v = t.v;
      const bool flat = trial % 5 == 0;
      if (trial % 7 == 0) v[1].color = v[2].color = v[0].color;
      const ClipBox clip = trial % 3 == 0 ? ClipBox{2, 1, last - 3, h} : ClipBox{0, 0, w, h};
      auto where = [&] {
        return std::string(": last column ") + std::to_string(last) + ", trial " + std::to_string(trial) +
               ", vertices (" + std::to_string(v[0].x) + "," + std::to_string(v[0].y) + ") (" +
               std::to_string(v[1].x) + "," + std::to_string(v[1].y) + ") (" + std::to_string(v[2].x) + "," +
               std::to_string(v[2].y) + ")";
      };
      for (int i = 0; i < 3; ++i) {
        raster::detail::UseWideVectors(levels[i].wide);
        raster::detail::UseMaskedStores(levels[i].masked);
        Noise(canvas[i]);
        raster::detail::FillTriangleSnapped(canvas[i].target(), clip, v[0], v[1], v[2], flat, store);
        // The same triangle in a batch, which each level sets up its own way.
        Noise(batched);
        FillAsBatch(batched.target(), clip, t, flat, store);
        ASSERT_EQ(canvas[0].pixels, batched.pixels) << levels[i].name << " batched" << where();
      }
      for (int i = 1; i < 3; ++i) ASSERT_EQ(canvas[0].pixels, canvas[i].pixels) << levels[i].name << where();
    }
  }
  raster::detail::UseWideVectors(wide);
  raster::detail::UseMaskedStores(masked);
}

// Target rows whose pixels right of the clip lie on pages that may not be
// touched at all: a writer that so much as rewrites a pixel there with its
// own value (as a merge of eight does) stops the test with a fault, in any
// build. Each row is two pages, the clip the first of them; the target is
// wider than the clip, into the second.
struct GuardedRows {
  int64_t page = sysconf(_SC_PAGESIZE);
  int clipWidth = static_cast<int>(page / 4), width = clipWidth + 40, rows;
  uint32_t* pixels = nullptr;
  explicit GuardedRows(int rowCount) : rows(rowCount) {
    void* p = mmap(nullptr, static_cast<size_t>(2 * page * rows), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) return;
    pixels = static_cast<uint32_t*>(p);
    for (int y = 0; y < rows; ++y)
      if (mprotect(reinterpret_cast<char*>(pixels) + (2 * y + 1) * page, static_cast<size_t>(page), PROT_NONE) != 0)
        pixels = nullptr;
  }
  ~GuardedRows() {
    if (pixels) munmap(pixels, static_cast<size_t>(2 * page * rows));
  }
  raster::Target target() const { return {pixels, width, rows, clipWidth * 2}; }
  std::vector<uint32_t> Clip() const {
    std::vector<uint32_t> out;
    for (int y = 0; y < rows; ++y) out.insert(out.end(), pixels + 2 * y * clipWidth, pixels + (2 * y + 1) * clipWidth);
    return out;
  }
};

TEST(RasterBatch, NoWriterTouchesAPixelRightOfTheClip) {
  GuardedRows rows(12);
  ASSERT_NE(rows.pixels, nullptr) << "no guarded pages";
  const int cx1 = rows.clipWidth, h = rows.rows;
  Rng rng(2512);
  const bool wide = raster::detail::UseWideVectors(true);
  const bool masked = raster::detail::UseMaskedStores(true);
  const struct {
    bool wide, masked;
  } levels[] = {{false, false}, {true, false}, {true, true}};
  for (const BlendCase& bc : kBlendCases) {
    const Blender blend = raster::detail::ResolveBlend(bc.state);
    for (int last = cx1 - 12; last <= cx1 + 2; ++last) {
      for (int trial = 0; trial < 24; ++trial) {
        const Triangle t = EndingOn(rng, last, h, trial % 2 != 0, bc.alphaMask);
        const SnappedVertex* const v = t.v;
        const ClipBox clip{cx1 - 50, 0, cx1, h};
        std::vector<uint32_t> first;
        auto refill = [&] {
          for (int y = 0; y < h; ++y) std::fill_n(rows.pixels + 2 * y * cx1, cx1, 0x00123456u + y);
        };
        for (const auto& level : levels) {
          raster::detail::UseWideVectors(level.wide);
          raster::detail::UseMaskedStores(level.masked);
          refill();
          raster::detail::FillTriangleSnapped(rows.target(), clip, v[0], v[1], v[2], trial % 5 == 0, blend);
          if (first.empty())
            first = rows.Clip();
          else
            ASSERT_EQ(first, rows.Clip()) << bc.name << ", last column " << last << ", trial " << trial;
          refill();
          FillAsBatch(rows.target(), clip, t, trial % 5 == 0, blend);
          ASSERT_EQ(first, rows.Clip()) << bc.name << " batched, last column " << last << ", trial " << trial;
        }
      }
    }
  }
  raster::detail::UseWideVectors(wide);
  raster::detail::UseMaskedStores(masked);
}

// An empty clip draws nothing and still empties the batch.
TEST(RasterBatch, AnEmptyClipDrawsNothing) {
  Canvas c(16, 16);
  TriangleBatch batch;
  batch.Add({0, 0, 0xFF0000FFu}, {16 * 256, 0, 0xFF00FF00u}, {0, 16 * 256, 0xFFFF0000u});
  raster::detail::FillTrianglesSnapped(c.target(), ClipBox{4, 4, 4, 12}, batch, false, Blender{});
  EXPECT_EQ(batch.count, 0);
  EXPECT_EQ(c.Count(raster_testing::kUntouched), 16 * 16);
}

// Edges over thousands of rows: the masked writers step each edge with its
// remainder kept as a binary fraction, whose rounding must not move a single
// pixel however far the walk goes. One edge of every triangle runs through
// pixel centres every few rows, where a fraction taken the least bit too
// high moves the row's first pixel, and its ends lie up to 2^24 away (the
// largest divisors the lanes take) or beyond (the one-by-one set-up). Walks of
// 2^15 rows and more take the one-by-one set-up too. The reference is the
// plainest writer, which keeps the exact remainder.
TEST(RasterBatch, LongEdgesThroughPixelCentresKeepEveryPixel) {
  struct Case {
    const char* name;
    int height;
    int32_t reach;  // how far the ends may lie, in subpixels
    int trials;
  };
  const Case cases[] = {
      {"6,000 rows, ends within 2^24", 6000, (1 << 24) - 6000 * 256, 40},
      {"6,000 rows, ends up to 2^28", 6000, 1 << 28, 20},
      {"2^15 rows and more", 33000, (1 << 24) - 33000 * 256, 8},
  };
  // The vertices lie within 8 pixels of w columns; the target is wider, so
  // that the eight-pixel merges' lanes walk every triangle with the binary
  // fractions rather than taking those near the right side down the rows
  // with exact remainders.
  const int w = 24, width = w + 16;
  const bool wide = raster::detail::UseWideVectors(true);
  const bool masked = raster::detail::UseMaskedStores(true);
  Rng rng(77);
  for (const Case& k : cases) {
    Canvas exact(width, k.height), batched(width, k.height);
    int64_t written = 0;
    for (int trial = 0; trial < k.trials; ++trial) {
      Triangle tris[TriangleBatch::kSize];
      for (Triangle& t : tris) {
        auto colour = [&] { return static_cast<uint32_t>(rng.gen()) | 0xFF000000u; };
        // A pixel centre on the canvas, and a step of p pixels across and q
        // rows down between the centres the edge meets.
        const int32_t cx = rng.Int(0, w - 1) * 256, cy = rng.Int(0, k.height - 1) * 256;
        const int32_t p = rng.Int(-3, 3), q = rng.Int(1, 7);
        const int32_t most = std::max(1, k.reach / (256 * q * std::max(1, std::abs(p))));
        int32_t up = rng.Int(1, most), down = rng.Int(1, most);
        // In every other trial the end to the right stays within 8 pixels
        // of the w columns (the far end to the left still gives the large
        // divisors), so that the eight-pixel merges' lanes walk the
        // triangle with their binary fractions.
        if (trial % 2 != 0 && p != 0) {
          int32_t& right = p > 0 ? down : up;
          right = std::min(right, std::max(1, (w + 8 - cx / 256) / std::abs(p)));
        }
        t.v[0] = {cx - up * 256 * p, cy - up * 256 * q, colour()};
        t.v[1] = {cx + down * 256 * p, cy + down * 256 * q, colour()};
        // The third vertex anywhere beside the canvas, on either side.
        t.v[2] = {rng.Int(-8 * 256, (w + 8) * 256), rng.Int(-256 * 256, (k.height + 256) * 256), colour()};
      }
      const ClipBox clip{0, 0, width, k.height};
      raster::detail::UseWideVectors(false);
      exact.Clear();
      for (const Triangle& t : tris)
        raster::detail::FillTriangleSnapped(exact.target(), clip, t.v[0], t.v[1], t.v[2], false, Blender{});
      raster::detail::UseWideVectors(true);
      for (const bool maskedStores : {true, false}) {
        raster::detail::UseMaskedStores(maskedStores);
        batched.Clear();
        TriangleBatch batch;
        for (const Triangle& t : tris) batch.Add(t.v[0], t.v[1], t.v[2]);
        raster::detail::FillTrianglesSnapped(batched.target(), clip, batch, false, Blender{});
        ASSERT_EQ(exact.pixels, batched.pixels)
            << k.name << ", trial " << trial << (maskedStores ? ", best writer" : ", eight-pixel merges");
      }
      written += static_cast<int64_t>(exact.pixels.size()) - exact.Count(raster_testing::kUntouched);
    }
    // Most rows of the canvas are drawn in most trials.
    EXPECT_GT(written, int64_t{w} * k.height * k.trials / 4) << k.name;
  }
  raster::detail::UseWideVectors(wide);
  raster::detail::UseMaskedStores(masked);
}

enum class LineKind { Plain, Cut, Long, Far, Point, OneColour, HalfPixels, Level, kCount };
const char* const kLineKindNames[] = {"plain",      "cut", "long", "far", "point", "one colour",
                                      "half pixels", "level"};

struct Line {
  SnappedVertex a, b;
};

Line MakeLine(Rng& rng, LineKind kind, int w, int h, uint32_t alphaMask) {
  auto colour = [&] { return (static_cast<uint32_t>(rng.gen()) | 0xFF000000u) & alphaMask; };
  // Well inside: a pixel and more from every side of the canvas.
  auto inside = [&](int size) { return rng.Int(2 * 256, (size - 3) * 256); };
  Line l{{inside(w), inside(h), colour()}, {inside(w), inside(h), colour()}};
  switch (kind) {
    case LineKind::Plain:
      break;
    case LineKind::Cut:  // ends around the canvas, so that the clip may cut either
      l.a = {Around(rng, w), Around(rng, h), l.a.color};
      l.b = {Around(rng, w), Around(rng, h), l.b.color};
      break;
    case LineKind::Long: {  // from the canvas out to thousands of pixels, within ±2^24
      const int32_t reach = 60000 * 256;
      (rng.Int(0, 1) ? l.a : l.b) = {rng.Int(-reach, reach), rng.Int(-reach, reach), colour()};
      break;
    }
    case LineKind::Far: {  // an end beyond ±2^24 on one axis
      const int32_t d = (1 << 24) + rng.Int(0, (1 << 30) - (1 << 24));
      (rng.Int(0, 1) ? l.b.x : l.b.y) = rng.Int(0, 1) ? d : -d;
      break;
    }
    case LineKind::Point:
      l.b = {l.a.x, l.a.y, l.b.color};
      break;
    case LineKind::OneColour:
      l.b.color = l.a.color;
      break;
    case LineKind::HalfPixels:  // ends on centres, corners and edge midpoints of the diamonds
      l.a = {rng.Int(-6, 2 * w + 6) * 128, rng.Int(-6, 2 * h + 6) * 128, l.a.color};
      l.b = {rng.Int(-6, 2 * w + 6) * 128, rng.Int(-6, 2 * h + 6) * 128, l.b.color};
      break;
    case LineKind::Level: {  // horizontal or vertical, from just outside the canvas to just inside
      const bool across = rng.Int(0, 1) == 1;
      const int32_t along = (across ? rng.Int(-3, h + 3) : rng.Int(-3, w + 3)) * 256 + rng.Int(-1, 1) * 128;
      const int size = across ? w : h;
      const int32_t from = Around(rng, size), to = Around(rng, size);
      l.a = across ? SnappedVertex{from, along, l.a.color} : SnappedVertex{along, from, l.a.color};
      l.b = across ? SnappedVertex{to, along, l.b.color} : SnappedVertex{along, to, l.b.color};
      break;
    }
    default:
      break;
  }
  return l;
}

TEST(RasterBatch, EveryLineBatchGivesThePixelsOfItsLinesOneByOne) {
  const int w = 64, h = 48;
  Rng rng(2025);
  const bool wide = raster::detail::UseWideVectors(true);
  const bool masked = raster::detail::UseMaskedStores(true);
  Canvas oneByOne(w, h), batched(w, h), plain(w, h);
  for (const BlendCase& bc : kBlendCases) {
    const Blender blend = raster::detail::ResolveBlend(bc.state);
    for (int trial = 0; trial < 1500; ++trial) {
      const int count = 1 + trial % LineBatch::kSize;
      const ClipBox clip = trial % 3 == 0 ? ClipBox{5, 3, 50, 40} : ClipBox{0, 0, w, h};
      Line lines[LineBatch::kSize];
      std::string kinds;
      for (int i = 0; i < count; ++i) {
        const auto kind = static_cast<LineKind>(rng.Int(0, static_cast<int>(LineKind::kCount) - 1));
        const uint32_t alphaMask = rng.Int(0, 2) == 0 ? 0xFFFFFFFFu : bc.alphaMask;
        lines[i] = MakeLine(rng, kind, w, h, alphaMask);
        kinds += std::string(kLineKindNames[static_cast<int>(kind)]) + (i + 1 < count ? ", " : "");
      }

      // The reference: one by one, each line set up on its own.
      raster::detail::UseMaskedStores(false);
      Noise(oneByOne);
      for (int i = 0; i < count; ++i)
        raster::detail::DrawLineSnapped(oneByOne.target(), clip, lines[i].a, lines[i].b, blend);

      // The batch with the lanes where the processor has them, and without.
      for (Canvas* c : {&batched, &plain}) {
        raster::detail::UseMaskedStores(c == &batched);
        Noise(*c);
        LineBatch batch;
        for (int i = 0; i < count; ++i) batch.Add(lines[i].a, lines[i].b);
        raster::detail::DrawLinesSnapped(c->target(), clip, batch, blend);
        EXPECT_EQ(batch.count, 0);
      }
      ASSERT_EQ(oneByOne.pixels, batched.pixels) << bc.name << ", trial " << trial << ": " << kinds;
      ASSERT_EQ(oneByOne.pixels, plain.pixels) << bc.name << ", trial " << trial << ": " << kinds;
    }
  }
  raster::detail::UseWideVectors(wide);
  raster::detail::UseMaskedStores(masked);
}

// Both vector switches on for a test's life, then as they were.
struct VectorsOn {
  const bool wide = raster::detail::UseWideVectors(true);
  const bool masked = raster::detail::UseMaskedStores(true);
  ~VectorsOn() {
    raster::detail::UseWideVectors(wide);
    raster::detail::UseMaskedStores(masked);
  }
};

// The lines drawn one by one, each set up on its own, and as one batch with
// the lanes of either width, each on a cleared canvas of its own: whether
// the batches gave the pixels of the lines one by one.
::testing::AssertionResult BatchesGiveTheLinesOneByOne(const Line* lines, int count, const ClipBox& clip,
                                                       Canvas& oneByOne, Canvas& batched, Canvas& plain) {
  const Blender store{};
  raster::detail::UseMaskedStores(false);
  oneByOne.Clear();
  for (int i = 0; i < count; ++i)
    raster::detail::DrawLineSnapped(oneByOne.target(), clip, lines[i].a, lines[i].b, store);
  for (Canvas* c : {&batched, &plain}) {
    raster::detail::UseMaskedStores(c == &batched);
    c->Clear();
    LineBatch batch;
    for (int i = 0; i < count; ++i) batch.Add(lines[i].a, lines[i].b);
    raster::detail::DrawLinesSnapped(c->target(), clip, batch, store);
  }
  if (oneByOne.pixels != batched.pixels) return ::testing::AssertionFailure() << "the masked lanes differ";
  if (oneByOne.pixels != plain.pixels) return ::testing::AssertionFailure() << "the 256-bit lanes differ";
  return ::testing::AssertionSuccess();
}

// Lines as long as the lanes take (ends up to 2^24 − 1 sub-pixels, 65536
// pixels, from the origin) on a canvas as wide, or as tall, as their clip
// may be (2^18 − 1 pixels, and three the other way): the walks' numbers and
// the clip's cuts reach the sizes up to which the lanes are exact (the
// cuts' products near 2^51). The lines run along the long side or steeply
// across it, so that either axis is the major one, mixed with far ends.
TEST(RasterBatch, LinesAtTheLanesLimitsGiveThePixelsOfTheirLinesOneByOne) {
  constexpr int kLong = (1 << 18) - 1, kShort = 3;
  constexpr int32_t kReach = (1 << 24) - 1;
  Rng rng(2031);
  const VectorsOn vectors;
  for (const bool acrossRows : {true, false}) {  // the canvas long in x, or in y
    const int w = acrossRows ? kLong : kShort, h = acrossRows ? kShort : kLong;
    Canvas oneByOne(w, h), batched(w, h), plain(w, h);
    const ClipBox clip{0, 0, w, h};
    // An end far along the long side (a coordinate up to the reach, often
    // the reach itself) and one on the short side, near the canvas.
    auto along = [&] {
      const int32_t v = rng.Int(0, 3) == 0 ? kReach : rng.Int(kReach / 2, kReach);
      return rng.Int(0, 1) ? v : -v;
    };
    auto near = [&] { return rng.Int(-4 * 256, (kShort + 4) * 256); };
    auto end = [&](bool crossing) {
      // crossing: the end lies far out on the short side's axis, so the line
      // crosses the canvas's few rows (or columns) at a steep angle.
      const int32_t longAxis = crossing ? rng.Int(0, kReach) : along();
      const int32_t shortAxis = crossing ? along() : near();
      return acrossRows ? SnappedVertex{longAxis, shortAxis, static_cast<uint32_t>(rng.gen()) | 0xFF000000u}
                        : SnappedVertex{shortAxis, longAxis, static_cast<uint32_t>(rng.gen()) | 0xFF000000u};
    };
    for (int trial = 0; trial < 300; ++trial) {
      const int count = 1 + trial % LineBatch::kSize;
      Line lines[LineBatch::kSize];
      for (int i = 0; i < count; ++i) {
        const bool crossing = rng.Int(0, 1) == 1;
        lines[i] = {end(crossing), end(crossing)};
        if (crossing && rng.Int(0, 1))  // one end's short-side coordinate of the other sign, so it crosses
          (acrossRows ? lines[i].b.y : lines[i].b.x) *= -1;
        if (rng.Int(0, 7) == 0) (acrossRows ? lines[i].b.x : lines[i].b.y) = kReach + rng.Int(1, 1 << 20);  // far
      }
      ASSERT_TRUE(BatchesGiveTheLinesOneByOne(lines, count, clip, oneByOne, batched, plain))
          << (acrossRows ? "wide" : "tall") << ", trial " << trial;
    }
    EXPECT_GT(static_cast<int>(oneByOne.pixels.size()) - oneByOne.Count(raster_testing::kUntouched), 0);
  }
}

// Diagonals (|dx| = |dy|, along the diamonds' edges) of every length up to
// 16 pixels on the 1/256 grid, in the four directions, from a pixel centre,
// a point inside a pixel and a diamond's corner: each step of their walks is
// exactly one minor step, a whole multiple with no remainder.
TEST(RasterBatch, DiagonalsOfEveryLengthGiveThePixelsOfTheirLinesOneByOne) {
  const int w = 40, h = 40;
  const VectorsOn vectors;
  Canvas oneByOne(w, h), batched(w, h), plain(w, h);
  const ClipBox clip{0, 0, w, h};
  const int32_t starts[][2] = {{20 * 256, 20 * 256}, {20 * 256 + 77, 19 * 256 + 200}, {19 * 256 + 128, 20 * 256}};
  const int sx[] = {1, 1, -1, -1}, sy[] = {1, -1, 1, -1};
  for (const auto& start : starts)
    for (int first = 1; first <= 16 * 256; first += LineBatch::kSize / 4) {  // each length four ways
      Line lines[LineBatch::kSize];
      for (int i = 0; i < LineBatch::kSize; ++i) {
        const int length = first + i / 4, d = i % 4;
        lines[i] = {{start[0], start[1], 0xFF000000u | static_cast<uint32_t>(length * 2654435761u >> 8)},
                    {start[0] + sx[d] * length, start[1] + sy[d] * length, 0xFF00FFFFu - static_cast<uint32_t>(length)}};
      }
      ASSERT_TRUE(BatchesGiveTheLinesOneByOne(lines, LineBatch::kSize, clip, oneByOne, batched, plain))
          << "lengths from " << first << " (1/256 px)";
    }
}

// A line, its reverse and a line from the first one's start (a fan's spoke
// twice and its next edge), drawn one by one in full and queued as the
// wireframe queues them, where the spoke is cut short (CutIfRetraced) and
// then dropped (DropIfRelit): the same pixels. The spoke as the first of a
// batch, in its middle and as its last (the reverse then in the next batch);
// the next edge ending a pixel or less away (its start's diamond may then
// hold its end too) or further; every kind of line, cut by the clip or not;
// stored, blended and invisible lines.
TEST(RasterBatch, AFanSpokeCutShortOrDroppedLeavesTheSamePixels) {
  const int w = 64, h = 48;
  Rng rng(2027);
  const bool wide = raster::detail::UseWideVectors(true);
  const bool masked = raster::detail::UseMaskedStores(true);
  Canvas full(w, h), queued(w, h);
  int cuts = 0, drops = 0;
  for (const BlendCase& bc : kBlendCases) {
    const Blender blend = raster::detail::ResolveBlend(bc.state);
    for (int trial = 0; trial < 1200; ++trial) {
      const ClipBox clip = trial % 3 == 0 ? ClipBox{5, 3, 50, 40} : ClipBox{0, 0, w, h};
      const auto kind = static_cast<LineKind>(rng.Int(0, static_cast<int>(LineKind::kCount) - 1));
      const uint32_t alphaMask = rng.Int(0, 2) == 0 ? 0xFFFFFFFFu : bc.alphaMask;
      const Line spoke = MakeLine(rng, kind, w, h, alphaMask);
      const Line other = MakeLine(rng, LineKind::Plain, w, h, alphaMask);  // for the colours of the next two
      const int reach = rng.Int(0, 1) ? 300 : 2000;  // the next edge's end, up to this far (1/256 px) from its start
      Line lines[LineBatch::kSize + 2];
      const int before = trial % 3 == 0 ? 0 : trial % 3 == 1 ? 3 : LineBatch::kSize - 1;
      for (int i = 0; i < before; ++i) lines[i] = MakeLine(rng, LineKind::Plain, w, h, alphaMask);
      lines[before] = spoke;
      lines[before + 1] = {{spoke.b.x, spoke.b.y, other.a.color}, {spoke.a.x, spoke.a.y, other.b.color}};
      lines[before + 2] = {{spoke.a.x, spoke.a.y, other.b.color},
                           {spoke.a.x + rng.Int(-reach, reach), spoke.a.y + rng.Int(-reach, reach), other.a.color}};
      const int count = before + 3;
      const int level = trial % 4 == 0 ? 0 : trial % 4 == 1 ? 1 : 2;  // portable, wide, masked lanes
      raster::detail::UseWideVectors(level > 0);
      raster::detail::UseMaskedStores(level > 1);

      Noise(full);
      for (int i = 0; i < count; ++i)
        raster::detail::DrawLineSnapped(full.target(), clip, lines[i].a, lines[i].b, blend);
      Noise(queued);
      LineBatch batch;
      for (int i = 0; i < count; ++i) {
        const Line& l = lines[i];
        if (raster::detail::StoresLine(blend, l.a.color, l.b.color)) {
          const int was = batch.count;
          batch.DropIfRelit(l.a, l.b);
          drops += batch.count < was;
          batch.CutIfRetraced(l.a, l.b);
          cuts += i == before + 1 && batch.headOnly != 0;
        }
        if (batch.count == LineBatch::kSize) raster::detail::DrawLinesSnapped(queued.target(), clip, batch, blend);
        batch.Add(l.a, l.b);
      }
      raster::detail::DrawLinesSnapped(queued.target(), clip, batch, blend);
      ASSERT_EQ(full.pixels, queued.pixels) << bc.name << ", trial " << trial << ": "
                                            << kLineKindNames[static_cast<int>(kind)] << ", level " << level
                                            << ", after " << before << ", reach " << reach;
    }
  }
  // Most trials store their lines; a spoke last in its batch is drawn before
  // its reverse comes, and then neither cut nor dropped.
  EXPECT_GT(cuts, 2000);
  EXPECT_GT(drops, 1000);
  raster::detail::UseWideVectors(wide);
  raster::detail::UseMaskedStores(masked);
}

// The same, exhaustively around the tie points: the spoke's start on every
// eighth of a pixel across one pixel and its borders (diamond centres,
// corners and edges), its other end on every half pixel around, the next
// edge's end on every pixel around; the clip whole, and cutting through the
// start's pixel. Stored lines, with the lanes and without.
TEST(RasterBatch, AFanSpokeCutShortOrDroppedLeavesTheSamePixelsAtEveryStartOnAFineGrid) {
  const int w = 10, h = 10;
  const bool wide = raster::detail::UseWideVectors(true);
  const bool masked = raster::detail::UseMaskedStores(true);
  Canvas full(w, h), queued(w, h);
  const ClipBox clips[] = {{0, 0, w, h}, {5, 4, 9, 9}};
  const Blender store{};
  for (const bool lanes : {true, false}) {
    raster::detail::UseWideVectors(lanes);
    for (const ClipBox& clip : clips) {
      int drops = 0;
      for (int ax = 5 * 256 - 128; ax <= 5 * 256 + 128; ax += 32)
        for (int ay = 5 * 256 - 128; ay <= 5 * 256 + 128; ay += 32)
          for (int bx = 2 * 256; bx <= 8 * 256; bx += 128)
            for (int by = 2 * 256; by <= 8 * 256; by += 128)
              for (int cx = 2 * 256; cx <= 8 * 256; cx += 256)
                for (int cy = 2 * 256; cy <= 8 * 256; cy += 256) {
                  const SnappedVertex lines[3][2] = {{{ax, ay, 0xFF102030u}, {bx, by, 0xFF405060u}},
                                                     {{bx, by, 0xFFD0E0F0u}, {ax, ay, 0xFFA0B0C0u}},
                                                     {{ax, ay, 0xFFA0B0C0u}, {cx, cy, 0xFF708090u}}};
                  full.Fill(0x111111u);
                  queued.Fill(0x111111u);
                  LineBatch batch;
                  for (const auto& l : lines) {
                    raster::detail::DrawLineSnapped(full.target(), clip, l[0], l[1], store);
                    const int was = batch.count;
                    batch.DropIfRelit(l[0], l[1]);
                    drops += batch.count < was;
                    batch.CutIfRetraced(l[0], l[1]);
                    batch.Add(l[0], l[1]);
                  }
                  raster::detail::DrawLinesSnapped(queued.target(), clip, batch, store);
                  ASSERT_EQ(full.pixels, queued.pixels) << "start " << ax << "," << ay << ", end " << bx << ","
                                                        << by << ", next end " << cx << "," << cy << ", clip "
                                                        << clip.x0 << "," << clip.y0 << (lanes ? ", lanes" : "");
                }
      EXPECT_GT(drops, 300000);
    }
  }
  raster::detail::UseWideVectors(wide);
  raster::detail::UseMaskedStores(masked);
}

// Wireframe through the device: every triangle's three edges, in order, as
// lines drawn one by one. Fans like the cones' (a centre and a ring), strips
// and lists, with ends on the 1/256 grid and on diamond centres and corners,
// some outside the viewport, so that the shared edges (each drawn twice, once
// the other way) meet every place in a batch, its last one included, and
// every blend, where a shared edge blended twice must stay blended twice.
TEST(RasterBatch, WireframeDrawsEveryEdgeOfEveryTriangleAsItsOwnLine) {
  constexpr int kSize = 64;  // a viewport of 64 x 64: halves of 32, so the mapping is exact
  struct Level {
    const char* name;
    bool wide, masked;
  };
  const Level levels[] = {{"masked lanes", true, true}, {"wide", true, false}, {"portable", false, false}};
  const bool wide = raster::detail::UseWideVectors(true);
  const bool masked = raster::detail::UseMaskedStores(true);
  Rng rng(2026);
  Canvas device(kSize, kSize), reference(kSize, kSize);
  D3DVIEWPORT7 viewport{};
  viewport.dwWidth = viewport.dwHeight = kSize;
  viewport.dvMaxZ = 1;
  const raster::Rect all{0, 0, kSize, kSize};
  for (const BlendCase& bc : kBlendCases) {
    raster::PipelineState state;
    state.fill = D3DFILL_WIREFRAME;
    state.cull = D3DCULL_NONE;
    state.lighting = false;
    state.alphaBlend = bc.state.enable;
    state.srcBlend = bc.state.src;
    state.destBlend = bc.state.dest;
    for (int trial = 0; trial < 120; ++trial) {
      const D3DPRIMITIVETYPE type = trial % 4 == 3 ? D3DPT_TRIANGLESTRIP : trial % 4 == 2 ? D3DPT_TRIANGLELIST
                                                                                         : D3DPT_TRIANGLEFAN;
      // Screen places: mostly on the 1/256 grid, some on half pixels.
      auto place = [&] {
        return rng.Int(0, 3) == 0 ? static_cast<float>(rng.Int(-6, 2 * kSize + 12)) * 0.5f
                                  : rng.Grid(-6, kSize + 6);
      };
      auto colour = [&] {
        return (static_cast<uint32_t>(rng.gen()) | 0xFF000000u) & (rng.Int(0, 2) ? 0xFFFFFFFFu : bc.alphaMask);
      };
      std::vector<ScreenVertex> screen;
      const int count = rng.Int(3, 40);
      if (type == D3DPT_TRIANGLEFAN) {
        const float cx = place(), cy = place(), radius = static_cast<float>(rng.Int(4, 40));
        screen.push_back({cx, cy, colour()});
        for (int i = 1; i < count; ++i) {  // a closed ring: the last vertex repeats the first
          const double angle = 6.283185307179586 * ((i - 1) % (count - 2)) / (count - 2);
          screen.push_back({static_cast<float>(std::floor((cx + radius * std::cos(angle)) * 256) / 256),
                            static_cast<float>(std::floor((cy + radius * std::sin(angle)) * 256) / 256), colour()});
        }
      } else {
        for (int i = 0; i < count; ++i) screen.push_back({place(), place(), colour()});
      }
      // The device's vertices: x = X/32 − 1, y = 1 − Y/32, exact in float.
      std::vector<D3DLVERTEX> vertices;
      for (const ScreenVertex& v : screen) {
        D3DLVERTEX in{};
        in.x = v.x / 32.0f - 1.0f;
        in.y = 1.0f - v.y / 32.0f;
        in.z = 0.5f;
        in.dcColor = v.color;
        vertices.push_back(in);
      }
      // The triangles in the device's order, zero area (on the grid) left out.
      std::vector<std::array<int, 3>> triangles;
      for (int i = 0; i + 2 < count; type == D3DPT_TRIANGLELIST ? i += 3 : ++i) {
        if (type == D3DPT_TRIANGLEFAN)
          triangles.push_back({0, i + 1, i + 2});
        else if (type == D3DPT_TRIANGLESTRIP && i % 2 == 1)
          triangles.push_back({i, i + 2, i + 1});
        else
          triangles.push_back({i, i + 1, i + 2});
      }
      for (const Level& level : levels) {
        raster::detail::UseWideVectors(level.wide);
        raster::detail::UseMaskedStores(level.masked);
        Noise(device);
        Noise(reference);
        raster::DrawPrimitive(device.target(), viewport, state, type, vertices.data(), static_cast<uint32_t>(count));
        for (const auto& t : triangles) {
          auto snapped = [&](int k) {
            return SnappedVertex{raster::SnapToSubpixel(screen[k].x), raster::SnapToSubpixel(screen[k].y), 0};
          };
          const SnappedVertex a = snapped(t[0]), b = snapped(t[1]), c = snapped(t[2]);
          if (int64_t{b.x - a.x} * (c.y - a.y) - int64_t{b.y - a.y} * (c.x - a.x) == 0) continue;
          for (int e = 0; e < 3; ++e)
            raster::DrawLine(reference.target(), all, screen[t[e]], screen[t[(e + 1) % 3]], bc.state);
        }
        ASSERT_EQ(reference.pixels, device.pixels) << bc.name << ", " << level.name << ", trial " << trial;
      }
    }
  }
  raster::detail::UseWideVectors(wide);
  raster::detail::UseMaskedStores(masked);
}

// An empty clip draws no line and still empties the batch.
TEST(RasterBatch, AnEmptyClipDrawsNoLine) {
  Canvas c(16, 16);
  LineBatch batch;
  batch.Add({0, 0, 0xFF0000FFu}, {16 * 256, 7 * 256, 0xFF00FF00u});
  raster::detail::DrawLinesSnapped(c.target(), ClipBox{4, 4, 4, 12}, batch, Blender{});
  EXPECT_EQ(batch.count, 0);
  EXPECT_EQ(c.Count(raster_testing::kUntouched), 16 * 16);
}

}  // namespace
