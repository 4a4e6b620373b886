// Recalculate's arguments: the values as given, their defaults, and the
// checks that need nothing but the arguments.  Pure code; the filter reads
// the map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Arguments as found in the map (already saturated to 32 bits); absent ones
// are empty.
struct RecalculateArgumentValues {
    std::optional<double> thsad;
    std::optional<int32_t> smooth, blksize, blksizev, search, searchparam;
    std::optional<double> lambda;
    std::optional<int32_t> chroma, truemotion, pnew, overlap, overlapv, divide, meander, fields, tff, dct;
};

// Every argument with its default applied; thsad and lambda as given (not
// yet scaled to the block area).
struct RecalculateArguments {
    double thsad = 200;
    bool smooth = true;   // only the value 1 interpolates
    int blksize = 8;
    int blksizev = 8;
    int search = 4;
    int searchparam = 2;
    double lambda = 0;
    bool chroma = true;
    bool truemotion = true;
    int pnew = 50;
    int overlap = 0;
    int overlapv = 0;
    int divide = 0;
    bool meander = true;
    bool fields = false;
    std::optional<bool> tff;   // normalised to true/false
    int dct = 0;
};

RecalculateArguments ResolveRecalculateArguments(const RecalculateArgumentValues &v);

// The checks on the arguments alone, in their fixed order; returns the text
// that follows "Recalculate: " for the first failing one, or empty.
std::string CheckRecalculateArguments(const RecalculateArguments &a);

// Whether (w, h) is one of the block sizes Recalculate accepts.
bool IsRecalculateBlockSize(int w, int h);
