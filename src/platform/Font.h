// Font.h — the built-in bitmap font of the GDI layer.
//
// Owns: one fixed-cell font for printable ASCII (32 to 126), kept in the
// program as bytes, so text is pixel-exact and needs no font file.
// Promises: every cell is kCellWidth x kCellHeight; row r of a glyph is one
// byte, bit 7 the leftmost pixel; a set bit is a text pixel, a clear bit is
// background. A character outside 32..126 draws as '?'.
#pragma once

#include <cstdint>

namespace font {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// The kCellHeight rows of the glyph for c.
const uint8_t* Glyph(unsigned char c);

}  // namespace font
