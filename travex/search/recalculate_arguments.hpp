// Recalculate's arguments: the values as given, their defaults, and the
// checks that need nothing but the arguments.  Pure code; the filter reads
// the map.
#pragma once

#include "framehost/kit/arguments.hpp"

#include <cstdint>
#include <optional>
#include <string>

// The argument table.  Defaults that depend on truemotion or on another
// argument are given in words; ResolveRecalculateArguments applies them.
inline constexpr fh::kit::Arg kRecalculateArgs[] = {
    {.name = "super", .type = fh::kit::ArgType::Clip, .rangeText = "a clip made by Super",
     .meaning = "the super clip to measure and search on"},
    {.name = "vectors", .type = fh::kit::ArgType::Clip,
     .rangeText = "a vector clip or multi-vector clip of the same picture",
     .meaning = "the vectors to refine; their finest level gives every new block its start"},
    {.name = "thsad", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 200, .rangeText = "a number",
     .unit = "SAD of an 8×8 block, 0–255 scale",
     .meaning = "a block whose start matches worse than this is searched around it; the others keep it"},
    {.name = "smooth", .optional = true, .fallback = 1,
     .meaning = "1: the start is the old vectors mixed bilinearly at the block's centre; any other value: the "
                "nearest old block's vector"},
    {.name = "blksize", .optional = true, .fallback = 8,
     .rangeText = "with blksizev: 2×2, 4×4, 8×4, 8×8, 16×2, 16×8, 16×16, 32×16 or 32×32", .unit = "pixels",
     .meaning = "new block width"},
    {.name = "blksizev", .optional = true, .defaultText = "blksize", .unit = "pixels", .meaning = "new block height"},
    {.name = "search", .optional = true, .fallback = 4, .low = 0, .high = 7,
     .meaning = "search around the start: 0 one-time, 1 shrinking square, 2 diamond, 3 full square, 4 hexagon, "
                "5 UMH, 6 horizontal, 7 vertical"},
    {.name = "searchparam", .optional = true, .fallback = 2, .unit = "pixels of the finest level",
     .meaning = "radius or step of the search; raised to 1 (to 0 for search 1)"},
    {.name = "lambda", .type = fh::kit::ArgType::Float, .optional = true,
     .defaultText = "truemotion: blksize·blksizev·1000/64, else 0", .rangeText = "finite",
     .meaning = "weight of the vector's distance from its start in the cost"},
    {.name = "chroma", .optional = true, .fallback = 1, .rangeText = "0 or not 0",
     .meaning = "add the chroma SAD to the cost (always off for Gray, on for RGB)"},
    {.name = "truemotion", .optional = true, .fallback = 1, .rangeText = "0 or not 0",
     .meaning = "chooses the defaults of lambda and pnew"},
    {.name = "pnew", .optional = true, .defaultText = "truemotion: 50, else 0", .low = 0, .high = 256,
     .unit = "256ths", .meaning = "penalty on the cost of a vector other than the start"},
    {.name = "overlap", .optional = true, .fallback = 0, .rangeText = "0 … blksize/2", .unit = "pixels",
     .meaning = "horizontal overlap of neighbouring new blocks"},
    {.name = "overlapv", .optional = true, .defaultText = "overlap", .rangeText = "0 … blksizev/2",
     .unit = "pixels", .meaning = "vertical overlap of neighbouring new blocks"},
    {.name = "divide", .optional = true, .fallback = 0, .low = 0, .high = 2,
     .meaning = "afterwards, split every block into four: 0 no, 1 same vector, 2 median of the neighbours"},
    {.name = "meander", .optional = true, .fallback = 1, .rangeText = "0 or not 0",
     .meaning = "scan odd block rows right to left"},
    {.name = "fields", .optional = true, .fallback = 0, .rangeText = "0 or not 0",
     .meaning = "the clip holds separated fields (their _Field or tff must be known)"},
    {.name = "tff", .optional = true, .defaultText = "the frames' _Field property", .rangeText = "0 or not 0",
     .meaning = "top field first, where _Field is missing or to override it"},
    {.name = "dct", .optional = true, .fallback = 0, .low = 0, .high = 10,
     .meaning = "distortion: 0 SAD, 1–4 SAD mixed with a DCT-based one, 5 SATD, 6–10 SAD mixed with SATD; 5–10 "
                "need square blocks of 4 to 32"},
};

inline constexpr fh::kit::FunctionDoc kRecalculateDoc = {
    "trvf", "Recalculate", kRecalculateArgs,
    "Refines the vectors of a vector clip on a new grid of the finest level, usually of smaller blocks: every "
    "block starts from the old vector at its centre, is measured there on the super clip, and is searched around "
    "it only when it matches worse than thsad.",
    "a vector clip of one searched level (two with divide) with the input's delta and direction; a multi-vector "
    "clip is recalculated part by part and interleaved again",
    "The old vectors may come from a search at another pel: they are converted to the super clip's pel. "
    "A typical use is Analyze with 16×16 blocks, which follows large motion reliably, refined to 8×8 blocks "
    "with overlap for Degrain. A lower thsad searches more blocks (slower, closer matches)."};

// Arguments as found in the map (already saturated to 32 bits); absent ones
// are empty.
struct RecalculateArgumentValues {
    std::optional<double> thsad;
    std::optional<int32_t> smooth, blksize, blksizev, search, searchparam;
    std::optional<double> lambda;
    std::optional<int32_t> chroma, truemotion, pnew, overlap, overlapv, divide, meander, fields, tff, dct;
};

// Every argument with its default applied (the defaults are the table's);
// thsad and lambda as given (not yet scaled to the block area), searchparam
// raised as the search uses it.
struct RecalculateArguments {
    double thsad;
    bool smooth;   // only the value 1 mixes
    int blksize, blksizev, search, searchparam;
    double lambda;
    bool chroma, truemotion;
    int pnew, overlap, overlapv, divide;
    bool meander, fields;
    std::optional<bool> tff;   // normalised to true/false
    int dct;
};

RecalculateArguments ResolveRecalculateArguments(const RecalculateArgumentValues &v);

// The checks on the arguments alone, in their fixed order; returns the text
// that follows "Recalculate: " for the first failing one, or empty.
std::string CheckRecalculateArguments(const RecalculateArguments &a);

// Whether (w, h) is one of the block sizes Recalculate accepts.
bool IsRecalculateBlockSize(int w, int h);
