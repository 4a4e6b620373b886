// Analyze's arguments: the values as given, their defaults, and the checks
// that need nothing but the arguments.  Pure code; the filter reads the map.
#pragma once

#include "framehost/kit/arguments.hpp"

#include <cstdint>
#include <optional>
#include <string>

// Upper bound of radius: 2·radius instances are built.
inline constexpr int kMaxAnalyzeRadius = 1024;

// The argument table.  Defaults that depend on truemotion or on another
// argument are given in words; ResolveAnalyzeArguments applies them.
inline constexpr fh::kit::Arg kAnalyzeArgs[] = {
    {.name = "super", .type = fh::kit::ArgType::Clip, .rangeText = "a clip made by Super",
     .meaning = "the super clip to search"},
    {.name = "radius", .optional = true, .defaultText = "none", .low = 1, .high = kMaxAnalyzeRadius, .unit = "frames",
     .meaning = "when given: the vectors to the radius frames before and after, as one multi-vector clip for "
                "Degrain"},
    {.name = "blksize", .optional = true, .fallback = 8,
     .rangeText = "with blksizev: 2×2, 4×4, 8×4, 8×8, 16×2, 16×8, 16×16, 32×16, 32×32, 64×32, 64×64, 128×64, "
                  "128×128, 256×128 or 256×256",
     .unit = "pixels", .meaning = "block width"},
    {.name = "blksizev", .optional = true, .defaultText = "blksize", .unit = "pixels", .meaning = "block height"},
    {.name = "levels", .optional = true, .fallback = 0, .rangeText = "1 … the super clip's levels, or ≤ 0",
     .meaning = "pyramid levels searched; 0 or less: all of them plus this value"},
    {.name = "search", .optional = true, .fallback = 4, .low = 0, .high = 7,
     .meaning = "search of the finest level: 0 one-time, 1 shrinking square, 2 diamond, 3 full square, "
                "4 hexagon, 5 UMH, 6 horizontal, 7 vertical"},
    {.name = "searchparam", .optional = true, .fallback = 2, .unit = "pixels",
     .meaning = "radius or step of the search; raised to 1 (to 0 for search 1)"},
    {.name = "pelsearch", .optional = true, .fallback = 0, .unit = "pixels of the finest level",
     .meaning = "radius of the finest level's search; below 1: the super clip's pel"},
    {.name = "isb", .optional = true, .fallback = 0, .rangeText = "0 or not 0",
     .meaning = "backward vectors: the reference is delta frames later"},
    {.name = "lambda", .type = fh::kit::ArgType::Float, .optional = true,
     .defaultText = "truemotion: blksize·blksizev·1000/64, else 0", .rangeText = "finite",
     .meaning = "weight of the vector's distance from its predictor in the cost"},
    {.name = "chroma", .optional = true, .fallback = 1, .rangeText = "0 or not 0",
     .meaning = "add the chroma SAD to the cost (always off for Gray, on for RGB)"},
    {.name = "delta", .optional = true, .fallback = 1, .unit = "frames",
     .meaning = "distance to the reference frame; 0 or less: the fixed frame −delta"},
    {.name = "truemotion", .optional = true, .fallback = 1, .rangeText = "0 or not 0",
     .meaning = "chooses the defaults of lambda, lsad, plevel, global and pnew for smooth, coherent vectors"},
    {.name = "lsad", .type = fh::kit::ArgType::Float, .optional = true,
     .defaultText = "truemotion: 1200, else 400", .rangeText = "≥ 0, finite",
     .unit = "SAD of an 8×8 block, 0–255 scale", .meaning = "SAD above which lambda is reduced for a block"},
    {.name = "plevel", .optional = true, .defaultText = "truemotion: 1, else 0", .low = 0, .high = 2,
     .meaning = "lambda over the levels: 0 the same, 1 scaled, 2 scaled twice"},
    {.name = "global", .optional = true, .defaultText = "truemotion: 1, else 0", .rangeText = "0 or not 0",
     .meaning = "try the frame's global motion as a candidate"},
    {.name = "pnew", .optional = true, .defaultText = "truemotion: 50, else 0", .low = 0, .high = 256,
     .unit = "256ths", .meaning = "penalty on the cost of a new candidate against the predictor"},
    {.name = "pzero", .optional = true, .defaultText = "pnew", .low = 0, .high = 256, .unit = "256ths",
     .meaning = "penalty on the zero vector"},
    {.name = "pglobal", .optional = true, .fallback = 0, .low = 0, .high = 256, .unit = "256ths",
     .meaning = "penalty on the global vector"},
    {.name = "overlap", .optional = true, .fallback = 0, .rangeText = "0 … blksize/2", .unit = "pixels",
     .meaning = "horizontal overlap of neighbouring blocks"},
    {.name = "overlapv", .optional = true, .defaultText = "overlap", .rangeText = "0 … blksizev/2",
     .unit = "pixels", .meaning = "vertical overlap of neighbouring blocks"},
    {.name = "divide", .optional = true, .fallback = 0, .low = 0, .high = 2,
     .meaning = "after the search, split every block into four: 0 no, 1 same vector, 2 median of the neighbours"},
    {.name = "badsad", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 10000, .rangeText = "finite",
     .unit = "SAD of an 8×8 block, 0–255 scale", .meaning = "a block matched worse than this is searched again"},
    {.name = "badrange", .optional = true, .fallback = 24, .unit = "pixels",
     .meaning = "radius of that second search: above 0 UMH, below 0 square rings, 0 none"},
    {.name = "meander", .optional = true, .fallback = 1, .rangeText = "0 or not 0",
     .meaning = "scan odd block rows right to left"},
    {.name = "trymany", .optional = true, .fallback = 0, .rangeText = "0 or not 0",
     .meaning = "refine every candidate on the coarser levels, not only the best"},
    {.name = "fields", .optional = true, .fallback = 0, .rangeText = "0 or not 0",
     .meaning = "the clip holds separated fields: shift vectors between fields of opposite parity"},
    {.name = "tff", .optional = true, .defaultText = "the frames' _Field property", .rangeText = "0 or not 0",
     .meaning = "top field first, where _Field is missing or to override it"},
    {.name = "search_coarse", .optional = true, .fallback = 3, .low = 0, .high = 7,
     .meaning = "search of the coarser levels, numbered as search"},
    {.name = "dct", .optional = true, .fallback = 0, .low = 0, .high = 10,
     .meaning = "distortion: 0 SAD, 1–4 SAD mixed with a DCT-based one, 5 SATD, 6–10 SAD mixed with SATD; 5–10 "
                "need square blocks"},
};

