// The arguments of FlowBlur.
#pragma once

#include "vectors/scene_change_arguments.hpp"

// The filter reads its defaults and limits from these entries by name, so they are behaviour as
// well as documentation. At the default of 50 each side covers a quarter of the motion, as 200
// stands for all of it. prec has no upper limit; at pel 2 a prec of 2 places the samples one whole
// pixel apart.
inline constexpr fh::kit::Arg kFlowBlurArgs[] = {
    {.name = "clip", .type = fh::kit::ArgType::Clip,
     .rangeText = "32-bit float, constant format and size, the vector clips' size",
     .meaning = "the source; the output has its format, size, length and frame rate"},
    {.name = "super", .type = fh::kit::ArgType::Clip, .rangeText = "Super of clip",
     .meaning = "the super clip whose finest level (Finest of it at pel above 1) is sampled"},
    {.name = "mvbw", .type = fh::kit::ArgType::Clip, .rangeText = "Analyze with isb=True",
     .meaning = "backward vectors: from each frame to the one delta frames later"},
    {.name = "mvfw", .type = fh::kit::ArgType::Clip, .rangeText = "Analyze with isb=False, the same delta",
     .meaning = "forward vectors: from each frame to the one delta frames earlier"},
    {.name = "blur", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 50, .low = 0, .high = 200,
     .unit = "percent",
     .meaning = "the length of the blur on each side, as a share of the motion to the next and previous frame "
                "(200: all of it)"},
    {.name = "prec", .optional = true, .fallback = 1, .low = 1, .unit = "sub-pixels (1/pel pixel)",
     .meaning = "the distance between the samples along the blur"},
    kThSCD1Arg,
    kThSCD2Arg,
};

// Handed to the registration with the table above. With delta 2 and 100 frames, the frames passed
// through for lack of a neighbour are 0, 1, 98 and 99, which is the range NeighboursInClip
// rejects.
inline constexpr fh::kit::FunctionDoc kFlowBlurDoc = {
    "trvf", "FlowBlur", kFlowBlurArgs,
    "Motion blur: every pixel becomes the average of the frame's own samples along its motion toward the "
    "previous and the next frame.",
    "a clip with clip's format, size, length and frame rate.",
    "**Pass-through.** The first and last delta frames, and frames where either vector frame is a scene change "
    "(more than thscd2/256 of the blocks with a SAD above thscd1), are clip's frames themselves."};
