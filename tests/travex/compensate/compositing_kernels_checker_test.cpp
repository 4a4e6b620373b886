// Every entry of the tables in use against the reference, bit for bit, on
// random data; the whole destination buffer is compared so stray writes
// show.  FH_TEST_SEED selects the seed.
#include "vectors/block_sizes.hpp"
#include "compensate/compositing_tables.hpp"

#include "../test_seed.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(CompositingKernels, TablesCoverExactlyTheListedSizes) {
    const CompositingTables &t = compositingTables();
    int overs = 0, degs = 0;
    for (int w = 0; w <= 256; w++)
        for (int h = 0; h <= 256; h++) {
            overs += t.overs[w][h] != nullptr;
            degs += t.degs[w][h] != nullptr;
            EXPECT_EQ(t.overs[w][h] != nullptr, HasBlockKernels(w, h)) << w << "x" << h;
        }
    EXPECT_EQ(overs, 31);
    EXPECT_EQ(degs, 31);
    EXPECT_EQ(FindOverlaps(t, 300, 8), nullptr);
    EXPECT_EQ(FindDegrain(t, -1, 8), nullptr);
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
        b = a;
        ref.overs[w][h](reinterpret_cast<uint8_t *>(a.data() + dstPitch + 1), dstPitch * 8,
                        reinterpret_cast<const uint8_t *>(src.data() + 1), srcPitch * 4, window.data(), w);
        fast.overs[w][h](reinterpret_cast<uint8_t *>(b.data() + dstPitch + 1), dstPitch * 8,
                         reinterpret_cast<const uint8_t *>(src.data() + 1), srcPitch * 4, window.data(), w);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * 8), 0) << "overlaps";

        for (int radius : {1, 2, 3, 6}) {
            std::vector<std::vector<float>> refs;
            std::vector<const uint8_t *> ptrs;
            std::vector<ptrdiff_t> pitches;
            std::vector<double> weights;
            for (int j = 0; j < 2 * radius; j++) {
                const int pitch = w + 1 + j;
                refs.push_back(RandomFloats(rng, size_t(pitch) * h));
                pitches.push_back(pitch * 4);
                weights.push_back(std::uniform_real_distribution<double>(0, 256.0 / (2 * radius + 1))(rng));
            }
            for (auto &r : refs) ptrs.push_back(reinterpret_cast<const uint8_t *>(r.data()));
            const double sw = std::uniform_real_distribution<double>(0, 256)(rng);
            std::vector<float> da(size_t(dstPitch) * (h + 2), 9.0f), db = da;
            ref.degs[w][h](radius, reinterpret_cast<uint8_t *>(da.data() + dstPitch + 2), dstPitch * 4,
                           reinterpret_cast<const uint8_t *>(src.data()), srcPitch * 4, ptrs.data(), pitches.data(),
                           sw, weights.data());
            fast.degs[w][h](radius, reinterpret_cast<uint8_t *>(db.data() + dstPitch + 2), dstPitch * 4,
                            reinterpret_cast<const uint8_t *>(src.data()), srcPitch * 4, ptrs.data(), pitches.data(),
                            sw, weights.data());
            EXPECT_EQ(std::memcmp(da.data(), db.data(), da.size() * 4), 0) << "degrain radius " << radius;
        }
    }
}

} // namespace
