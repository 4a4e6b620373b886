// The pixel-access terms of the neighbourhood functions (Convolution,
// Minimum, Maximum, Median, BoxBlur), built on Expr.  Samples outside the
// plane are mirrored about the edge sample, which is not repeated.
#pragma once

#include <string>

namespace fh::stdlib {

// Sample (dx, dy) of the first clip relative to the current one.
inline std::string neighbour(int dx, int dy) {
    if (dx == 0 && dy == 0) return "x";
    return "x[" + std::to_string(dx) + "," + std::to_string(dy) + "]:m";
}

} // namespace fh::stdlib
