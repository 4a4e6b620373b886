// IEEE 754 binary16 <-> binary32 conversion, exact in the half -> float
// direction and rounding to nearest even in the other.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace fh {

inline float halfToFloat(uint16_t h) {
    uint32_t sign = uint32_t(h & 0x8000u) << 16;
    uint32_t exponent = (h >> 10) & 0x1fu;
    uint32_t mantissa = h & 0x3ffu;
    if (exponent == 0) {
        float magnitude = float(mantissa) * 0x1p-24f;  // subnormal or zero, exact
        return std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) | sign);
    }
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

inline uint16_t floatToHalf(float f) {
    uint32_t x = std::bit_cast<uint32_t>(f);
    uint16_t sign = uint16_t((x >> 16) & 0x8000u);
    uint32_t magnitude = x & 0x7fffffffu;
    if (magnitude >= 0x7f800000u) return uint16_t(sign | (magnitude > 0x7f800000u ? 0x7e00u : 0x7c00u));
    if (magnitude >= 0x477ff000u) return uint16_t(sign | 0x7c00u);  // 65520 and up round to infinity
    if (magnitude < 0x38800000u) {
        // Below the smallest normal half: scaling by 2^24 is exact, and the
        // integer nearest (ties to even) is the subnormal mantissa.
        float scaled = std::bit_cast<float>(magnitude) * 0x1p24f;
        return uint16_t(sign | uint16_t(std::nearbyint(scaled)));
    }
    uint32_t h = ((((magnitude >> 23) - 112) << 10) | ((magnitude >> 13) & 0x3ffu));
    uint32_t rest = magnitude & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;  // a carry moves into the exponent correctly
    return uint16_t(sign | h);
}

} // namespace fh
