// The arguments of Mask.
#pragma once

#include "vectors/scene_change_arguments.hpp"

// ReadArguments finds entries by name, but its static_assert reads kind by position, so the order
// matters. ml has no low bound here because its limit of 0 is exclusive, and ReadArguments tests
// it directly. time carries a default text instead of a fallback, because its absence is detected
// and then treated as 100 percent.
inline constexpr fh::kit::Arg kMaskArgs[] = {
    {.name = "clip", .type = fh::kit::ArgType::Clip, .rangeText = "32-bit float, constant format and size",
     .meaning = "the output takes its format, size, length and frame rate"},
    {.name = "vectors", .type = fh::kit::ArgType::Clip, .rangeText = "a vector clip made by Analyze",
     .meaning = "the vectors whose blocks the mask shows"},
    {.name = "ml", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 100, .rangeText = "> 0",
     .meaning = "scale: vector lengths, SADs and vector differences are divided by it"},
    {.name = "gamma", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 1, .low = 0,
     .meaning = "exponent of kinds 0, 1 and 2"},
    {.name = "kind", .optional = true, .fallback = 0, .low = 0, .high = 5,
     .meaning = "0 vector length, 1 SAD, 2 occlusion, 3 horizontal component, 4 vertical component, 5 both "
                "components in the chroma planes"},
    {.name = "time", .type = fh::kit::ArgType::Float, .optional = true, .defaultText = "100", .low = 0, .high = 100,
     .unit = "percent", .meaning = "time position of kinds 1 and 2 between the frame and its reference"},
    {.name = "ysc", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 0,
     .unit = "sample value (0–1)", .meaning = "the value written at scene changes"},
    kThSCD1Arg,
    kThSCD2Arg,
};

// Handed to RegisterToolkitFunction together with mvmaskCreate. It refers to the same kMaskArgs
// that ReadArguments consults, so a changed default or range reaches both.
inline constexpr fh::kit::FunctionDoc kMaskDoc = {
    "trvf", "Mask", kMaskArgs,
    "A picture of the vectors: per block the vector's length, its SAD, the occlusion where blocks part, or the "
    "components, enlarged to the clip's size.",
    "a clip with clip's format, size, length and frame rate holding the mask in its first plane (kind 5: in the "
    "chroma planes).",
    kSceneChangeNotes};
