// The arguments of Super and of Finest.
#pragma once

#include "framehost/kit/arguments.hpp"

// The pel entry of kSuperArgs points here, and mvsuperCreate tests the argument against it through
// Accepts. SuperClipPropertiesFit repeats 1, 2 and 4 in its own test, so a value added here alone
// would build super clips that readers then reject.
inline constexpr double kPelChoices[] = {1, 2, 4};

// mvsuperCreate finds entries by their name string and takes defaults and limits from them, so a
// renamed entry must be renamed there too. Its error texts spell out the limits by hand and need
// the same edit as low, high or choices. The levels entry has no limits because out-of-range
// values are replaced, not refused.
inline constexpr fh::kit::Arg kSuperArgs[] = {
    {.name = "clip", .type = fh::kit::ArgType::Clip, .rangeText = "32-bit float, constant format and size",
     .meaning = "the source"},
    {.name = "hpad", .optional = true, .fallback = 8, .low = 0, .unit = "luma pixels",
     .meaning = "border width on each side of every level"},
    {.name = "vpad", .optional = true, .fallback = 8, .low = 0, .unit = "luma rows",
     .meaning = "border height above and below every level"},
    {.name = "pel", .optional = true, .fallback = 2, .choices = kPelChoices, .unit = "1/pixel",
     .meaning = "sub-pixel precision: 1 whole, 2 half, 4 quarter pixels"},
    {.name = "levels", .optional = true, .fallback = 0,
     .rangeText = "any; below 1 or above the most that fit: the most that fit",
     .meaning = "number of pyramid levels, each half the size of the one below"},
    {.name = "chroma", .optional = true, .fallback = 1, .rangeText = "0 or not 0",
     .meaning = "also build the second and third planes (always off for Gray, on for RGB)"},
    {.name = "sharp", .optional = true, .fallback = 2, .low = 0, .high = 2,
     .meaning = "sub-pixel interpolation: 0 bilinear, 1 bicubic, 2 Wiener"},
    {.name = "rfilter", .optional = true, .fallback = 2, .low = 0, .high = 4,
     .meaning = "halving filter: 0 box average, 1 triangle, 2 bilinear, 3 quadratic, 4 cubic"},
    {.name = "pelclip", .type = fh::kit::ArgType::Clip, .optional = true,
     .rangeText = "the clip's format; pel × its size, or pel × its size with borders",
     .meaning = "an upsampled version of clip that supplies the sub-pixel copies instead of sharp"},
};

// The six property names listed here are the ones WriteSuperProperties sets and
// ReadSuperClipProperties looks up; the three places must agree.
inline constexpr fh::kit::FunctionDoc kSuperDoc = {
    "trvf", "Super", kSuperArgs,
    "Turns every frame into a super frame: the padded picture at full and halved sizes, with its half- or "
    "quarter-pixel copies, which Analyze searches and the compensating filters read from.",
    "a 32-bit float clip of super frames; frame 0 carries Super_height, Super_hpad, Super_vpad, Super_pel, "
    "Super_modeyuv and Super_levels."};

inline constexpr fh::kit::Arg kFinestArgs[] = {
    {.name = "super", .type = fh::kit::ArgType::Clip, .rangeText = "a clip made by Super",
     .meaning = "the super clip"},
};

// The super clip's width already contains both side borders, while its height stacks all levels,
// hence the padded height here. A 640x480 source with borders of 8 and pel 2 gives 2 * 656 = 1312
// by 2 * 496 = 992.
inline constexpr fh::kit::FunctionDoc kFinestDoc = {
    "trvf", "Finest", kFinestArgs,
    "The finest level of a super clip as one picture: all pel × pel sub-pixel positions interleaved, borders "
    "included, as the flow filters sample it.",
    "a 32-bit float clip pel times the super clip's width and pel times its padded height."};
