#include "draw.hpp"

#include "font_bitmap.hpp"
#include "text_layout.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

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

// For samples of type T, 64-bit words of 8 / sizeof(T) lanes: entry i has
// all-ones lanes where the bits of i are set, the highest bit in the first
// lane (the leftmost pixel).
template <typename T> struct LaneMasks {
    static constexpr int lanes = int(sizeof(uint64_t) / sizeof(T));
    static constexpr std::array<uint64_t, size_t(1) << lanes> table = [] {
        std::array<uint64_t, size_t(1) << lanes> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            std::array<T, size_t(lanes)> word{};
            for (int j = 0; j < lanes; ++j) word[size_t(j)] = (i >> (lanes - 1 - j)) & 1 ? T(~T(0)) : T(0);
            t[i] = std::bit_cast<uint64_t>(word);
        }
        return t;
    }();
};

template <typename T> uint64_t broadcast(T v) {
    std::array<T, sizeof(uint64_t) / sizeof(T)> word;
    word.fill(v);
    return std::bit_cast<uint64_t>(word);
}

// One glyph row of 8 samples as 64-bit words (whole-word stores: per-sample
// stores followed by a copy would wait on store forwarding).
template <typename T> struct RowWriter {
    using Masks = LaneMasks<T>;
    static constexpr int lanes = Masks::lanes, words = kGlyphWidth / lanes;

    RowWriter(T set, T clear) : clear_word(broadcast(clear)), flip_word(broadcast(T(set ^ clear))) {}

    void put(unsigned byte, uint8_t *dst) const {
        for (int w = 0; w < words; ++w) {
            const unsigned group = (byte >> (kGlyphWidth - lanes * (w + 1))) & ((1u << lanes) - 1);
            const uint64_t word = clear_word ^ (flip_word & Masks::table[group]);
            std::memcpy(dst + w * 8, &word, 8);
        }
    }

    uint64_t clear_word, flip_word;
};

template <typename T> void put_glyph(const uint8_t *bits, const PlaneView &plane, int x, int y, const Clip &c, T set, T clear) {
    uint8_t *const data = plane.data;
    const ptrdiff_t stride = plane.stride;
    if (c.x0 == x && c.x1 == x + kGlyphWidth) {
        const RowWriter<T> writer(set, clear);
        for (int py = c.y0; py < c.y1; ++py)
            writer.put(bits[py - y], data + stride * py + ptrdiff_t(x) * ptrdiff_t(sizeof(T)));
        return;
    }
    // A cell cut by the plane edge, sample by sample.
    for (int py = c.y0; py < c.y1; ++py) {
        const unsigned byte = bits[py - y];
        T *row = reinterpret_cast<T *>(data + stride * py);
        for (int px = c.x0; px < c.x1; ++px) row[px] = (byte >> (7 - (px - x))) & 1 ? set : clear;
    }
}

// A whole line of cells lying inside the plane, row by row across the line
// so that the stores run along memory.
template <typename T> void put_line(std::string_view glyphs, const PlaneView &plane, int x, int y, T set, T clear) {
    const RowWriter<T> writer(set, clear);
    for (int r = 0; r < kGlyphHeight; ++r) {
        uint8_t *dst = plane.data + plane.stride * (y + r) + ptrdiff_t(x) * ptrdiff_t(sizeof(T));
        for (char ch : glyphs) {
            writer.put(__font_bitmap__[static_cast<unsigned char>(ch) * kGlyphHeight + r], dst);
            dst += kGlyphWidth * sizeof(T);
        }
    }
}

template <typename T> void put_fill(const PlaneView &plane, const Clip &c, T value) {
    // One cell is at most 8 samples wide: fixed-size copies from a filled row
    // avoid a library call per row; longer spans (a whole line) use fill.
    T filled[kGlyphWidth];
    for (T &v : filled) v = value;
    uint8_t *const data = plane.data;
    const ptrdiff_t stride = plane.stride;
    const int w = c.x1 - c.x0;
    for (int py = c.y0; py < c.y1; ++py) {
        T *row = reinterpret_cast<T *>(data + stride * py) + c.x0;
        switch (w) {
        case 8: std::memcpy(row, filled, 8 * sizeof(T)); break;
        case 4: std::memcpy(row, filled, 4 * sizeof(T)); break;
        case 2: std::memcpy(row, filled, 2 * sizeof(T)); break;
        default: std::fill(row, row + w, value);
        }
    }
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

namespace {

bool line_inside(const PlaneView &plane, int x, int y, size_t length) {
    return plane.data && x >= 0 && y >= 0 && int64_t(x) + int64_t(length) * kGlyphWidth <= plane.width &&
           int64_t(y) + kGlyphHeight <= plane.height;
}

void draw_glyph_line(std::string_view line, const PlaneView &plane, int x, int y, const SampleCodes &codes) {
    switch (plane.bytes_per_sample) {
    case 1: put_line<uint8_t>(line, plane, x, y, uint8_t(codes.set), uint8_t(codes.clear)); break;
    case 2: put_line<uint16_t>(line, plane, x, y, uint16_t(codes.set), uint16_t(codes.clear)); break;
    case 4: put_line<uint32_t>(line, plane, x, y, codes.set, codes.clear); break;
    default: break;
    }
}

// The same samples as draw_cell for each character in turn.  Lines inside
// the frame go row by row; the chroma areas of adjacent cells join into one
// rectangle as long as a cell's width (8 >> ssw) stays a whole number.
void draw_line(const Canvas &canvas, std::string_view line, int x, int y) {
    const int planes = std::min(canvas.num_planes, int(canvas.planes.size()));
    bool fast = canvas.sub_sampling_w <= 3;
    for (int p = 0; p < planes && fast; ++p) {
        const PlaneView &plane = canvas.planes[size_t(p)];
        fast = p == 0 || canvas.rgb ? line_inside(plane, x, y, line.size()) : true;
    }
    if (!fast) {
        for (char ch : line) {
            draw_cell(canvas, static_cast<unsigned char>(ch), x, y);
            x += kGlyphWidth;
        }
        return;
    }
    draw_glyph_line(line, canvas.planes[0], x, y, canvas.codes);
    for (int p = 1; p < planes; ++p) {
        if (canvas.rgb) {
            draw_glyph_line(line, canvas.planes[size_t(p)], x, y, canvas.codes);
        } else {
            const int cell_w = kGlyphWidth >> canvas.sub_sampling_w;
            fill_area(canvas.planes[size_t(p)], x >> canvas.sub_sampling_w, y >> canvas.sub_sampling_h,
                      int(line.size()) * cell_w, kGlyphHeight >> canvas.sub_sampling_h, canvas.codes.neutral);
        }
    }
}

} // namespace

void draw_lines(const Canvas &canvas, const std::vector<std::string_view> &lines, int alignment) {
    if (canvas.num_planes <= 0 || lines.empty()) return;
    const int width = canvas.planes[0].width, height = canvas.planes[0].height;
    int y = first_line_top(alignment, height, int(lines.size()));
    for (std::string_view line : lines) {
        draw_line(canvas, line, line_left(alignment, width, int(line.size())), y);
        y += kGlyphHeight;
    }
}

} // namespace glyphon
