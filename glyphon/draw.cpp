#include "draw.hpp"

#include "font_bitmap.hpp"
#include "text_layout.hpp"

#include <algorithm>
#include <bit>

namespace glyphon {

namespace {

// The part of a w x h area at (x, y) that lies inside the plane.
struct Clip {
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Clip clip_area(const PlaneView &plane, int x, int y, int w, int h) {
    if (!plane.data) return {0, 0, 0, 0};
    auto inside = [](int64_t v, int limit) { return int(std::clamp<int64_t>(v, 0, std::max(limit, 0))); };
    return {inside(x, plane.width), inside(y, plane.height), inside(int64_t(x) + w, plane.width),
            inside(int64_t(y) + h, plane.height)};
}

template <typename T> T *row_of(const PlaneView &plane, int y) {
    return reinterpret_cast<T *>(plane.data + plane.stride * ptrdiff_t(y));
}

template <typename T> void put_glyph(const uint8_t *bits, const PlaneView &plane, int x, int y, const Clip &c, T set, T clear) {
    for (int py = c.y0; py < c.y1; ++py) {
        const unsigned byte = bits[py - y];
        T *row = row_of<T>(plane, py);
        for (int px = c.x0; px < c.x1; ++px) row[px] = (byte >> (7 - (px - x))) & 1 ? set : clear;
    }
}

template <typename T> void put_fill(const PlaneView &plane, const Clip &c, T value) {
    for (int py = c.y0; py < c.y1; ++py) std::fill(row_of<T>(plane, py) + c.x0, row_of<T>(plane, py) + c.x1, value);
}

uint64_t scaled(uint64_t value, int bits) { return bits >= 8 ? value << (bits - 8) : value >> (8 - bits); }

} // namespace

uint16_t half_bits(float value) {
    const uint32_t x = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (x >> 16) & 0x8000u;
    const int exponent = int((x >> 23) & 0xFFu) - 127 + 15;
    const uint32_t mantissa = x & 0x7FFFFFu;
    if (exponent <= 0) return uint16_t(sign);
    if (exponent >= 31) return uint16_t(sign | 0x7C00u);
    uint32_t h = sign | (uint32_t(exponent) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h; // a carry into the exponent is still right
    return uint16_t(h);
}

SampleCodes sample_codes(bool is_float, int bits_per_sample, int bytes_per_sample) {
    SampleCodes c;
    if (is_float) {
        const float set = 235.0f / 255.0f, clear = 16.0f / 255.0f;
        if (bytes_per_sample == 2) {
            c.set = half_bits(set);
            c.clear = half_bits(clear);
        } else {
            c.set = std::bit_cast<uint32_t>(set);
            c.clear = std::bit_cast<uint32_t>(clear);
        }
        c.neutral = 0; // +0.0 in both precisions
        return c;
    }
    c.set = uint32_t(scaled(235, bits_per_sample));
    c.clear = uint32_t(scaled(16, bits_per_sample));
    c.neutral = uint32_t(scaled(128, bits_per_sample));
    return c;
}

void glyphon_character(int glyph, const PlaneView &plane, int x, int y, uint32_t set, uint32_t clear) {
    const Clip c = clip_area(plane, x, y, kGlyphWidth, kGlyphHeight);
    if (c.empty() || glyph < 0 || glyph > 255) return;
    const uint8_t *bits = __font_bitmap__ + glyph * kGlyphHeight;
    switch (plane.bytes_per_sample) {
    case 1: put_glyph<uint8_t>(bits, plane, x, y, c, uint8_t(set), uint8_t(clear)); break;
    case 2: put_glyph<uint16_t>(bits, plane, x, y, c, uint16_t(set), uint16_t(clear)); break;
    case 4: put_glyph<uint32_t>(bits, plane, x, y, c, set, clear); break;
    default: break;
    }
}

void fill_area(const PlaneView &plane, int x, int y, int w, int h, uint32_t value) {
    const Clip c = clip_area(plane, x, y, w, h);
    if (c.empty()) return;
    switch (plane.bytes_per_sample) {
    case 1: put_fill<uint8_t>(plane, c, uint8_t(value)); break;
    case 2: put_fill<uint16_t>(plane, c, uint16_t(value)); break;
    case 4: put_fill<uint32_t>(plane, c, value); break;
    default: break;
    }
}

void draw_cell(const Canvas &canvas, int glyph, int x, int y) {
    if (canvas.num_planes <= 0) return;
    glyphon_character(glyph, canvas.planes[0], x, y, canvas.codes.set, canvas.codes.clear);
    for (int p = 1; p < canvas.num_planes && p < int(canvas.planes.size()); ++p) {
        if (canvas.rgb) {
            glyphon_character(glyph, canvas.planes[size_t(p)], x, y, canvas.codes.set, canvas.codes.clear);
        } else {
            fill_area(canvas.planes[size_t(p)], x >> canvas.sub_sampling_w, y >> canvas.sub_sampling_h,
                      kGlyphWidth >> canvas.sub_sampling_w, kGlyphHeight >> canvas.sub_sampling_h,
                      canvas.codes.neutral);
        }
    }
}

void draw_lines(const Canvas &canvas, const std::vector<std::string_view> &lines, int alignment) {
    if (canvas.num_planes <= 0 || lines.empty()) return;
    const int width = canvas.planes[0].width, height = canvas.planes[0].height;
    int y = first_line_top(alignment, height, int(lines.size()));
    for (std::string_view line : lines) {
        int x = line_left(alignment, width, int(line.size()));
        for (char ch : line) {
            draw_cell(canvas, static_cast<unsigned char>(ch), x, y);
            x += kGlyphWidth;
        }
        y += kGlyphHeight;
    }
}

} // namespace glyphon
