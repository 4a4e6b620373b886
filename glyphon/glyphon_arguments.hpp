// The arguments of the five glyphon functions.
#pragma once

#include "framehost/kit/arguments.hpp"

#include <array>

namespace glyphon {

inline constexpr fh::kit::Arg kClipArg = {.name = "clip", .type = fh::kit::ArgType::Clip,
                                          .meaning = "the clip to draw on (any format)"};
// Both argument lists copy this entry, and build_instance takes its default and range check from
// it, so a change to fallback, low or high reaches all five functions.
inline constexpr fh::kit::Arg kAlignmentArg = {
    .name = "alignment", .optional = true, .fallback = 7, .low = 1, .high = 9,
    .rangeText = "1 … 9 (the low 32 bits count)",
    .meaning = "where the text goes, as on a numeric keypad: 7 top left, 5 centre, 3 bottom right"};

inline constexpr fh::kit::Arg kTextArgs[] = {
    kClipArg,
    {.name = "text", .type = fh::kit::ArgType::Data,
     .meaning = "the text; lines break at \\n and where they reach the frame's edge"},
    kAlignmentArg,
};
// For the four functions that generate their own text, hence no text argument.
inline constexpr fh::kit::Arg kInfoArgs[] = {kClipArg, kAlignmentArg};

inline constexpr const char *kGlyphonReturns =
    "the input clip with the text drawn in the built-in 8×16 font.";

// The plugin indexes this array by the value of its Kind enum and pairs row i with create function
// i, so rows cannot be reordered here alone.
inline constexpr std::array<fh::kit::FunctionDoc, 5> kGlyphonFunctions = {{
    {"glyphon", "Text", kTextArgs, "Draws a fixed text on every frame.", kGlyphonReturns},
    {"glyphon", "ClipInfo", kInfoArgs, "Draws the clip's size, length, frame rate and format.", kGlyphonReturns},
    {"glyphon", "CoreInfo", kInfoArgs, "Draws the host's version, thread count and frame cache sizes.",
     kGlyphonReturns},
    {"glyphon", "FrameNum", kInfoArgs, "Draws each frame's number.", kGlyphonReturns},
    {"glyphon", "FrameProps", kInfoArgs, "Draws each frame's properties, one per line.", kGlyphonReturns},
}};

} // namespace glyphon
