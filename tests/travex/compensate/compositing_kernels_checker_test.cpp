// Every entry of the tables in use against the reference, bit for bit, on
// random data; the whole destination buffer is compared so stray writes
// show.  FH_TEST_SEED selects the seed.
#include "vectors/block_sizes.hpp"
#include "compensate/compositing_kernels_avx2.hpp"
#include "compensate/compositing_tables.hpp"

#include "../test_seed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(CompositingKernels, TablesCoverExactlyTheListedSizes) {
    // Indices run to 256 inclusive on both axes, so the tables need 257 entries each way; sizes
    // without a kernel must hold null, which is how callers tell them apart.
    const CompositingTables &t = compositingTables();
    int overs = 0, degs = 0, degovers = 0;
    for (int w = 0; w <= 256; w++)
        for (int h = 0; h <= 256; h++) {
            overs += t.overs[w][h] != nullptr;
            degs += t.degs[w][h] != nullptr;
            degovers += t.degovers[w][h] != nullptr;
            EXPECT_EQ(t.overs[w][h] != nullptr, HasBlockKernels(w, h)) << w << "x" << h;
            EXPECT_EQ(t.degovers[w][h] != nullptr, HasBlockKernels(w, h)) << w << "x" << h;
        }
    // The loop compares the tables with the size list, which would still agree if a size vanished
    // from both. The totals catch that, and must be changed here when a size is added or removed.
    EXPECT_EQ(overs, 31);
    EXPECT_EQ(degs, 31);
    EXPECT_EQ(degovers, 31);
    EXPECT_NE(t.weights, nullptr);
    // Sizes beyond either end of the tables must come back as null instead of being used as an
    // index.
    EXPECT_EQ(FindOverlaps(t, 300, 8), nullptr);
    EXPECT_EQ(FindDegrain(t, -1, 8), nullptr);
    EXPECT_EQ(FindDegrainOverlaps(t, 8, 257), nullptr);
}

// 2·radius references of a w x h block, each with its own pitch, and
// weights that with the source weight sum to about 256.  Cancelling
// references come in pairs of opposite samples up to 2^30 with one weight:
// what remains of the sum is its rounding errors, so a product rounded
// apart from its sum or a change of order shows in the result.
struct References {
    // Owns the samples that pointers refers to, so it must not change after construction. A copied
    // References would still point into the planes of the one it was copied from.
    std::vector<std::vector<float>> planes;
    std::vector<const uint8_t *> pointers;
    // In bytes, as the kernels take them, while the pitch in the constructor counts floats.
    std::vector<ptrdiff_t> pitches;
    std::vector<double> weights;
    double srcWeight;

    References(std::mt19937 &rng, int w, int h, int radius, bool cancelling = false) {
        std::uniform_real_distribution<float> exponent(10.0f, 30.0f), sign(-1.0f, 1.0f);
        for (int j = 0; j < 2 * radius; j++) {
            // Neighbouring references differ by one float in pitch, so a kernel that used one
            // reference's pitch for another would read wrong samples.
            const int pitch = w + 1 + j;
            std::vector<float> plane = RandomFloats(rng, size_t(pitch) * h);
            // The bound keeps the sum of the reference weights below 256: with radius 1 each of
            // the two is under 256 / 3, about 85.3.
            double weight = std::uniform_real_distribution<double>(0, 256.0 / (2 * radius + 1))(rng);
            if (cancelling && j % 2 == 0)
                for (float &v : plane) v = std::copysign(std::exp2(exponent(rng)), sign(rng));
            if (cancelling && j % 2 == 1) {
                // The current plane is pushed only at the end of the round, so back() is still
                // reference j - 1, the first of the pair. Its pitch is one smaller, hence pitch -
                // 1 when reading: for w = 8 and j = 1, rows are 10 floats apart here and 9 there.
                const std::vector<float> &pair = planes.back();
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) plane[size_t(y) * pitch + x] = -pair[size_t(y) * (pitch - 1) + x];
                weight = weights.back();
            }
            planes.push_back(std::move(plane));
            pitches.push_back(pitch * 4);
            weights.push_back(weight);
        }
        // Taken once the list is complete, so that no later growth of planes has to be considered.
        for (auto &r : planes) pointers.push_back(reinterpret_cast<const uint8_t *>(r.data()));
        srcWeight = std::uniform_real_distribution<double>(0, 256)(rng);
    }
};

