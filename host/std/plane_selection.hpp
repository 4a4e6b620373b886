// The "planes" argument of the per-plane standard functions, and the value
// range of a plane as those functions see it.
#pragma once

#include "std_common.hpp"

#include <array>

namespace fh::stdlib {

// Which planes are processed: all when the argument is absent, otherwise the
// listed ones.  An index outside the format or given twice is refused with
// "<function>: ...".
std::array<bool, 3> selectPlanes(const Args &args, const char *key, const VSVideoFormat &f, const char *function);

// The lowest and highest sample value of plane p, and its neutral value:
// 0 … 2^bits − 1 with 2^(bits−1) for integers, 0 … 1 with 0.5 for float
// luma and RGB, and −0.5 … 0.5 with 0 for float chroma.
struct PlaneRange {
    double low, high, middle;
};
PlaneRange planeRange(const VSVideoFormat &f, int plane);

// Element p of a per-plane array argument; a shorter array repeats its
// last element, an absent one gives fallback.
double planeValue(const Args &args, const char *key, int plane, double fallback);

// Refuses (with "<function>: ...") formats the pixel functions do not read:
// variable format or size, integers above 16 bits, floats other than 16 or 32 bits.
void requirePixelFormat(const VSVideoInfo &vi, const char *function);

} // namespace fh::stdlib
