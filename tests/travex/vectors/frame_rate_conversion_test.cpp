/*
 * Checks the arithmetic that turns a requested frame rate into a reduced rate, a source step of
 * fa/fb frames per output frame, and an output frame count. Literal tables go through
 * ConvertFrameRate, and its result feeds InterpolationPositionOf, so rate and positions are
 * checked as one chain. Refused input must end in a FilterError with the exact message. The two
 * gcd routines are compared with each other on pairs from a fixed seed. The tests share no state,
 * so their order does not matter.
 */
#include "plugin/callback_guard.h"
#include "vectors/frame_rate_conversion.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The expected place of an output frame: the source frame before it, and the distance past that
// frame in 256ths.
struct Position {
    int64_t left;
    int t;
};

TEST(FrameRateConversion, RatesPositionsAndFrameCounts) {
    // In the first row the step is 2/5, so output frame 3 lies at 6/5 = 1.2: left 1, and 0.2 * 256
    // = 51.2 gives 51. The count runs up to the last source frame: 99 * 5 / 2 + 1 = 248, rounded
    // down.
    const struct {
        const char *name;
        int64_t fpsNum, fpsDen, num, den, sourceFrames;
        int64_t outNum, outDen, fa, fb, frames;
        std::vector<Position> positions;  // of output frames 0, 1, ...
    } cases[] = {
        {"24000/1001 to 60000/1001", 24000, 1001, 60000, 1001, 100, 60000, 1001, 2, 5, 248,
         {{0, 0}, {0, 102}, {0, 205}, {1, 51}, {1, 154}, {2, 0}}},
        {"num 0 doubles the rate", 25, 1, 0, 1, 10, 50, 1, 1, 2, 19, {{0, 0}, {0, 128}, {1, 0}, {1, 128}}},
        {"den 0 doubles the rate", 30000, 1001, 7, 0, 10, 60000, 1001, 1, 2, 19, {{0, 0}, {0, 128}, {1, 0}}},
        {"2 to 5: five halves", 2, 1, 5, 1, 3, 5, 1, 2, 5, 6, {{0, 0}, {0, 102}, {0, 205}, {1, 51}, {1, 154}}},
        {"10 to 5/2 keeps every fourth frame", 10, 1, 5, 2, 9, 5, 2, 4, 1, 3, {{0, 0}, {4, 0}, {8, 0}}},
        {"an unreduced rate is reduced", 25, 1, 100, 2, 4, 50, 1, 1, 2, 7, {{0, 0}, {0, 128}}},
        {"the same rate", 25, 1, 25, 1, 5, 25, 1, 1, 1, 5, {{0, 0}, {1, 0}, {2, 0}}},
        {"one source frame", 25, 1, 50, 1, 1, 50, 1, 1, 2, 1, {{0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const FrameRateConversion r = ConvertFrameRate(c.fpsNum, c.fpsDen, c.num, c.den, c.sourceFrames);
        EXPECT_EQ(r.num, c.outNum);
        EXPECT_EQ(r.den, c.outDen);
        EXPECT_EQ(r.fa, c.fa);
        EXPECT_EQ(r.fb, c.fb);
        EXPECT_EQ(r.frames, c.frames);
        for (size_t n = 0; n < c.positions.size(); n++) {
            const InterpolationPosition p = InterpolationPositionOf(r, int64_t(n), 1);
            EXPECT_EQ(p.left, c.positions[n].left) << "frame " << n;
            EXPECT_EQ(p.time256, c.positions[n].t) << "frame " << n;
            EXPECT_EQ(p.right, p.left + 1) << "frame " << n;
        }
    }
}

TEST(FrameRateConversion, DeltaDividesTheTimeAndHalvesRoundUp) {
    const FrameRateConversion r = ConvertFrameRate(24000, 1001, 60000, 1001, 100);
    // With delta 2 the pair is frames 0 and 2, so the same point in time is half as far along the
    // span.
    const InterpolationPosition p = InterpolationPositionOf(r, 1, 2);
    EXPECT_EQ(p.left, 0);
    EXPECT_EQ(p.right, 2);
    EXPECT_EQ(p.time256, 51);  // 102 / 2
    // Fixed-reference vectors (delta <= 0) give a right frame at or before the left one.
    EXPECT_EQ(InterpolationPositionOf(r, 3, -2).right, -1);
    // A fractional position of 127.5 / 256 rounds up.
    FrameRateConversion half;
    // Frame 1 lies at fa / fb = 255/512 of a source frame.
    half.fa = 255;
    half.fb = 512;
    EXPECT_EQ(InterpolationPositionOf(half, 1, 1).time256, 128);
    // Just below a whole frame rounds to 256: the right frame itself.
    FrameRateConversion almost;
    // 1023/1024 * 256 = 255.75, so the time can reach 256 while left stays 0; callers must handle
    // 256 as well as 0.
    almost.fa = 1023;
    almost.fb = 1024;
    EXPECT_EQ(InterpolationPositionOf(almost, 1, 1).time256, 256);
}

TEST(FrameRateConversion, RefusalsInOrder) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // Some rows break two rules at once, which fixes the order of the checks: a zero fpsDen
    // together with num -1 must report the missing rate, not the sign.
    const struct {
        const char *name;
        int64_t fpsNum, fpsDen, num, den, sourceFrames;
        std::string message;
    } cases[] = {
        {"no rate", 0, 1, 50, 1, 10, "The input clip must have a frame rate. Invoke AssumeFPS if necessary."},
        {"no rate before a negative num", 25, 0, -1, 1, 10,
         "The input clip must have a frame rate. Invoke AssumeFPS if necessary."},
        {"negative num", 25, 1, -50, 1, 10, "num and den must not be negative."},
        {"negative den", 25, 1, 50, -1, 10, "num and den must not be negative."},
        {"unknown length", 25, 1, 50, 1, 0, "the input clip must have a known length."},
        {"rate product beyond 64 bits", 3, 1, kMax, kMax, 10, "the requested frame rate gives too many frames."},
        {"doubling beyond 64 bits", kMax, 1, 0, 0, 10, "the requested frame rate gives too many frames."},
        {"frame count beyond 64 bits", 1, kMax / 4, kMax / 2, 1, 1000,
         "the requested frame rate gives too many frames."},
        {"frame count beyond a clip", 1, 1, 1000000000, 1, 1000, "the requested frame rate gives too many frames."},
    };
    for (const auto &c : cases) {
        try {
            ConvertFrameRate(c.fpsNum, c.fpsDen, c.num, c.den, c.sourceFrames);
            // Reached only when nothing was thrown; the failure is recorded and the loop goes on
            // to the remaining rows.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const FilterError &e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
    // The largest count a clip can have is accepted.
    EXPECT_EQ(ConvertFrameRate(1, 1, 2, 1, 1073741824).frames, 2147483647);
}

TEST(FrameRateConversion, BothGcdMethodsAgree) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int64_t> d(1, int64_t(1) << 40);
    for (int i = 0; i < 2000; i++) {
        // The product for b is at most 2^40 * 5000, about 5.5e15, so it stays within 64 bits;
        // adding g keeps a and b at least 1.
        const int64_t g = d(rng) % 5000 + 1, a = d(rng) % 100000 * g + g, b = d(rng) * g % (int64_t(1) << 50) + g;
        EXPECT_EQ(BinaryGcd(a, b), EuclidGcd(a, b)) << a << " " << b;
    }
    EXPECT_EQ(BinaryGcd(int64_t(1) << 62, int64_t(3) << 20), int64_t(1) << 20);
    // These are 24000 * 1001 and 60000 * 1001; dividing by the gcd leaves the 2 and 5 of the first
    // rate case.
    EXPECT_EQ(BinaryGcd(24024000, 60060000), 12012000);
}

} // namespace