// The fused kernel against Degrain_C into a work block followed by
// Overlaps_C, and every table entry against the reference, on the whole
// padded accumulation.
TEST(CompositingKernels, DegrainOverlapsEqualsDegrainThenOverlaps) {
    std::mt19937 rng(TestSeed());
    const CompositingTables &ref = referenceCompositingTables();
    std::unique_ptr<CompositingTables> avx2;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        // Starts as a copy of the reference, and the install call then replaces entries. An entry
        // it left alone would compare equal to itself, which is why the pointers are checked to
        // differ below. Without AVX2 and FMA the test still compares the two reference routes.
        avx2 = std::make_unique<CompositingTables>(ref);
        InstallCompositingKernelsAVX2(*avx2);
    }
    for (const auto &[w, h] : kBlockSizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        if (avx2) {
            EXPECT_NE(avx2->degovers[w][h], ref.degovers[w][h]) << "not a different version";
        }
        // In elements; the calls multiply by 4 for floats and by 8 for doubles. The window's pitch
        // is the exception and is passed in elements.
        const int srcPitch = w + 3, dstPitch = w + 5;
        const auto src = RandomFloats(rng, size_t(srcPitch) * (h + 1));
        std::vector<double> window(size_t(w) * h);
        for (double &x : window) x = std::uniform_real_distribution<double>(0, 2048)(rng);
        for (const auto &[radius, cancelling] : {std::pair{1, false}, {2, false}, {3, false}, {6, false},
                                                  {1, true}, {2, true}, {3, true}}) {
            SCOPED_TRACE(cancelling ? "cancelling" : "picture-like");
            const References r(rng, w, h, radius, cancelling);
            // The block starts at row 1, column 1, leaving a guard row above and below, one guard
            // column on the left and four on the right. All guards are part of the comparison.
            std::vector<double> start(size_t(dstPitch) * (h + 2));
            for (double &x : start) x = std::uniform_real_distribution<double>(-5, 5)(rng);
            // Both kernels add to what the destination holds, so each route needs its own copy of
            // the same starting values.
            std::vector<double> twoSteps = start, fused = start;
            std::vector<float> work(size_t(w) * h);
            const auto *s = reinterpret_cast<const uint8_t *>(src.data() + 1);
            // The averaged block is stored as floats before the window is applied. The fused
            // kernel must round to float at the same point, or its doubles would differ in the
            // last bits.
            ref.degs[w][h](radius, reinterpret_cast<uint8_t *>(work.data()), w * 4, s, srcPitch * 4,
                           r.pointers.data(), r.pitches.data(), r.srcWeight, r.weights.data());
            ref.overs[w][h](reinterpret_cast<uint8_t *>(twoSteps.data() + dstPitch + 1), dstPitch * 8,
                            reinterpret_cast<const uint8_t *>(work.data()), w * 4, window.data(), w);
            ref.degovers[w][h](radius, reinterpret_cast<uint8_t *>(fused.data() + dstPitch + 1), dstPitch * 8, s,
                               srcPitch * 4, r.pointers.data(), r.pitches.data(), r.srcWeight, r.weights.data(),
                               window.data(), w);
            // Compares bytes, not values, so that a zero of the other sign also counts as a
            // difference.
            EXPECT_EQ(std::memcmp(fused.data(), twoSteps.data(), fused.size() * 8), 0) << "reference, radius "
                                                                                          << radius;
            if (!avx2) continue;
            std::vector<double> faster = start;
            avx2->degovers[w][h](radius, reinterpret_cast<uint8_t *>(faster.data() + dstPitch + 1), dstPitch * 8, s,
                                 srcPitch * 4, r.pointers.data(), r.pitches.data(), r.srcWeight, r.weights.data(),
                                 window.data(), w);
            EXPECT_EQ(std::memcmp(faster.data(), fused.data(), fused.size() * 8), 0) << "avx2, radius " << radius;
        }
    }
}

