// The built-in 8x16 font.  256 glyphs of 16 bytes; byte r is pixel row r
// from the top, bit 7 the leftmost pixel.  Glyph numbers 32..126 are ASCII,
// 127 a house, 128..250 the printable Windows-1252 upper half in code order
// (undefined codes left out); the others are blank and never drawn.
#pragma once

#include <cstdint>

namespace glyphon {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

extern const uint8_t __font_bitmap__[256 * 16];

} // namespace glyphon
