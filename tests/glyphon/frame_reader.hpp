// Test helpers: frames of one value per plane, and reading drawn text back
// from the pixels through the font table.
#pragma once

#include "font_bitmap.hpp"
#include "framehost/host.hpp"

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace glyphon_test {

inline uint32_t sample(const fh::Frame &f, int plane, int x, int y) {
    const int bytes = f.format().bytesPerSample;
    uint32_t v = 0;
    std::memcpy(&v, f.row<uint8_t>(plane, y) + ptrdiff_t(x) * bytes, size_t(bytes));
    return v;
}

inline fh::Frame filled_frame(const fh::Core &core, const VSVideoFormat &format, int width, int height,
                              const std::array<uint32_t, 3> &values) {
    fh::Frame f = core.new_frame(format, width, height);
    const int bytes = format.bytesPerSample;
    for (int p = 0; p < format.numPlanes; ++p)
        for (int y = 0; y < f.height(p); ++y) {
            uint8_t *row = f.write_row<uint8_t>(p, y);
            for (int x = 0; x < f.width(p); ++x) std::memcpy(row + ptrdiff_t(x) * bytes, &values[size_t(p)], size_t(bytes));
        }
    return f;
}

// Number of samples of a plane that differ between two frames of one format.
inline int changed_samples(const fh::Frame &a, const fh::Frame &b, int plane) {
    const size_t bytes = size_t(a.format().bytesPerSample);
    const int width = a.width(plane), height = a.height(plane);
    int n = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t *ra = a.row<uint8_t>(plane, y), *rb = b.row<uint8_t>(plane, y);
        for (int x = 0; x < width; ++x) n += std::memcmp(ra + x * bytes, rb + x * bytes, bytes) != 0;
    }
    return n;
}

// Reads character cells drawn with the given set and clear values.
class TextReader {
public:
    TextReader(uint32_t set, uint32_t clear) : set_(set), clear_(clear) {
        // The first glyph of a shape wins: a blank cell reads as a space and
        // the soft hyphen as "-".
        for (int g = 250; g >= 32; --g)
            shapes_[std::string(reinterpret_cast<const char *>(glyphon::__font_bitmap__ + g * 16), 16)] = g;
    }

    // The glyph number of the cell at (x, y) of plane 0; -1 when the cell
    // holds other values (nothing drawn there), -2 for an unknown shape.
    int glyph_at(const fh::Frame &f, int x, int y, int plane = 0) const {
        if (x < 0 || y < 0 || x + 8 > f.width(plane) || y + 16 > f.height(plane)) return -1;
        std::string bits(16, '\0');
        for (int r = 0; r < 16; ++r)
            for (int k = 0; k < 8; ++k) {
                const uint32_t v = sample(f, plane, x + k, y + r);
                if (v == set_)
                    bits[size_t(r)] = char(uint8_t(bits[size_t(r)]) | (0x80 >> k));
                else if (v != clear_)
                    return -1;
            }
        auto it = shapes_.find(bits);
        return it == shapes_.end() ? -2 : it->second;
    }

    // The cells of one line starting at (x, y), up to the first cell with
    // nothing drawn.
    std::string line_at(const fh::Frame &f, int x, int y) const {
        std::string s;
        for (int g; (g = glyph_at(f, x, y)) >= 0; x += 8) s.push_back(static_cast<char>(g));
        return s;
    }

    // Every line of a top-left aligned text, trailing empty lines dropped.
    std::vector<std::string> top_left_lines(const fh::Frame &f) const {
        std::vector<std::string> lines;
        for (int y = 16; y + 16 <= f.height(); y += 16) lines.push_back(line_at(f, 16, y));
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

private:
    uint32_t set_, clear_;
    std::map<std::string, int> shapes_;
};

} // namespace glyphon_test
