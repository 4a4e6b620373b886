/*
 * Checks how Analyze arguments are filled in and judged, without a host or any clip. A record of
 * raw values, some of them unset, is resolved into a complete argument set; that set is then
 * compared field by field, checked for its first fault, or asked for the search parameter really
 * used. Resolving must come first, because several defaults depend on other arguments. It refuses
 * nothing: bad values pass through it and come back from the check as a message, which is empty
 * when the set is accepted. Each case starts from a fresh record and changes only what it names.
 */
#include "search/analyze_arguments.hpp"

#include <gtest/gtest.h>

#include <climits>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

TEST(AnalyzeArguments, DefaultsFollowTruemotionAndTheBlockArea) {
    struct Case {
        const char *label;
        std::function<void(AnalyzeArgumentValues &)> set;
        double lambda, lsad;
        int pnew, pzero, plevel;
        bool global;
        int blksizev, overlapv;
    };
    // The default lambda is 1000 * blksize * blksizev / 64 in whole numbers: 8x8 gives 1000, 16x8
    // gives 2000, and 2x2 gives 4000 / 64 = 62 with the half dropped. A blksizev left unset takes
    // blksize, which is why the 2x2 row expects 2. Turning truemotion off also lowers lsad to 400
    // and clears pnew, pzero, plevel and global.
    const Case cases[] = {
        {"defaults", [](AnalyzeArgumentValues &) {}, 1000, 1200, 50, 50, 1, true, 8, 0},
        {"16x8", [](AnalyzeArgumentValues &v) { v.blksize = 16; v.blksizev = 8; }, 2000, 1200, 50, 50, 1, true, 8, 0},
        {"2x2 integer division", [](AnalyzeArgumentValues &v) { v.blksize = 2; }, 62, 1200, 50, 50, 1, true, 2, 0},
        {"truemotion off", [](AnalyzeArgumentValues &v) { v.truemotion = 0; }, 0, 400, 0, 0, 0, false, 8, 0},
        {"pzero follows pnew", [](AnalyzeArgumentValues &v) { v.pnew = 77; }, 1000, 1200, 77, 77, 1, true, 8, 0},
        {"overlapv follows overlap", [](AnalyzeArgumentValues &v) { v.overlap = 4; }, 1000, 1200, 50, 50, 1, true, 8, 4},
        {"truemotion as 2 is true", [](AnalyzeArgumentValues &v) { v.truemotion = 2; }, 1000, 1200, 50, 50, 1, true, 8, 0},
    };
    for (const Case &c : cases) {
        AnalyzeArgumentValues v;
        c.set(v);
        const AnalyzeArguments a = ResolveAnalyzeArguments(v);
        EXPECT_EQ(a.lambda, c.lambda) << c.label;
        EXPECT_EQ(a.lsad, c.lsad) << c.label;
        EXPECT_EQ(a.pnew, c.pnew) << c.label;
        EXPECT_EQ(a.pzero, c.pzero) << c.label;
        EXPECT_EQ(a.plevel, c.plevel) << c.label;
        EXPECT_EQ(a.global, c.global) << c.label;
        EXPECT_EQ(a.blksizev, c.blksizev) << c.label;
        EXPECT_EQ(a.overlapv, c.overlapv) << c.label;
        // From here on the expected values are the same for every row, since neither truemotion
        // nor the block size may change them.
        EXPECT_EQ(a.search, 4) << c.label;
        EXPECT_EQ(a.search_coarse, 3) << c.label;
        EXPECT_EQ(a.searchparam, 2) << c.label;
        EXPECT_EQ(a.badsad, 10000) << c.label;
        EXPECT_EQ(a.badrange, 24) << c.label;
        EXPECT_TRUE(a.meander) << c.label;
        EXPECT_FALSE(a.tff.has_value()) << c.label;
    }
}

TEST(AnalyzeArguments, DefaultLambdaOfSaturatedSizesDoesNotOverflow) {
    // Sizes are read saturated and checked later; the default must not
    // overflow on the way (1000 * (2^31 - 1)^2 passes 64 bits).
    AnalyzeArgumentValues v;
    // The product of the two sizes, about 4.6e18, still fits a signed 64-bit integer; the factor
    // 1000 is what passes it. Even after the division by 64 the result, about 7.2e19, is too large
    // for 64 bits, so it has to be a double.
    v.blksize = INT32_MAX;
    v.blksizev = INT32_MAX;
    EXPECT_DOUBLE_EQ(ResolveAnalyzeArguments(v).lambda, 7.2057593970819072e19);
}

TEST(AnalyzeArguments, TffIsNormalisedToABool) {
    // The field has three states: unset stays empty, as the defaults test shows, while 0 becomes a
    // present false. Comparing with an optional keeps "given as 0" apart from "not given".
    AnalyzeArgumentValues v;
    v.tff = 2;
    EXPECT_EQ(ResolveAnalyzeArguments(v).tff, std::optional<bool>(true));
    v.tff = 0;
    EXPECT_EQ(ResolveAnalyzeArguments(v).tff, std::optional<bool>(false));
}

