/*
 * Turns the optional values given to Analyze into a complete argument set and checks it, without
 * any call to the host. ResolveAnalyzeArguments must run first, because CheckAnalyzeArguments
 * works on completed values and so treats defaults and given values alike. Fixed defaults and most
 * numeric ranges come from kAnalyzeArgs, while defaults that depend on other arguments are
 * computed here. The rules for overlap, searchparam and lambda take plain numbers, so that
 * Recalculate can apply them too.
 */
#include "analyze_arguments.hpp"

#include "vectors/block_sizes.hpp"

#include <cmath>
#include <string_view>

namespace {

// The name has to match a row of kAnalyzeArgs, so renaming an argument there means changing the
// strings used here.
const fh::kit::Arg &Row(std::string_view name) { return fh::kit::FindArg(kAnalyzeArgs, name); }

// The table's default of an argument whose default is one number.
template <typename T> T Default(std::string_view name) { return Row(name).Default<T>(); }

} // namespace

// The order of assignments matters: blksizev falls back to blksize, overlapv to overlap and pzero
// to pnew, and lambda needs both block sizes and truemotion. With only pnew = 20 given, pzero
// becomes 20 as well.
AnalyzeArguments ResolveAnalyzeArguments(const AnalyzeArgumentValues &v) {
    AnalyzeArguments a;
    a.blksize = v.blksize.value_or(Default<int>("blksize"));
    a.blksizev = v.blksizev.value_or(a.blksize);
    a.levels = v.levels.value_or(Default<int>("levels"));
    a.search = v.search.value_or(Default<int>("search"));
    a.searchparam = v.searchparam.value_or(Default<int>("searchparam"));
    a.pelsearch = v.pelsearch.value_or(Default<int>("pelsearch"));
    a.isb = v.isb.value_or(Default<int>("isb")) != 0;
    a.chroma = v.chroma.value_or(Default<int>("chroma")) != 0;
    a.delta = v.delta.value_or(Default<int>("delta"));
    a.truemotion = v.truemotion.value_or(Default<int>("truemotion")) != 0;
    // The defaults that depend on truemotion, as the table states them.
    a.lambda = v.lambda.value_or(DefaultLambda(a.truemotion, a.blksize, a.blksizev));
    // truemotion only picks defaults; a given value wins. The table states these numbers in words
    // alone, so a change here must be repeated there.
    a.lsad = v.lsad.value_or(a.truemotion ? 1200.0 : 400.0);
    a.plevel = v.plevel.value_or(a.truemotion ? 1 : 0);
    a.global = v.global.value_or(a.truemotion ? 1 : 0) != 0;
    a.pnew = v.pnew.value_or(a.truemotion ? 50 : 0);
    a.pzero = v.pzero.value_or(a.pnew);
    a.pglobal = v.pglobal.value_or(Default<int>("pglobal"));
    a.overlap = v.overlap.value_or(Default<int>("overlap"));
    a.overlapv = v.overlapv.value_or(a.overlap);
    a.divide = v.divide.value_or(Default<int>("divide"));
    a.badsad = v.badsad.value_or(Default<double>("badsad"));
    a.badrange = v.badrange.value_or(Default<int>("badrange"));
    a.meander = v.meander.value_or(Default<int>("meander")) != 0;
    a.trymany = v.trymany.value_or(Default<int>("trymany")) != 0;
    a.fields = v.fields.value_or(Default<int>("fields")) != 0;
    // Left empty when not given, which keeps "use the _Field property" distinct from a given
    // false.
    if (v.tff) a.tff = *v.tff != 0;
    a.search_coarse = v.search_coarse.value_or(Default<int>("search_coarse"));
    a.dct = v.dct.value_or(Default<int>("dct"));
    return a;
}

bool IsAnalyzeBlockSize(int w, int h) { return IsSearchBlockSize(w, h); }

