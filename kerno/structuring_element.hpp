// Structuring elements: a zero-filled e x e byte buffer (e = size, or
// size + 1 for even sizes) whose rows are generated and read with stride
// size.  A non-zero byte puts that window position in the element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kerno {

using SElemFunc = void (*)(uint8_t *buffer, int size);

// constexpr, so that kernels can be compiled for the small elements.
constexpr void SquareSElem(uint8_t *buffer, int size) {
    for (size_t k = 0; k < size_t(size) * size_t(size); ++k) buffer[k] = 1;
}

constexpr void DiamondSElem(uint8_t *buffer, int size) {
    const int h = size / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int dx = x > h ? x - h : h - x, dy = y > h ? y - h : h - y;
            if (dx + dy <= h) buffer[size_t(y) * size_t(size) + size_t(x)] = 1;
        }
}

namespace detail {
constexpr void set_span(uint8_t *buffer, int size, int row, int from, int to_exclusive) {
    for (int x = from; x < to_exclusive; ++x) buffer[size_t(row) * size_t(size) + size_t(x)] = 1;
}
} // namespace detail

// Midpoint circle; every horizontal span leaves out its rightmost pixel.
constexpr void CircleSElem(uint8_t *buffer, int size) {
    using detail::set_span;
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

// Indexed by shape: 0 square, 1 diamond, 2 circle; ends with a null entry.
extern const SElemFunc SElemFuncs[4];
inline constexpr int kShapeCount = 3;

// Largest element buffer we agree to allocate.
inline constexpr size_t kMaxElementBytes = size_t(1) << 20;

// Side of the element buffer for a size (size >= 2).
inline constexpr int64_t element_side(int size) { return size % 2 ? size : int64_t(size) + 1; }

// Bytes of the element buffer, or nothing when it would exceed kMaxElementBytes.
std::optional<size_t> element_bytes(int size);

// Whether window position (i, j), both in -r .. r with r = size / 2, is in the element.
constexpr bool element_has(const uint8_t *element, int size, int i, int j) {
    const int r = size / 2;
    return element[size_t(j + r) * size_t(size) + size_t(i + r)] != 0;
}

} // namespace kerno
