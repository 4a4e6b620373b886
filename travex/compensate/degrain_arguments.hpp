// The arguments of Degrain.
#pragma once

#include "vectors/scene_change_arguments.hpp"

// Declares at compile time the parameters Degrain accepts and the documentation entry built on
// them. Each entry carries its default either as a numeric fallback or, where it depends on
// another argument or means no restriction, as text. The two scene-change thresholds come from the
// included header, so editing them there changes this list as well. The array has to stand before
// kDegrainDoc, which takes it as an initialiser.
inline constexpr fh::kit::Arg kDegrainArgs[] = {
    {.name = "clip", .type = fh::kit::ArgType::Clip, .rangeText = "32-bit float, constant format and size",
     .meaning = "the clip to denoise"},
    {.name = "super", .type = fh::kit::ArgType::Clip, .rangeText = "Super of clip",
     .meaning = "the super clip the references are read from"},
    {.name = "mvmulti", .type = fh::kit::ArgType::Clip, .rangeText = "Analyze(super, radius=r)",
     .meaning = "the multi-vector clip; its radius r is the number of frames averaged on each side"},
    {.name = "thsad", .type = fh::kit::ArgType::Float, .array = true, .optional = true, .fallback = 400,
     .unit = "SAD of an 8×8 block, 0–255 sample scale",
     .meaning = "per plane (the last value repeats): a reference block with this SAD or more gets no weight; "
                "the weight falls towards it; for the nearest references"},
    {.name = "thsad2", .type = fh::kit::ArgType::Float, .array = true, .optional = true, .defaultText = "thsad",
     .unit = "SAD of an 8×8 block, 0–255 sample scale",
     .meaning = "the same for the farthest references; those between take values between"},
    {.name = "plane", .optional = true, .fallback = 4, .low = 0, .high = 4,
     .meaning = "planes denoised: 0 first, 1 second, 2 third, 3 second and third, 4 all (RGB: always all)"},
    {.name = "limit", .type = fh::kit::ArgType::Float, .array = true, .optional = true, .defaultText = "no limit",
     .low = 0, .unit = "sample values (0–1 for float)",
     .meaning = "per plane: the largest change of a sample"},
    kThSCD1Arg,
    kThSCD2Arg,
};

// The strings are matched to members by position, so their order matters. For the weighting
// described here, DegrainWeight with threshold 400 and SAD 200 gives 256 · 200 · 600 / 200000 =
// 153.6, before the weights are normalised.
inline constexpr fh::kit::FunctionDoc kDegrainDoc = {
    "trvf", "Degrain", kDegrainArgs,
    "Motion-compensated temporal denoising: every block becomes the weighted average of itself and its matches "
    "in the r frames before and after, each weighted by how well it matches (its SAD against thsad).",
    "a clip with clip's format, size, length and frame rate.", kDenoiseNotes};
