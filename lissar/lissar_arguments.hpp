// The arguments of lissar.lissar.
#pragma once

#include "framehost/kit/arguments.hpp"

namespace lissar {

// create looks up "threshold" and "radius" here by name, so a rename must be made in both places.
// With the default 5.5 the weight reaches 0 at a difference of 5.5 * 2.5 = 13.75, and a neighbour
// 11 away weighs 1 - 11 / 13.75 = 0.2. The default radius 2 gives a 5 x 5 window.
inline constexpr fh::kit::Arg kLissarArgs[] = {
    {.name = "input", .type = fh::kit::ArgType::Clip,
     .rangeText = "constant format and size; Gray, YUV or RGB; 8 or 16 bits per sample",
     .meaning = "the clip to blur; every plane is blurred alike"},
    {.name = "threshold", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 5.5,
     .unit = "sample values (the clip's own scale)",
     .meaning = "a neighbour's weight falls linearly from 1 at the centre's value to 0 at a difference of 2.5 × "
                "threshold; 0 leaves the clip as it is"},
    {.name = "radius", .optional = true, .fallback = 2, .low = 0, .rangeText = "≥ 0 (the low 32 bits count)",
     .unit = "pixels", .meaning = "the window is (2·radius + 1) × (2·radius + 1), clamped at the borders"},
};

// kPlugin passes this record on, together with the argument table it refers to.
inline constexpr fh::kit::FunctionDoc kLissar = {
    "lissar", "lissar", kLissarArgs,
    "Edge-preserving threshold blur: every pixel becomes the weighted mean of its window, with weights that fall "
    "with the difference from the centre, so flat areas are smoothed and edges stronger than the threshold stay.",
    "the clip with the input's format, size and length."};

} // namespace lissar
