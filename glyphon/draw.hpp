// Drawing glyph cells into the planes of a writable frame.  Nothing here
// writes outside a plane, whatever the positions asked for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace glyphon {

// One plane of a writable frame.
struct PlaneView {
    uint8_t *data = nullptr;
    ptrdiff_t stride = 0;       // bytes from one row to the next
    int width = 0;              // samples
    int height = 0;             // rows
    int bytes_per_sample = 1;   // 1, 2 or 4; planes of other widths are left alone
};

// The bit patterns written, as stored in a sample of bytes_per_sample bytes.
struct SampleCodes {
    uint32_t set = 0;     // glyph pixels on luma and RGB planes
    uint32_t clear = 0;   // background of a cell on luma and RGB planes
    uint32_t neutral = 0; // chroma planes of a cell
};

// Integer formats: 235, 16 and 128 scaled to the bit depth (computed in 64
// bits, so 32-bit samples do not overflow).  Float formats, single or half
// precision: 235/255, 16/255 and 0.0.
SampleCodes sample_codes(bool is_float, int bits_per_sample, int bytes_per_sample);

// The IEEE half-precision pattern of a float, rounded to nearest even;
// values below the normal range become zero.
uint16_t half_bits(float value);

// A writable frame described for drawing.
struct Canvas {
    std::array<PlaneView, 3> planes{};
    int num_planes = 0;
    bool rgb = false;        // every plane gets the glyph; else only the first
    int sub_sampling_w = 0;  // of the planes after the first
    int sub_sampling_h = 0;
    SampleCodes codes;
};

// Paints glyph g with its top-left corner at (x, y): set pixels become set,
// the others clear.
void glyphon_character(int glyph, const PlaneView &plane, int x, int y, uint32_t set, uint32_t clear);

// Fills the w x h area at (x, y) with value.
void fill_area(const PlaneView &plane, int x, int y, int w, int h, uint32_t value);

// One character cell at (x, y) of the first plane, on every plane.
void draw_cell(const Canvas &canvas, int glyph, int x, int y);

// Draws the lines (glyph numbers, as sanitise_text leaves them) placed by
// the numeric-keypad alignment.
void draw_lines(const Canvas &canvas, const std::vector<std::string_view> &lines, int alignment);

} // namespace glyphon
