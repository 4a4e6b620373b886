/*
 * Checks how the optional arguments of Recalculate become a complete set and which message an
 * unacceptable set gets. ResolveRecalculateArguments fills every value left out of a
 * RecalculateArgumentValues, and CheckRecalculateArguments then turns the resolved set into an
 * error text, empty when it is accepted. Both tests are tables: each row starts from a fresh set
 * of values, lets a small function change a few of them, and compares the result. Resolving has to
 * come first, since the checks work on the filled-in values.
 */
#include "search/recalculate_arguments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

TEST(RecalculateArguments, DefaultsFollowTruemotionAndTheBlockSize) {
    struct Case {
        const char *label;
        std::function<void(RecalculateArgumentValues &)> set;
        double lambda;
        int pnew, blksizev, overlapv, searchparam;
        bool smooth;
    };
    // The lambda column fits 1000 * blksize * blksizev / 64 in integer arithmetic: 16x8 gives
    // 2000, and 2x2 gives 4000 / 64 = 62, not 62.5. A blksizev or overlapv that is not set takes
    // the horizontal value. An explicit searchparam below the minimum is raised instead of
    // refused, to 1 by default and to 0 with search 1.
    const Case cases[] = {
        {"defaults", [](RecalculateArgumentValues &) {}, 1000, 50, 8, 0, 2, true},
        {"16x8", [](RecalculateArgumentValues &v) { v.blksize = 16; v.blksizev = 8; }, 2000, 50, 8, 0, 2, true},
        {"2x2 integer division", [](RecalculateArgumentValues &v) { v.blksize = 2; }, 62, 50, 2, 0, 2, true},
        {"truemotion off", [](RecalculateArgumentValues &v) { v.truemotion = 0; }, 0, 0, 8, 0, 2, true},
        {"overlapv follows overlap", [](RecalculateArgumentValues &v) { v.overlap = 4; }, 1000, 50, 8, 4, 2, true},
        {"smooth 2 is nearest", [](RecalculateArgumentValues &v) { v.smooth = 2; }, 1000, 50, 8, 0, 2, false},
        {"smooth 0 is nearest", [](RecalculateArgumentValues &v) { v.smooth = 0; }, 1000, 50, 8, 0, 2, false},
        {"searchparam raised to 1", [](RecalculateArgumentValues &v) { v.searchparam = -3; }, 1000, 50, 8, 0, 1, true},
        {"search 1 allows 0", [](RecalculateArgumentValues &v) { v.search = 1; v.searchparam = -3; }, 1000, 50, 8, 0, 0,
         true},
    };
    for (const Case &c : cases) {
        RecalculateArgumentValues v;
        c.set(v);
        const RecalculateArguments a = ResolveRecalculateArguments(v);
        EXPECT_EQ(a.lambda, c.lambda) << c.label;
        EXPECT_EQ(a.pnew, c.pnew) << c.label;
        EXPECT_EQ(a.blksizev, c.blksizev) << c.label;
        EXPECT_EQ(a.overlapv, c.overlapv) << c.label;
        EXPECT_EQ(a.searchparam, c.searchparam) << c.label;
        EXPECT_EQ(a.smooth, c.smooth) << c.label;
        // The same 200 is expected in every row, so the default thsad does not grow with the block
        // area as lambda does.
        EXPECT_EQ(a.thsad, 200) << c.label;
        EXPECT_TRUE(a.meander) << c.label;
    }
    // tff stays optional after resolving; a given 5 has to become plain true rather than keep its
    // number.
    RecalculateArgumentValues v;
    v.tff = 5;
    EXPECT_EQ(ResolveRecalculateArguments(v).tff, std::optional<bool>(true));
}

// Several rows break two rules at once, and the expected text shows which check runs first: search
// before dct, dct before the block size, divide before the block size. Reordering the checks would
// change the message a user sees even though the same sets are refused.
TEST(RecalculateArguments, ChecksComeInTheirOrder) {
    struct Case {
        const char *label;
        std::function<void(RecalculateArgumentValues &)> set;
        std::string message;
    };
    const std::string sizes = "the block size must be 2x2, 4x4, 8x4, 8x8, 16x2, 16x8, 16x16, 32x16, or 32x32.";
    const std::string overlap = "overlap must be at most half of blksize, overlapv must be at most half of blksizev, "
                                "and they both need to be at least 0.";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"valid", [](RecalculateArgumentValues &) {}, ""},
        {"search 8", [](RecalculateArgumentValues &v) { v.search = 8; }, "search must be between 0 and 7 (inclusive)."},
        {"search -1 before dct", [](RecalculateArgumentValues &v) { v.search = -1; v.dct = 11; },
         "search must be between 0 and 7 (inclusive)."},
        {"dct 11", [](RecalculateArgumentValues &v) { v.dct = 11; }, "dct must be between 0 and 10 (inclusive)."},
        {"dct 5 on 8x4", [](RecalculateArgumentValues &v) { v.dct = 5; v.blksizev = 4; },
         "dct 5..10 can only work with 4x4, 8x8, 16x16, and 32x32 blocks."},
        {"dct 5 on 64x64 before the size", [](RecalculateArgumentValues &v) { v.dct = 5; v.blksize = 64; },
         "dct 5..10 can only work with 4x4, 8x8, 16x16, and 32x32 blocks."},
        {"dct 10 on 32x32", [](RecalculateArgumentValues &v) { v.dct = 10; v.blksize = 32; }, ""},
        {"dct 4 on 8x4", [](RecalculateArgumentValues &v) { v.dct = 4; v.blksizev = 4; }, ""},
        {"divide 3", [](RecalculateArgumentValues &v) { v.divide = 3; v.blksize = 5; },
         "divide must be between 0 and 2 (inclusive)."},
        {"4x8", [](RecalculateArgumentValues &v) { v.blksize = 4; v.blksizev = 8; }, sizes},
        {"64x64 as Analyze accepts", [](RecalculateArgumentValues &v) { v.blksize = 64; }, sizes},
        {"pnew 257", [](RecalculateArgumentValues &v) { v.pnew = 257; },
         "pnew must be between 0 and 256 (inclusive)."},
        {"overlap 5 of 8", [](RecalculateArgumentValues &v) { v.overlap = 5; }, overlap},
        {"overlapv -2", [](RecalculateArgumentValues &v) { v.overlapv = -2; }, overlap},
        {"divide on 8x4", [](RecalculateArgumentValues &v) { v.divide = 1; v.blksizev = 4; },
         "blksize and blksizev must be at least 8 when divide=True."},
        {"lambda NaN", [=](RecalculateArgumentValues &v) { v.lambda = nan; }, "lambda must be a finite number."},
        {"thsad NaN", [=](RecalculateArgumentValues &v) { v.thsad = nan; }, "thsad must be a number."},
        {"thsad infinite", [](RecalculateArgumentValues &v) { v.thsad = std::numeric_limits<double>::infinity(); }, ""},
    };
    // The checks see resolved values, so a row that sets blksize alone describes a square block
    // (64 means 64x64), while blksizev = 4 alone gives 8x4 from the default width of 8.
    for (const Case &c : cases) {
        RecalculateArgumentValues v;
        c.set(v);
        EXPECT_EQ(CheckRecalculateArguments(ResolveRecalculateArguments(v)), c.message) << c.label;
    }
}

} // namespace
