// Row-by-row copies between planes whose strides may differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies `rows` rows of `bytes` bytes.
inline void CopyRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int64_t bytes,
                     int rows) {
    if (bytes <= 0 || rows <= 0) return;
    if (dstPitch == srcPitch && bytes == dstPitch) {
        std::memcpy(dst, src, size_t(bytes) * rows);
        return;
    }
    for (int y = 0; y < rows; y++) std::memcpy(dst + y * dstPitch, src + y * srcPitch, size_t(bytes));
}

// Zeroes `rows` rows of `bytes` bytes.
inline void ZeroRows(uint8_t *dst, ptrdiff_t pitch, int64_t bytes, int rows) {
    if (bytes <= 0) return;
    for (int y = 0; y < rows; y++) std::memset(dst + y * pitch, 0, size_t(bytes));
}
