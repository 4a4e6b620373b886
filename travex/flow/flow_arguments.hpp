// The arguments of Flow.
#pragma once

#include "vectors/scene_change_arguments.hpp"

// The values Accepts allows for mode. CreateFlow picks the fetch kernels for 0 and the shift
// kernels for anything else, so a new value here also needs a branch there.
inline constexpr double kFlowModes[] = {0, 1};

// Serves both the documentation and the filter: CreateFlow looks entries up by name for their
// defaults and limits. Renaming an entry means changing the lookup string too, and a changed
// fallback or range takes effect in the filter at once. The error texts in CreateFlow spell out
// the limits by hand and must follow.
inline constexpr fh::kit::Arg kFlowArgs[] = {
    {.name = "clip", .type = fh::kit::ArgType::Clip,
     .rangeText = "32-bit float, constant format and size, the vector clip's size and a known length",
     .meaning = "the source; the output has its format, size, length and frame rate"},
    {.name = "super", .type = fh::kit::ArgType::Clip, .rangeText = "Super of clip",
     .meaning = "the super clip whose finest level (Finest of it at pel above 1) is sampled"},
    {.name = "vectors", .type = fh::kit::ArgType::Clip,
     .rangeText = "a vector clip, or a multi-vector clip (told by its length)",
     .meaning = "the vectors to follow, enlarged to one per pixel"},
    {.name = "cclip", .type = fh::kit::ArgType::Clip, .optional = true, .defaultText = "clip",
     .meaning = "with a multi-vector clip: the centre clip interleaved between the warped ones"},
    {.name = "time", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 100, .low = 0, .high = 100,
     .unit = "percent", .meaning = "how much of each vector is applied"},
    {.name = "mode", .optional = true, .fallback = 0, .choices = kFlowModes,
     .meaning = "0: every pixel fetches the reference sample its vector points at; 1: every reference pixel "
                "is moved back along its vector, and places no pixel reaches are 1.0 in luma and RGB, 0.0 in "
                "YUV chroma"},
    {.name = "fields", .optional = true, .fallback = 0, .rangeText = "0 or not 0",
     .meaning = "the clip holds separated fields: warp across field parity (at pel above 1)"},
    kThSCD1Arg,
    kThSCD2Arg,
    {.name = "tff", .optional = true, .defaultText = "the frames' _Field property", .rangeText = "0 or not 0",
     .meaning = "top field first, where _Field is missing or to override it"},
};

// Handed to the registration together with the argument table it refers to. For the frame count,
// radius 2 gives 2 * 2 + 1 = 5 output frames per source frame. The two pass-through cases
// correspond to the usable flag and the empty result of Reference in mvflowGetFrame.
inline constexpr fh::kit::FunctionDoc kFlowDoc = {
    "trvf", "Flow", kFlowArgs,
    "Warps the reference frame onto frame n pixel by pixel, along the block vectors enlarged to one vector per "
    "pixel: the reference as it would look at frame n, without block edges.",
    "a clip with clip's format, size and frame rate; with a multi-vector clip of radius r, 2·r + 1 frames per "
    "frame (the warped references around cclip's frame).",
    "**Pass-through.** A frame whose vectors are a scene change (more than thscd2/256 of the blocks with a SAD "
    "above thscd1), or whose reference lies outside the clip, is clip's frame itself."};
