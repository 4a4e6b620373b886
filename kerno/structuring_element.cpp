#include "structuring_element.hpp"

#include <cstdlib>
#include <cstring>

namespace kerno {

namespace {

void set_span(uint8_t *buffer, int size, int row, int from, int to_exclusive) {
    for (int x = from; x < to_exclusive; ++x) buffer[size_t(row) * size_t(size) + size_t(x)] = 1;
}

} // namespace

void SquareSElem(uint8_t *buffer, int size) { std::memset(buffer, 1, size_t(size) * size_t(size)); }

void DiamondSElem(uint8_t *buffer, int size) {
    const int h = size / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (std::abs(x - h) + std::abs(y - h) <= h) buffer[size_t(y) * size_t(size) + size_t(x)] = 1;
}

// Midpoint circle; every horizontal span leaves out its rightmost pixel.
void CircleSElem(uint8_t *buffer, int size) {
    const int h = size / 2;
    if (h < 1) return;
    const int c = h;
    int x = h, y = 0, d = 1 - h, g = -2 * h;
    while (true) {
        bool outer_rows = true;
        if (d < 0) {
            d += 2 * y + 2;
        } else {
            if (y > 0) {
                set_span(buffer, size, c - x, c - y, c + y);
                set_span(buffer, size, c + x, c - y, c + y);
            }
            g += 2;
            d += g + 2 * y + 2;
            if (x - 1 == y) {
                x = y;
                outer_rows = false;
            } else {
                --x;
            }
        }
        if (outer_rows && x > 0) {
            set_span(buffer, size, c - 1 - y, c - x, c + x);
            set_span(buffer, size, c + 1 + y, c - x, c + x);
        }
        ++y;
        if (x <= y) break;
    }
    set_span(buffer, size, c, 0, 2 * h);
}

const SElemFunc SElemFuncs[4] = {SquareSElem, DiamondSElem, CircleSElem, nullptr};

std::optional<size_t> element_bytes(int size) {
    if (size < 2) return std::nullopt;
    const int64_t e = element_side(size);
    // e <= 2^31, so e * e fits in 64 bits.
    const uint64_t bytes = uint64_t(e) * uint64_t(e);
    if (bytes > kMaxElementBytes) return std::nullopt;
    return size_t(bytes);
}

} // namespace kerno
