// The elements small enough for kernels compiled with their window known:
// every element the generators make at sizes up to kMaxSmallSize.  A window
// of e x e positions (e = 2r + 1) is a mask with bit (j + r) * e + (i + r)
// set for each position (i, j) in the element.
#pragma once

#include "structuring_element.hpp"

#include <array>
#include <cstdint>

namespace kerno {

struct SmallElement {
    int r;
    uint64_t mask;
    // One row pattern on several consecutive rows: its kernel folds the
    // rows first (morph_small_square).
    bool square;
};

inline constexpr int kMaxSmallSize = 7; // windows up to 7 x 7 fit the mask

constexpr uint64_t window_mask(const uint8_t *element, int size) {
    const int r = size / 2, e = 2 * r + 1;
    uint64_t mask = 0;
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i)
            if (element_has(element, size, i, j)) mask |= uint64_t(1) << ((j + r) * e + (i + r));
    return mask;
}

constexpr bool is_square_window(int r, uint64_t mask) {
    const int e = 2 * r + 1;
    uint64_t pattern = 0;
    int rows = 0, first = -1, last = -1;
    for (int j = 0; j < e; ++j) {
        const uint64_t bits = (mask >> (j * e)) & ((uint64_t(1) << e) - 1);
        if (!bits) continue;
        if (rows++ == 0) {
            pattern = bits;
            first = j;
        } else if (bits != pattern) {
            return false;
        }
        last = j;
    }
    return rows > 1 && last - first + 1 == rows;
}

inline constexpr auto kSmallElements = [] {
    std::array<SmallElement, size_t(kShapeCount) * (kMaxSmallSize - 1)> list{};
    size_t n = 0;
    for (int shape = 0; shape < kShapeCount; ++shape)
        for (int size = 2; size <= kMaxSmallSize; ++size) {
            uint8_t buffer[element_side(kMaxSmallSize) * element_side(kMaxSmallSize)]{};
            if (shape == 0) SquareSElem(buffer, size);
            else if (shape == 1) DiamondSElem(buffer, size);
            else CircleSElem(buffer, size);
            const uint64_t mask = window_mask(buffer, size);
            list[n++] = SmallElement{size / 2, mask, is_square_window(size / 2, mask)};
        }
    return list;
}();

} // namespace kerno
