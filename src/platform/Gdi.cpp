#include "platform/Gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/Font.h"

namespace gdi {

struct Object {
  int style = PS_SOLID;
  COLORREF color = 0;
};

struct Context {
  uint32_t* pixels = nullptr;
  int width = 0, height = 0, pitch = 0;
  HGDIOBJ pen = nullptr;
  COLORREF bk = RGB(255, 255, 255);
  COLORREF text = RGB(0, 0, 0);
  int x = 0, y = 0;
  RECT drawn{0, 0, 0, 0};  // what was drawn since TakeDrawnBounds; empty when right <= left

  // Adds the box from (x0, y0) to (x1, y1), both corners included, clipped
  // to the pixels.
  void Mark(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    const int64_t l = std::max<int64_t>(0, std::min(x0, x1)), t = std::max<int64_t>(0, std::min(y0, y1));
    const int64_t r = std::min<int64_t>(width, std::max(x0, x1) + 1), b = std::min<int64_t>(height, std::max(y0, y1) + 1);
    if (l >= r || t >= b) return;
    if (drawn.right <= drawn.left) {
      drawn = RECT{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r), static_cast<int32_t>(b)};
      return;
    }
    drawn.left = std::min<int32_t>(drawn.left, static_cast<int32_t>(l));
    drawn.top = std::min<int32_t>(drawn.top, static_cast<int32_t>(t));
    drawn.right = std::max<int32_t>(drawn.right, static_cast<int32_t>(r));
    drawn.bottom = std::max<int32_t>(drawn.bottom, static_cast<int32_t>(b));
  }

  void Plot(int px, int py, uint32_t value) {
    if (px >= 0 && py >= 0 && px < width && py < height) pixels[static_cast<size_t>(py) * pitch + px] = value;
  }
};

namespace {
// Pens outlive any context; the registry frees those never deleted when the
// program ends.
std::unordered_map<const Object*, std::unique_ptr<Object>>& Pens() {
  static std::unordered_map<const Object*, std::unique_ptr<Object>> pens;
  return pens;
}
bool IsPen(HGDIOBJ object) { return Pens().count(object) != 0; }
Object& BlackPen() {
  static Object black{PS_SOLID, RGB(0, 0, 0)};
  return black;
}
}  // namespace

HDC CreateDCOnPixels(uint32_t* pixels, int width, int height, int pitch) {
  auto* dc = new Context;
  dc->pixels = pixels;
  dc->width = width;
  dc->height = height;
  dc->pitch = pitch;
  dc->pen = &BlackPen();
  return dc;
}

void DestroyDC(HDC dc) { delete dc; }

RECT TakeDrawnBounds(HDC dc) {
  if (!dc) return RECT{0, 0, 0, 0};
  const RECT r = dc->drawn;
  dc->drawn = RECT{0, 0, 0, 0};
  return r;
}

int LivePenCount() { return static_cast<int>(Pens().size()); }

}  // namespace gdi

using gdi::Context;

HPEN CreatePen(int style, int /*width*/, COLORREF color) {
  if (style != PS_SOLID && style != PS_NULL) return nullptr;
  auto pen = std::make_unique<gdi::Object>(gdi::Object{style, color & 0x00FFFFFFu});
  HPEN handle = pen.get();
  gdi::Pens().emplace(handle, std::move(pen));
  return handle;
}

BOOL DeleteObject(HGDIOBJ object) { return gdi::Pens().erase(object) != 0 ? 1 : 0; }

COLORREF SetBkColor(HDC dc, COLORREF color) {
  if (!dc) return CLR_INVALID;
  const COLORREF old = dc->bk;
  dc->bk = color & 0x00FFFFFFu;
  return old;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  if (!dc) return CLR_INVALID;
  const COLORREF old = dc->text;
  dc->text = color & 0x00FFFFFFu;
  return old;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc || !object || !(object == &gdi::BlackPen() || gdi::IsPen(object))) return nullptr;
  HGDIOBJ old = dc->pen;
  dc->pen = object;
  return old;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  if (!dc) return 0;
  if (previous) *previous = POINT{dc->x, dc->y};
  dc->x = x;
  dc->y = y;
  return 1;
}

