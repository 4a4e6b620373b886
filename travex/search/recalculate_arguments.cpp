#include "recalculate_arguments.hpp"

#include "analyze_arguments.hpp"

#include <cmath>
#include <string_view>

namespace {

const fh::kit::Arg &Row(std::string_view name) { return fh::kit::FindArg(kRecalculateArgs, name); }

// The table's default of an argument whose default is one number.
template <typename T> T Default(std::string_view name) { return Row(name).Default<T>(); }

} // namespace

RecalculateArguments ResolveRecalculateArguments(const RecalculateArgumentValues &v) {
    RecalculateArguments a;
    a.thsad = v.thsad.value_or(Default<double>("thsad"));
    a.smooth = v.smooth.value_or(Default<int>("smooth")) == 1;
    a.blksize = v.blksize.value_or(Default<int>("blksize"));
    a.blksizev = v.blksizev.value_or(a.blksize);
    a.search = v.search.value_or(Default<int>("search"));
    a.searchparam = AdjustedSearchParam(a.search, v.searchparam.value_or(Default<int>("searchparam")));
    a.chroma = v.chroma.value_or(Default<int>("chroma")) != 0;
    a.truemotion = v.truemotion.value_or(Default<int>("truemotion")) != 0;
    // The defaults that depend on truemotion, as the table states them.
    a.lambda = v.lambda.value_or(DefaultLambda(a.truemotion, a.blksize, a.blksizev));
    a.pnew = v.pnew.value_or(a.truemotion ? 50 : 0);
    a.overlap = v.overlap.value_or(Default<int>("overlap"));
    a.overlapv = v.overlapv.value_or(a.overlap);
    a.divide = v.divide.value_or(Default<int>("divide"));
    a.meander = v.meander.value_or(Default<int>("meander")) != 0;
    a.fields = v.fields.value_or(Default<int>("fields")) != 0;
    if (v.tff) a.tff = *v.tff != 0;
    a.dct = v.dct.value_or(Default<int>("dct"));
    return a;
}

// The sizes the refusal messages name; Analyze's larger sizes are refused
// so that the messages stay true.
bool IsRecalculateBlockSize(int w, int h) {
    return IsAnalyzeBlockSize(w, h) && w <= 32 && h <= 32;
}

std::string CheckRecalculateArguments(const RecalculateArguments &a) {
    if (!Row("search").Accepts(a.search)) return "search must be between 0 and 7 (inclusive).";
    if (!Row("dct").Accepts(a.dct)) return "dct must be between 0 and 10 (inclusive).";
    if (a.dct > 4 && !(a.blksize == a.blksizev && (a.blksize == 4 || a.blksize == 8 || a.blksize == 16 ||
                                                   a.blksize == 32)))
        return "dct 5..10 can only work with 4x4, 8x8, 16x16, and 32x32 blocks.";
    if (!Row("divide").Accepts(a.divide)) return "divide must be between 0 and 2 (inclusive).";
    if (!IsRecalculateBlockSize(a.blksize, a.blksizev))
        return "the block size must be 2x2, 4x4, 8x4, 8x8, 16x2, 16x8, 16x16, 32x16, or 32x32.";
    if (!Row("pnew").Accepts(a.pnew)) return "pnew must be between 0 and 256 (inclusive).";
    if (std::string e = CheckOverlapsAndDivide(a.blksize, a.blksizev, a.overlap, a.overlapv, a.divide); !e.empty())
        return e;
    // A non-finite weight makes every cost NaN, so no refinement could ever
    // win; a NaN threshold would silently never search.
    if (!std::isfinite(a.lambda)) return "lambda must be a finite number.";
    if (std::isnan(a.thsad)) return "thsad must be a number.";
    return {};
}