TEST(AnalyzeArguments, SearchParamIsRaised) {
    struct Case { int search, given, used; };
    // The lower bound depends on the search type: with search 4 both 0 and -5 become 1, with
    // search 1 the bound is 0, so -5 becomes 0 and 0 stays. Values above the bound, such as 7 with
    // search 3, are left alone.
    for (const Case &c : {Case{4, 0, 1}, Case{4, -5, 1}, Case{1, -5, 0}, Case{1, 0, 0}, Case{3, 7, 7}}) {
        AnalyzeArgumentValues v;
        v.search = c.search;
        v.searchparam = c.given;
        EXPECT_EQ(AdjustedSearchParam(ResolveAnalyzeArguments(v)), c.used) << c.search << " " << c.given;
    }
}

// Each row sets its own faults and sometimes a later one too: only the
// first in the fixed order may be reported.
TEST(AnalyzeArguments, ChecksInTheirOrder) {
    // Static storage lets the lambdas below use these constants without a capture.
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    static constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::function<void(AnalyzeArgumentValues &)> set;
        const char *message;
    };
    // The rows follow the order of the checks. A 2x2 block is refused for dct 10 with the
    // square-block message although it is square. A row such as 16x2 with divide 2 uses a listed
    // block size, so that only the later minimum of 8 can reject it. The NaN rows matter because
    // NaN fails every ordered comparison: a plain test for lsad below 0 would let it through.
    const Case cases[] = {
        {[](AnalyzeArgumentValues &) {}, ""},
        {[](AnalyzeArgumentValues &v) { v.search = 8; v.dct = 11; }, "search must be between 0 and 7 (inclusive)."},
        {[](AnalyzeArgumentValues &v) { v.search = -1; }, "search must be between 0 and 7 (inclusive)."},
        {[](AnalyzeArgumentValues &v) { v.search_coarse = 8; v.dct = 11; }, "search_coarse must be between 0 and 7 (inclusive)."},
        {[](AnalyzeArgumentValues &v) { v.dct = 11; v.divide = 3; }, "dct must be between 0 and 10 (inclusive)."},
        {[](AnalyzeArgumentValues &v) { v.dct = -1; }, "dct must be between 0 and 10 (inclusive)."},
        {[](AnalyzeArgumentValues &v) { v.dct = 5; v.blksizev = 4; v.divide = 3; }, "dct 5..10 can only work with square blocks."},
        {[](AnalyzeArgumentValues &v) { v.dct = 10; v.blksize = 2; }, "dct 5..10 can only work with square blocks."},
        {[](AnalyzeArgumentValues &v) { v.dct = 4; v.blksizev = 4; }, ""},
        {[](AnalyzeArgumentValues &v) { v.divide = 3; v.blksize = 4; v.blksizev = 8; }, "divide must be between 0 and 2 (inclusive)."},
        {[](AnalyzeArgumentValues &v) { v.blksize = 4; v.blksizev = 8; v.plevel = 3; },
         "the block size must be 2x2, 4x4, 8x4, 8x8, 16x2, 16x8, 16x16, 32x16, 32x32, 64x32, 64x64, 128x64, 128x128, "
         "256x128, or 256x256."},
        {[](AnalyzeArgumentValues &v) { v.blksize = 8; v.blksizev = 4; }, ""},
        {[](AnalyzeArgumentValues &v) { v.plevel = 3; v.pnew = 300; }, "plevel must be between 0 and 2 (inclusive)."},
        {[](AnalyzeArgumentValues &v) { v.pnew = 257; v.pzero = 0; }, "pnew must be between 0 and 256 (inclusive)."},
        {[](AnalyzeArgumentValues &v) { v.pzero = -1; v.pglobal = 999; }, "pzero must be between 0 and 256 (inclusive)."},
        {[](AnalyzeArgumentValues &v) { v.pglobal = 257; v.overlap = 9; }, "pglobal must be between 0 and 256 (inclusive)."},
        {[](AnalyzeArgumentValues &v) { v.overlap = 5; },
         "overlap must be at most half of blksize, overlapv must be at most half of blksizev, and they both need to be at least 0."},
        {[](AnalyzeArgumentValues &v) { v.overlapv = -2; },
         "overlap must be at most half of blksize, overlapv must be at most half of blksizev, and they both need to be at least 0."},
        {[](AnalyzeArgumentValues &v) { v.divide = 1; v.blksize = 4; }, "blksize and blksizev must be at least 8 when divide=True."},
        {[](AnalyzeArgumentValues &v) { v.divide = 2; v.blksize = 16; v.blksizev = 2; }, "blksize and blksizev must be at least 8 when divide=True."},
        {[](AnalyzeArgumentValues &v) { v.lambda = nan; v.lsad = -1; }, "lambda must be a finite number."},
        {[](AnalyzeArgumentValues &v) { v.lambda = -inf; }, "lambda must be a finite number."},
        {[](AnalyzeArgumentValues &v) { v.lsad = -1; }, "lsad must be a non-negative number."},
        {[](AnalyzeArgumentValues &v) { v.lsad = nan; }, "lsad must be a non-negative number."},
        {[](AnalyzeArgumentValues &v) { v.lsad = 0; }, ""},
        {[](AnalyzeArgumentValues &v) { v.badsad = inf; }, "badsad must be a finite number."},
        {[](AnalyzeArgumentValues &v) { v.badsad = nan; }, "badsad must be a finite number."},
    };
    // Rows carry no label and several share one message, so the index is what identifies a failing
    // row.
    int row = 0;
    for (const Case &c : cases) {
        AnalyzeArgumentValues v;
        c.set(v);
        EXPECT_EQ(CheckAnalyzeArguments(ResolveAnalyzeArguments(v)), c.message) << "row " << row;
        ++row;
    }
}

} // namespace
