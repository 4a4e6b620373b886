// The arguments of dct.Filter.
#pragma once

#include "framehost/kit/arguments.hpp"

namespace cosq {

// Describes the filter once for two users: the plugin registers from the function record, and the
// page generator prints it. The range texts are prose only; create checks the same limits in its
// own code, so a changed limit has to be edited in both places.
inline constexpr fh::kit::Arg kFilterArgs[] = {
    {.name = "clip", .type = fh::kit::ArgType::Clip,
     .rangeText = "constant format and size; integer samples of 8 to 16 bits, or 32-bit float",
     .meaning = "the clip to filter; every plane is filtered alike"},
    {.name = "factors", .type = fh::kit::ArgType::Float, .array = true,
     .rangeText = "exactly 8 finite numbers",
     .meaning = "the weight of each of the 8 frequencies, lowest first; coefficient (u, v) is multiplied by "
                "factors[u]·factors[v]"},
};

// The first sentence of the summary also serves as the function's index entry, so it has to make
// sense alone.
inline constexpr fh::kit::FunctionDoc kFilter = {
    "dct", "Filter", kFilterArgs,
    "Cuts every plane into 8×8 blocks, weights each block's DCT coefficients and transforms it back. All factors 1 "
    "give the input back; factors below 1 for the high frequencies smooth, above 1 sharpen.",
    "the clip with the input's format, size and length, clamped to the format's range (integers truncated)."};

} // namespace cosq
