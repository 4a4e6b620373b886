// The tables of std.Lut and std.Lut2: given as a list (lut or lutf) or
// computed once at creation by calling a function for every input value,
// and applied per sample.
#pragma once

#include "plane_selection.hpp"

#include <vector>

namespace fh::stdlib {

// Output samples of a table: integers of the output format, or floats.
struct LutTable {
    bool floatOut = false;
    std::vector<uint16_t> ints;
    std::vector<float> floats;
};

// The table of `size` entries: from "lut", "lutf" or "function" (exactly one
// given); function is called with the keys of argNames set to the entry's
// coordinates, entry i having coordinate (i & xMask, i >> xBits).  Integer
// results must fit maxOut.  Refusals start with "<function>: ".
LutTable buildLut(const Args &args, size_t size, int xBits, bool twoInputs, bool floatOut, int64_t maxOut,
                  const VSAPI *vsapi, const char *function);

// The output format: floatOut gives 32-bit float, otherwise `bits` (the
// input's by default) integer bits, in the input's family and subsampling.
VSVideoFormat lutOutputFormat(const Args &args, const VSVideoFormat &in, bool floatOut, VSCore *core,
                              const VSAPI *vsapi, const char *function);

// out[x] = table[a[x] | (b[x] << xBits)] over one plane (b null for Lut),
// with a and b masked to xBits and yBits.
void applyLut(const LutTable &t, const VSVideoFormat &in, const VSVideoFormat &out, int xBits, int yBits, const uint8_t *a,
              ptrdiff_t aStride, const uint8_t *b, ptrdiff_t bStride, uint8_t *dst, ptrdiff_t dstStride, int w, int h);

} // namespace fh::stdlib