// The first failing check decides the message: dct 6 with 16x8 blocks reports the need for square
// blocks, although 16x8 is itself an accepted size.
std::string CheckAnalyzeArguments(const AnalyzeArguments &a) {
    if (!Row("search").Accepts(a.search)) return "search must be between 0 and 7 (inclusive).";
    if (!Row("search_coarse").Accepts(a.search_coarse)) return "search_coarse must be between 0 and 7 (inclusive).";
    if (!Row("dct").Accepts(a.dct)) return "dct must be between 0 and 10 (inclusive).";
    // The lower limit of 4 excludes 2x2, which is square and otherwise accepted.
    if (a.dct > 4 && !(a.blksize == a.blksizev && IsAnalyzeBlockSize(a.blksize, a.blksizev) && a.blksize >= 4))
        return "dct 5..10 can only work with square blocks.";
    if (!Row("divide").Accepts(a.divide)) return "divide must be between 0 and 2 (inclusive).";
    if (!IsAnalyzeBlockSize(a.blksize, a.blksizev))
        return "the block size must be 2x2, 4x4, 8x4, 8x8, 16x2, 16x8, 16x16, 32x16, 32x32, 64x32, 64x64, 128x64, "
               "128x128, 256x128, or 256x256.";
    if (!Row("plevel").Accepts(a.plevel)) return "plevel must be between 0 and 2 (inclusive).";
    if (!Row("pnew").Accepts(a.pnew)) return "pnew must be between 0 and 256 (inclusive).";
    if (!Row("pzero").Accepts(a.pzero)) return "pzero must be between 0 and 256 (inclusive).";
    if (!Row("pglobal").Accepts(a.pglobal)) return "pglobal must be between 0 and 256 (inclusive).";
    if (std::string e = CheckOverlapsAndDivide(a.blksize, a.blksizev, a.overlap, a.overlapv, a.divide); !e.empty())
        return e;
    // Non-finite weights would make every cost NaN, so that no vector is ever found.
    if (!std::isfinite(a.lambda)) return "lambda must be a finite number.";
    // Written as a negated comparison because NaN fails every comparison and is thereby refused;
    // isfinite then catches infinity.
    if (!(a.lsad >= 0 && std::isfinite(a.lsad))) return "lsad must be a non-negative number.";
    if (!std::isfinite(a.badsad)) return "badsad must be a finite number.";
    return {};
}

std::string CheckOverlapsAndDivide(int blksize, int blksizev, int overlap, int overlapv, int divide) {
    // Half a block is the limit, so a width of 8 allows an overlap of 0 to 4.
    if (overlap < 0 || overlap > blksize / 2 || overlapv < 0 || overlapv > blksizev / 2)
        return "overlap must be at most half of blksize, overlapv must be at most half of blksizev, and they both "
               "need to be at least 0.";
    // Dividing halves both sides, so 8x8 becomes 4x4. A 16x2 block fails on its height alone.
    if (divide != 0 && (blksize < 8 || blksizev < 8)) return "blksize and blksizev must be at least 8 when divide=True.";
    return {};
}

int AdjustedSearchParam(int search, int searchparam) {
    // Search 1 may keep a searchparam of 0; for the others 0 becomes 1. Negative values rise to
    // the same minimum.
    const int minimum = search == 1 ? 0 : 1;
    return searchparam < minimum ? minimum : searchparam;
}

int AdjustedSearchParam(const AnalyzeArguments &a) { return AdjustedSearchParam(a.search, a.searchparam); }

double DefaultLambda(bool truemotion, int blksize, int blksizev) {
    // Integer division, as the default has always been computed: 1000·q/64
    // split as 1000·(q/64) + 1000·(q%64)/64, which truncates the same way
    // and cannot overflow for the saturated sizes read before they are checked.
    if (!truemotion) return 0.0;
    // The 64-bit product holds any two 32-bit sizes. An 8x8 block gives q = 64 and a lambda of
    // 1000, 16x16 gives 4000, and 2x2 gives 4 * 1000 / 64 = 62 after truncation.
    const int64_t q = int64_t(blksize) * blksizev;
    return double(q / 64) * 1000.0 + double(q % 64 * 1000 / 64);
}