// Thresholds on both sides of the SADs and SADs at the edges (zero,
// negative, the threshold itself, +inf for an unusable reference, NaN),
// for the counts of radius 1 to 6.
TEST(CompositingKernels, BlockWeightsMatchTheReference) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(TestSeed());
    const CompositingTables &ref = referenceCompositingTables();
    auto avx2 = std::make_unique<CompositingTables>(ref);
    InstallCompositingKernelsAVX2(*avx2);
    ASSERT_NE(avx2->weights, ref.weights) << "not a different version";
    const double edges[] = {0.0, -1.0, -1e9, HUGE_VAL, std::nan("")};
    std::uniform_real_distribution<double> unit(0, 1);
    for (int count = 2; count <= 12; count += 2)
        for (int round = 0; round < 500; round++) {
            const size_t n = size_t(count);
            std::vector<double> thresholds(n), sads(n), a(n), b(n);
            for (int k = 0; k < count; k++) {
                // One threshold in twenty is zero, where no SAD of zero or more can lie below it.
                const double t = unit(rng) < 0.05 ? 0.0 : 4000 * unit(rng);
                const double pick = unit(rng);
                thresholds[size_t(k)] = t;
                // A fifth of the SADs are edge values and a tenth equal the threshold exactly. The
                // rest spread from 0 to 1.2 times the threshold, so about one in six of them lies
                // above it.
                sads[size_t(k)] = pick < 0.2   ? edges[rng() % std::size(edges)]
                                  : pick < 0.3 ? t
                                               : 1.2 * t * unit(rng);
            }
            // The return value is the source's weight and the last argument receives one weight
            // per reference; both are compared by their bytes, since NaN would not equal itself.
            const double sa = ref.weights(count, thresholds.data(), sads.data(), a.data());
            const double sb = avx2->weights(count, thresholds.data(), sads.data(), b.data());
            EXPECT_EQ(std::memcmp(&sa, &sb, 8), 0) << "source weight, count " << count;
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * 8), 0) << "weights, count " << count;
        }
}

TEST(CompositingKernels, EveryEntryMatchesTheReference) {
    std::mt19937 rng(TestSeed());
    const CompositingTables &fast = compositingTables();
    const CompositingTables &ref = referenceCompositingTables();
    for (const auto &[w, h] : kBlockSizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // Odd pitches (in elements) and a spare row and column around the block.
        const int srcPitch = w + 3, dstPitch = w + 5;
        const auto src = RandomFloats(rng, size_t(srcPitch) * (h + 1));
        std::vector<double> window(size_t(w) * h);
        for (double &x : window) x = std::uniform_real_distribution<double>(0, 2048)(rng);
        std::vector<double> a(size_t(dstPitch) * (h + 2)), b;
        for (double &x : a) x = std::uniform_real_distribution<double>(-5, 5)(rng);
        // Copied before either call, because the overlap kernel accumulates and both versions must
        // add to the same values.
        b = a;
        ref.overs[w][h](reinterpret_cast<uint8_t *>(a.data() + dstPitch + 1), dstPitch * 8,
                        reinterpret_cast<const uint8_t *>(src.data() + 1), srcPitch * 4, window.data(), w);
        fast.overs[w][h](reinterpret_cast<uint8_t *>(b.data() + dstPitch + 1), dstPitch * 8,
                         reinterpret_cast<const uint8_t *>(src.data() + 1), srcPitch * 4, window.data(), w);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * 8), 0) << "overlaps";

        for (const auto &[radius, cancelling] : {std::pair{1, false}, {2, false}, {3, false}, {6, false},
                                                  {1, true}, {2, true}}) {
            SCOPED_TRACE(cancelling ? "cancelling" : "picture-like");
            const References r(rng, w, h, radius, cancelling);
            // This kernel overwrites its block instead of adding to it. The fill of 9 lies outside
            // the source's range of -1 to 2, and a write outside the block by one version alone
            // leaves the buffers unequal.
            std::vector<float> da(size_t(dstPitch) * (h + 2), 9.0f), db = da;
            // Source and destination start at other offsets than in the overlap call, 0 and 2
            // elements into the row, so the kernels may not count on one particular alignment.
            ref.degs[w][h](radius, reinterpret_cast<uint8_t *>(da.data() + dstPitch + 2), dstPitch * 4,
                           reinterpret_cast<const uint8_t *>(src.data()), srcPitch * 4, r.pointers.data(),
                           r.pitches.data(), r.srcWeight, r.weights.data());
            fast.degs[w][h](radius, reinterpret_cast<uint8_t *>(db.data() + dstPitch + 2), dstPitch * 4,
                            reinterpret_cast<const uint8_t *>(src.data()), srcPitch * 4, r.pointers.data(),
                            r.pitches.data(), r.srcWeight, r.weights.data());
            EXPECT_EQ(std::memcmp(da.data(), db.data(), da.size() * 4), 0) << "degrain radius " << radius;
        }
    }
}

} // namespace
