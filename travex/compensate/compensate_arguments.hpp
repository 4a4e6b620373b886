// The arguments of Compensate.
#pragma once

#include "vectors/scene_change_arguments.hpp"

// Constant tables that serve both as help text and as the source of defaults for the filter's
// creation code. That code finds entries by name, so renaming one here without changing the lookup
// breaks it. The numeric fallbacks of scbehavior, thsad, fields and time are the values used when
// a caller omits them, and the low and high of time form its accepted range, though the error
// message spells those limits out separately. Defaults given only as text, such as thsad2's, are
// resolved in code.
inline constexpr fh::kit::Arg kCompensateArgs[] = {
    {.name = "clip", .type = fh::kit::ArgType::Clip, .rangeText = "32-bit float, constant format and size",
     .meaning = "the source; the output has its format, size, length and frame rate"},
    {.name = "super", .type = fh::kit::ArgType::Clip, .rangeText = "Super of clip",
     .meaning = "the super clip the blocks are read from"},
    {.name = "vectors", .type = fh::kit::ArgType::Clip,
     .rangeText = "a vector clip, or a multi-vector clip (told by its length)",
     .meaning = "the vectors to follow"},
    {.name = "cclip", .type = fh::kit::ArgType::Clip, .optional = true, .defaultText = "clip",
     .meaning = "with a multi-vector clip: the centre clip interleaved between the compensated ones"},
    {.name = "scbehavior", .optional = true, .fallback = 1, .rangeText = "0 or not 0",
     .meaning = "at a scene change: true gives frame n, false the reference frame"},
    {.name = "thsad", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 10000,
     .unit = "SAD of an 8×8 block, 0–255 sample scale",
     .meaning = "a block with this SAD or more is not compensated (frame n's block is kept)"},
    {.name = "thsad2", .type = fh::kit::ArgType::Float, .optional = true, .defaultText = "thsad",
     .unit = "SAD of an 8×8 block, 0–255 sample scale",
     .meaning = "with a multi-vector clip: the threshold of the farthest references"},
    {.name = "fields", .optional = true, .fallback = 0, .rangeText = "0 or not 0; needs pel > 1",
     .meaning = "the clip holds separated fields: compensate across field parity"},
    {.name = "time", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 100, .low = 0, .high = 100,
     .unit = "percent", .meaning = "how much of each vector is applied"},
    kThSCD1Arg,
    kThSCD2Arg,
    {.name = "tff", .optional = true, .defaultText = "the frames' _Field property", .rangeText = "0 or not 0",
     .meaning = "top field first, where _Field is missing or to override it"},
};

// For radius 3 each source frame becomes 2 · 3 + 1 = 7 output frames, so 100 frames give 700. The
// closing notes are a constant shared through the scene-change header.
inline constexpr fh::kit::FunctionDoc kCompensateDoc = {
    "trvf", "Compensate", kCompensateArgs,
    "Moves the blocks of the reference frame along their vectors onto frame n: the reference as it would look "
    "at frame n.",
    "a clip with clip's format, size and frame rate; with a multi-vector clip of radius r, 2·r + 1 frames per "
    "frame (the compensated references around cclip's frame).",
    kSceneChangeNotes};
