// Analyze's arguments: the values as given, their defaults, and the checks
// that need nothing but the arguments.  Pure code; the filter reads the map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// Every argument with its default applied.  lambda, lsad and badsad are the
// values as given (not yet scaled to the block area).
struct AnalyzeArguments {
    int blksize = 8;
    int blksizev = 8;
    int levels = 0;
    int search = 4;
    int searchparam = 2;
    int pelsearch = 0;
    bool isb = false;
    double lambda = 0;
    bool chroma = true;
    int delta = 1;
    bool truemotion = true;
    double lsad = 1200;
    int plevel = 1;
    bool global = true;
    int pnew = 50;
    int pzero = 50;
    int pglobal = 0;
    int overlap = 0;
    int overlapv = 0;
    int divide = 0;
    double badsad = 10000;
    int badrange = 24;
    bool meander = true;
    bool trymany = false;
    bool fields = false;
    std::optional<bool> tff;   // normalised to true/false
    int search_coarse = 3;
    int dct = 0;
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

// Upper bound of radius: 2·radius instances are built.
inline constexpr int kMaxAnalyzeRadius = 1024;
