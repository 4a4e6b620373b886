// Row access and the two-tap average shared by the pyramid kernels.
#pragma once

#include <cstddef>
#include <cstdint>

inline float *FloatRow(uint8_t *base, ptrdiff_t pitch, ptrdiff_t y) {
    return reinterpret_cast<float *>(base + y * pitch);
}
inline const float *FloatRow(const uint8_t *base, ptrdiff_t pitch, ptrdiff_t y) {
    return reinterpret_cast<const float *>(base + y * pitch);
}

// (p + q)·0.5 in double, rounded once.
inline float Average2(float p, float q) { return float((double(p) + double(q)) * 0.5); }
