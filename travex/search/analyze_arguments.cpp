#include "analyze_arguments.hpp"

#include <cmath>

AnalyzeArguments ResolveAnalyzeArguments(const AnalyzeArgumentValues &v) {
    AnalyzeArguments a;
    a.blksize = v.blksize.value_or(8);
    a.blksizev = v.blksizev.value_or(a.blksize);
    a.levels = v.levels.value_or(0);
    a.search = v.search.value_or(4);
    a.searchparam = v.searchparam.value_or(2);
    a.pelsearch = v.pelsearch.value_or(0);
    a.isb = v.isb.value_or(0) != 0;
    a.chroma = v.chroma.value_or(1) != 0;
    a.delta = v.delta.value_or(1);
    a.truemotion = v.truemotion.value_or(1) != 0;
    a.lambda = v.lambda.value_or(DefaultLambda(a.truemotion, a.blksize, a.blksizev));
    a.lsad = v.lsad.value_or(a.truemotion ? 1200.0 : 400.0);
    a.plevel = v.plevel.value_or(a.truemotion ? 1 : 0);
    a.global = v.global.value_or(a.truemotion ? 1 : 0) != 0;
    a.pnew = v.pnew.value_or(a.truemotion ? 50 : 0);
    a.pzero = v.pzero.value_or(a.pnew);
    a.pglobal = v.pglobal.value_or(0);
    a.overlap = v.overlap.value_or(0);
    a.overlapv = v.overlapv.value_or(a.overlap);
    a.divide = v.divide.value_or(0);
    a.badsad = v.badsad.value_or(10000.0);
    a.badrange = v.badrange.value_or(24);
    a.meander = v.meander.value_or(1) != 0;
    a.trymany = v.trymany.value_or(0) != 0;
    a.fields = v.fields.value_or(0) != 0;
    if (v.tff) a.tff = *v.tff != 0;
    a.search_coarse = v.search_coarse.value_or(3);
    a.dct = v.dct.value_or(0);
    return a;
}

bool IsAnalyzeBlockSize(int w, int h) {
    static constexpr int sizes[][2] = {{2, 2},   {4, 4},   {8, 4},    {8, 8},     {16, 2},
                                       {16, 8},  {16, 16}, {32, 16},  {32, 32},   {64, 32},
                                       {64, 64}, {128, 64}, {128, 128}, {256, 128}, {256, 256}};
    for (const auto &s : sizes)
        if (s[0] == w && s[1] == h) return true;
    return false;
}

std::string CheckAnalyzeArguments(const AnalyzeArguments &a) {
    if (a.search < 0 || a.search > 7) return "search must be between 0 and 7 (inclusive).";
    if (a.search_coarse < 0 || a.search_coarse > 7) return "search_coarse must be between 0 and 7 (inclusive).";
    if (a.dct < 0 || a.dct > 10) return "dct must be between 0 and 10 (inclusive).";
    if (a.dct > 4 && !(a.blksize == a.blksizev && IsAnalyzeBlockSize(a.blksize, a.blksizev) && a.blksize >= 4))
        return "dct 5..10 can only work with square blocks.";
    if (a.divide < 0 || a.divide > 2) return "divide must be between 0 and 2 (inclusive).";
    if (!IsAnalyzeBlockSize(a.blksize, a.blksizev))
        return "the block size must be 2x2, 4x4, 8x4, 8x8, 16x2, 16x8, 16x16, 32x16, 32x32, 64x32, 64x64, 128x64, "
               "128x128, 256x128, or 256x256.";
    if (a.plevel < 0 || a.plevel > 2) return "plevel must be between 0 and 2 (inclusive).";
    if (a.pnew < 0 || a.pnew > 256) return "pnew must be between 0 and 256 (inclusive).";
    if (a.pzero < 0 || a.pzero > 256) return "pzero must be between 0 and 256 (inclusive).";
    if (a.pglobal < 0 || a.pglobal > 256) return "pglobal must be between 0 and 256 (inclusive).";
    if (std::string e = CheckOverlapsAndDivide(a.blksize, a.blksizev, a.overlap, a.overlapv, a.divide); !e.empty())
        return e;
    // Non-finite weights would make every cost NaN, so that no vector is ever found.
    if (!std::isfinite(a.lambda)) return "lambda must be a finite number.";
    if (!(a.lsad >= 0 && std::isfinite(a.lsad))) return "lsad must be a non-negative number.";
    if (!std::isfinite(a.badsad)) return "badsad must be a finite number.";
    return {};
}

std::string CheckOverlapsAndDivide(int blksize, int blksizev, int overlap, int overlapv, int divide) {
    if (overlap < 0 || overlap > blksize / 2 || overlapv < 0 || overlapv > blksizev / 2)
        return "overlap must be at most half of blksize, overlapv must be at most half of blksizev, and they both "
               "need to be at least 0.";
    if (divide != 0 && (blksize < 8 || blksizev < 8)) return "blksize and blksizev must be at least 8 when divide=True.";
    return {};
}

int AdjustedSearchParam(int search, int searchparam) {
    const int minimum = search == 1 ? 0 : 1;
    return searchparam < minimum ? minimum : searchparam;
}

int AdjustedSearchParam(const AnalyzeArguments &a) { return AdjustedSearchParam(a.search, a.searchparam); }

double DefaultLambda(bool truemotion, int blksize, int blksizev) {
    // Integer division, as the default has always been computed.
    return truemotion ? double(int64_t(blksize) * blksizev * 1000 / 64) : 0.0;
}
