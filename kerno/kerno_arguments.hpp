// The arguments of the six kerno functions (one list for all).
#pragma once

#include "framehost/kit/arguments.hpp"

#include <array>

namespace kerno {

// create() finds "size" and "shape" here by name at compile time and takes its defaults and limits
// from these entries, so a change here changes what the filters accept. size has no upper limit in
// the table: a size too large is refused when the element's memory is requested.
inline constexpr fh::kit::Arg kKernoArgs[] = {
    {.name = "clip", .type = fh::kit::ArgType::Clip,
     .rangeText = "constant format, integer samples of 8 to 16 bits",
     .meaning = "the clip to filter; every plane is filtered alike"},
    {.name = "size", .optional = true, .fallback = 5, .low = 2, .unit = "pixels",
     .meaning = "side of the square, width of the diamond and of the circle"},
    {.name = "shape", .optional = true, .fallback = 0, .low = 0, .high = 2,
     .meaning = "the structuring element: 0 square, 1 diamond, 2 circle"},
};

inline constexpr const char *kKernoReturns =
    "the clip with the input's format, size and length; borders are mirrored.";

// Entry i is registered under FilterNames[i] with i as its operation number, which also picks the
// function in FilterFuncs. The order must therefore match both tables; the static_assert at
// registration checks the count but not the order.
inline constexpr std::array<fh::kit::FunctionDoc, 6> kKernoFunctions = {{
    {"kerno", "Dilate", kKernoArgs, "The maximum of every pixel's neighbourhood (the structuring element).",
     kKernoReturns, {}, fh::kit::HostApi::V4},
    {"kerno", "Erode", kKernoArgs, "The minimum of every pixel's neighbourhood (the structuring element).",
     kKernoReturns, {}, fh::kit::HostApi::V4},
    {"kerno", "Open", kKernoArgs, "Erosion, then dilation: removes bright details smaller than the element.",
     kKernoReturns, {}, fh::kit::HostApi::V4},
    {"kerno", "Close", kKernoArgs, "Dilation, then erosion: fills dark details smaller than the element.",
     kKernoReturns, {}, fh::kit::HostApi::V4},
    {"kerno", "TopHat", kKernoArgs, "The source minus its opening: the bright details smaller than the element.",
     kKernoReturns, {}, fh::kit::HostApi::V4},
    {"kerno", "BottomHat", kKernoArgs, "The closing minus the source: the dark details smaller than the element.",
     kKernoReturns, {}, fh::kit::HostApi::V4},
}};

} // namespace kerno
