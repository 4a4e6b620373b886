// The arguments of BlockFPS.
#pragma once

#include "vectors/scene_change_arguments.hpp"

// Constant data that describes one filter call: a table with an entry per argument, and a help
// record that points at this table and adds prose about the result. Nothing is computed here. The
// last two table entries are shared scene-change constants from the included header, so an edit to
// them reaches every other table that lists them. Entries use designated initializers, which C++
// requires in the order the members are declared in the entry type.
inline constexpr fh::kit::Arg kBlockFPSArgs[] = {
    {.name = "clip", .type = fh::kit::ArgType::Clip,
     .rangeText = "32-bit float, constant format and size, a frame rate and a known length",
     .meaning = "the source"},
    {.name = "super", .type = fh::kit::ArgType::Clip, .rangeText = "Super of clip",
     .meaning = "the super clip the moved blocks are read from"},
    {.name = "mvbw", .type = fh::kit::ArgType::Clip, .rangeText = "Analyze with isb=True",
     .meaning = "backward vectors: from each frame to the one delta frames later"},
    {.name = "mvfw", .type = fh::kit::ArgType::Clip, .rangeText = "Analyze with isb=False, the same delta",
     .meaning = "forward vectors: from each frame to the one delta frames earlier"},
    {.name = "num", .optional = true, .fallback = 25, .low = 0, .unit = "frames per second, numerator",
     .meaning = "the output rate num/den (64-bit); num or den 0 doubles the source rate"},
    {.name = "den", .optional = true, .fallback = 1, .low = 0, .unit = "frames per second, denominator",
     .meaning = "the output rate's denominator"},
    {.name = "mode", .optional = true, .fallback = 3, .low = 0, .high = 8,
     .meaning = "how the moved earlier and later pictures combine: 0 average; 1 average held between the "
                "unmoved pictures; 2 the earlier picture held between the later one and the unmoved average; "
                "3 average falling back toward the other picture where blocks occlude each other; 4 as 3, "
                "falling back to the unmoved average where both occlude; 5 shows that occlusion; 6, 7, 8 as "
                "3, 4, 5 with masks from how badly blocks matched instead of occlusion"},
    {.name = "ml", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 100,
     .rangeText = "any (not checked)",
     .meaning = "modes 3–8: the mask scale; lower values mark occlusion and bad matches more strongly"},
    {.name = "blend", .optional = true, .fallback = 1, .rangeText = "0 or not 0",
     .meaning = "where the vectors are unusable: true cross-fades the two source frames, false repeats the "
                "earlier one"},
    kThSCD1Arg,
    kThSCD2Arg,
};

// The frame count formula counts intervals, not frames: 10 source frames at 24 fps taken to 60 fps
// span 9 intervals, 9 · 2.5 = 22.5 rounds down to 22, and the last frame makes 23. Reduced means
// that 50/2 is reported as 25/1. In the noise figure, 1.13 is the mean absolute difference of two
// independent Gaussian samples of σ = 1 (2/√π), so 64 samples at σ = 10 give about 723, quoted as
// 720.
inline constexpr fh::kit::FunctionDoc kBlockFPSDoc = {
    "trvf", "BlockFPS", kBlockFPSArgs,
    "Changes the frame rate by block motion interpolation: every block of a frame between two source frames "
    "is made from the earlier frame moved along the forward vectors and the later frame moved along the "
    "backward vectors. Frames that fall on a source frame are that frame.",
    "a clip with clip's format and size at num/den (reduced), with (N − 1)·(output rate / source rate) + 1 "
    "frames for N source frames (rounded down before the + 1).",
    "**Scene changes and noise.** Where either vector frame of a pair is a scene change (more than thscd2/256 "
    "of its blocks with a SAD above thscd1), the frames between that pair are a cross-fade of the two source "
    "frames, or with blend=False the earlier frame repeated. thscd1 is a SAD of an 8×8 block on the 0–255 "
    "scale; noise alone gives every block about 8·8·σ·1.13 for a noise of σ (720 at σ = 10), so on noisy "
    "sources raise thscd1 well above that (e.g. 3200 at σ = 10) or every frame falls back to the cross-fade. "
    "Pairs whose later frame lies past the end (delta above 1) fall back the same way."};
