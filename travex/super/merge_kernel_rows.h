// One output row of the merge, compiled once per instruction set: every
// name here has internal linkage, so each including translation unit keeps
// its own copy.  Include only from the kernel translation units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
namespace merge_rows {

// Sample j of source m goes to PEL·j + m, for j in [from, width).
template <int PEL>
void InterleaveRow(uint8_t *dst, const uint8_t *const *sources, int from, int width) {
    for (int j = from; j < width; j++)
        for (int m = 0; m < PEL; m++) std::memcpy(dst + 4 * (ptrdiff_t(PEL) * j + m), sources[m] + 4 * ptrdiff_t(j), 4);
}

// Row PEL·i + k of the output takes sub-planes PEL·k .. PEL·k + PEL − 1.
template <int PEL>
void RowSources(const uint8_t **sources, const uint8_t *const *subPlanes, ptrdiff_t srcPitch, int i, int k) {
    for (int m = 0; m < PEL; m++) sources[m] = subPlanes[PEL * k + m] + i * srcPitch;
}

} // namespace merge_rows
} // namespace
