// Structuring elements: a zero-filled e x e byte buffer (e = size, or
// size + 1 for even sizes) whose rows are generated and read with stride
// size.  A non-zero byte puts that window position in the element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kerno {

using SElemFunc = void (*)(uint8_t *buffer, int size);

void SquareSElem(uint8_t *buffer, int size);
void DiamondSElem(uint8_t *buffer, int size);
void CircleSElem(uint8_t *buffer, int size);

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
inline bool element_has(const uint8_t *element, int size, int i, int j) {
    const int r = size / 2;
    return element[size_t(j + r) * size_t(size) + size_t(i + r)] != 0;
}

} // namespace kerno
