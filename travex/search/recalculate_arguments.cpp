#include "recalculate_arguments.hpp"

#include "analyze_arguments.hpp"

#include <cmath>

RecalculateArguments ResolveRecalculateArguments(const RecalculateArgumentValues &v) {
    RecalculateArguments a;
    a.thsad = v.thsad.value_or(200.0);
    a.smooth = v.smooth.value_or(1) == 1;
    a.blksize = v.blksize.value_or(8);
    a.blksizev = v.blksizev.value_or(a.blksize);
    a.search = v.search.value_or(4);
    a.searchparam = AdjustedSearchParam(a.search, v.searchparam.value_or(2));
    a.chroma = v.chroma.value_or(1) != 0;
    a.truemotion = v.truemotion.value_or(1) != 0;
    a.lambda = v.lambda.value_or(DefaultLambda(a.truemotion, a.blksize, a.blksizev));
    a.pnew = v.pnew.value_or(a.truemotion ? 50 : 0);
    a.overlap = v.overlap.value_or(0);
    a.overlapv = v.overlapv.value_or(a.overlap);
    a.divide = v.divide.value_or(0);
    a.meander = v.meander.value_or(1) != 0;
    a.fields = v.fields.value_or(0) != 0;
    if (v.tff) a.tff = *v.tff != 0;
    a.dct = v.dct.value_or(0);
    return a;
}

// The sizes the refusal messages name; Analyze's larger sizes are refused
// so that the messages stay true.
bool IsRecalculateBlockSize(int w, int h) {
    return IsAnalyzeBlockSize(w, h) && w <= 32 && h <= 32;
}

std::string CheckRecalculateArguments(const RecalculateArguments &a) {
    if (a.search < 0 || a.search > 7) return "search must be between 0 and 7 (inclusive).";
    if (a.dct < 0 || a.dct > 10) return "dct must be between 0 and 10 (inclusive).";
    if (a.dct > 4 && !(a.blksize == a.blksizev && (a.blksize == 4 || a.blksize == 8 || a.blksize == 16 ||
                                                   a.blksize == 32)))
        return "dct 5..10 can only work with 4x4, 8x8, 16x16, and 32x32 blocks.";
    if (a.divide < 0 || a.divide > 2) return "divide must be between 0 and 2 (inclusive).";
    if (!IsRecalculateBlockSize(a.blksize, a.blksizev))
        return "the block size must be 2x2, 4x4, 8x4, 8x8, 16x2, 16x8, 16x16, 32x16, or 32x32.";
    if (a.pnew < 0 || a.pnew > 256) return "pnew must be between 0 and 256 (inclusive).";
    if (std::string e = CheckOverlapsAndDivide(a.blksize, a.blksizev, a.overlap, a.overlapv, a.divide); !e.empty())
        return e;
    // A non-finite weight makes every cost NaN, so no refinement could ever
    // win; a NaN threshold would silently never search.
    if (!std::isfinite(a.lambda)) return "lambda must be a finite number.";
    if (std::isnan(a.thsad)) return "thsad must be a number.";
    return {};
}