inline constexpr fh::kit::FunctionDoc kAnalyzeDoc = {
    "trvf", "Analyze", kAnalyzeArgs,
    "Estimates a motion vector per block between each frame and its reference, coarse to fine over the super "
    "clip's pyramid.",
    "a vector clip (one frame of vectors per frame), or with radius a multi-vector clip interleaving the 2·radius "
    "searches: backward 1, forward 1, backward 2, forward 2, …"};

// Arguments as found in the map (already saturated to 32 bits); absent ones
// are empty.
struct AnalyzeArgumentValues {
    std::optional<int32_t> blksize, blksizev, levels, search, searchparam, pelsearch, isb;
    std::optional<double> lambda;
    std::optional<int32_t> chroma, delta, truemotion;
    std::optional<double> lsad;
    std::optional<int32_t> plevel, global, pnew, pzero, pglobal, overlap, overlapv, divide;
    std::optional<double> badsad;
    std::optional<int32_t> badrange, meander, trymany, fields, tff, search_coarse, dct;
};

// Every argument with its default applied (the defaults are the table's).
// lambda, lsad and badsad are the values as given (not yet scaled to the
// block area).
struct AnalyzeArguments {
    int blksize, blksizev, levels, search, searchparam, pelsearch;
    bool isb;
    double lambda;
    bool chroma;
    int delta;
    bool truemotion;
    double lsad;
    int plevel;
    bool global;
    int pnew, pzero, pglobal, overlap, overlapv, divide;
    double badsad;
    int badrange;
    bool meander, trymany, fields;
    std::optional<bool> tff;   // normalised to true/false
    int search_coarse, dct;
};

AnalyzeArguments ResolveAnalyzeArguments(const AnalyzeArgumentValues &v);

// The checks on the arguments alone, in their fixed order; returns the text
// that follows "Analyze: " for the first failing one, or empty.
std::string CheckAnalyzeArguments(const AnalyzeArguments &a);

// The overlap range check, then with divide the block-size check; the text
// after the filter's prefix, or empty.  Recalculate makes the same two.
std::string CheckOverlapsAndDivide(int blksize, int blksizev, int overlap, int overlapv, int divide);

// searchparam as the search uses it: at least 1, at least 0 for search 1.
// Recalculate follows the same rule.
int AdjustedSearchParam(int search, int searchparam);
int AdjustedSearchParam(const AnalyzeArguments &a);

// Default lambda, Analyze's and Recalculate's: the block area times 1000/64
// in integer division with truemotion, else 0.
double DefaultLambda(bool truemotion, int blksize, int blksizev);

// Whether (w, h) is one of the block sizes Analyze accepts.
bool IsAnalyzeBlockSize(int w, int h);