// Bresenham from the current position to (x, y), the end point left out.
// Pixels outside the surface are skipped; axis-aligned lines (all the frames
// are) stop as soon as they leave it.
BOOL LineTo(HDC dc, int x, int y) {
  if (!dc) return 0;
  const int x0 = dc->x, y0 = dc->y;
  dc->x = x;
  dc->y = y;
  if (!dc->pen || dc->pen->style == PS_NULL) return 1;
  const uint32_t value = gdi::ToPixel(dc->pen->color);
  const int64_t dx = std::llabs(int64_t{x} - x0), dy = std::llabs(int64_t{y} - y0);
  const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
  if (dx == 0 && dy == 0) return 1;
  dc->Mark(x0, y0, x, y);  // the line's box: a little more than its pixels, never less
  if (dy == 0 || dx == 0) {  // axis-aligned: the frames are made of these
    // The pixels from the start up to the end (left out), clipped to the
    // surface: [lo, hi) along the line.
    const int64_t from = dy == 0 ? x0 : y0, to = dy == 0 ? x : y;
    const int64_t size = dy == 0 ? dc->width : dc->height;
    const int64_t across = dy == 0 ? y0 : x0, acrossSize = dy == 0 ? dc->height : dc->width;
    if (across < 0 || across >= acrossSize) return 1;
    const int64_t lo = std::max<int64_t>(0, from < to ? from : to + 1);
    const int64_t hi = std::min<int64_t>(size, from < to ? to : from + 1);
    if (lo >= hi) return 1;
    if (dy == 0) {
      uint32_t* row = dc->pixels + static_cast<size_t>(across) * dc->pitch;
      std::fill(row + lo, row + hi, value);
    } else {
      for (int64_t py = lo; py < hi; ++py) dc->pixels[static_cast<size_t>(py) * dc->pitch + across] = value;
    }
    return 1;
  }
  const int64_t steps = dx > dy ? dx : dy;
  int64_t err = (dx > dy ? dx : -dy) / 2;
  int64_t px = x0, py = y0;
  for (int64_t i = 0; i < steps; ++i) {
    if (px >= 0 && py >= 0 && px < dc->width && py < dc->height)  // Plot's own test, before narrowing
      dc->Plot(static_cast<int>(px), static_cast<int>(py), value);
    const int64_t e = err;
    if (e > -dx) {
      err -= dy;
      px += sx;
    }
    if (e < dy) {
      err += dx;
      py += sy;
    }
  }
  return 1;
}

// A glyph row's eight pixels, as lanes: lane c is bit 7 - c of the row.
typedef uint32_t U32x8 __attribute__((vector_size(32)));
typedef int32_t I32x8 __attribute__((vector_size(32)));
constexpr U32x8 kCellBits = {128, 64, 32, 16, 8, 4, 2, 1};

BOOL TextOutA(HDC dc, int x, int y, const char* text, int count) {
  if (!dc || count < 0 || (!text && count > 0)) return 0;
  const uint32_t fg = gdi::ToPixel(dc->text), bg = gdi::ToPixel(dc->bk);
  const U32x8 fg8 = U32x8{} + fg, bg8 = U32x8{} + bg;
  if (count > 0)
    dc->Mark(x, y, int64_t{x} + int64_t{count} * font::kCellWidth - 1, int64_t{y} + font::kCellHeight - 1);
  // The rows and columns of each cell on the surface, found once.
  const int r0 = static_cast<int>(std::clamp<int64_t>(-int64_t{y}, 0, font::kCellHeight));
  const int r1 = static_cast<int>(std::clamp<int64_t>(int64_t{dc->height} - y, 0, font::kCellHeight));
  for (int i = 0; i < count; ++i) {
    const int64_t cellX = int64_t{x} + int64_t{i} * font::kCellWidth;
    if (cellX >= dc->width) break;
    if (cellX + font::kCellWidth <= 0) continue;
    const int c0 = static_cast<int>(std::max<int64_t>(0, -cellX));
    const int c1 = static_cast<int>(std::min<int64_t>(font::kCellWidth, int64_t{dc->width} - cellX));
    const uint8_t* rows = font::Glyph(static_cast<unsigned char>(text[i]));
    if (c0 == 0 && c1 == font::kCellWidth) {  // a whole cell row: eight pixels at once
      for (int r = r0; r < r1; ++r) {
        const I32x8 set = ((U32x8{} + rows[r]) & kCellBits) != 0;
        const U32x8 out = (fg8 & set) | (bg8 & ~set);
        std::memcpy(dc->pixels + static_cast<size_t>(int64_t{y} + r) * dc->pitch + cellX, &out, sizeof out);
      }
      continue;
    }
    for (int r = r0; r < r1; ++r) {
      uint32_t* row = dc->pixels + static_cast<size_t>(int64_t{y} + r) * dc->pitch;
      for (int c = c0; c < c1; ++c) row[cellX + c] = ((rows[r] >> (7 - c)) & 1) ? fg : bg;
    }
  }
  return 1;
}
