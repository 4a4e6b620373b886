// The interpolation kernels: what each mode makes of simple blocks, and
// every entry of the table in use against the reference, bit for bit, on
// random data, with the whole destination compared so stray writes show.
// FH_TEST_SEED selects the seed.
#include "compensate/interpolation_kernels.hpp"
#include "compensate/interpolation_tables.hpp"

#include "../test_seed.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The kernels take pictures as byte pointers with pitches in bytes, while masks stay double
// pointers with pitches in elements.
const uint8_t *Bytes(const std::vector<float> &v) { return reinterpret_cast<const uint8_t *>(v.data()); }

// One sample of every input through mode `mode` of the references.
float OneSample(int mode, float b, float f, float r, float l, double mb, double mf, double mo, int t) {
    // No expected value in the table is negative, so a kernel that writes nothing fails.
    float out = -1;
    const std::vector<float> B{b}, F{f}, R{r}, L{l};
    referenceInterpolationTables().results[mode](reinterpret_cast<uint8_t *>(&out), 4, Bytes(B), 4, Bytes(F), 4,
                                                 Bytes(R), 4, Bytes(L), 4, &mb, 1, &mf, &mo, 1, 1, t);
    return out;
}

TEST(InterpolationKernels, WhatEachModeMakesOfOneSample) {
    // The time t weighs B and 256 - t weighs F: with t 64, (64 * 1 + 192 * 0) / 256 = 0.25. Modes
    // 1 and 2 then clamp to the range between R and L, so 0.6 with a pair of 0.1 and 0.3 gives
    // 0.3. Inputs a mode must ignore hold values such as 5 or 9 that would spoil the result if
    // read.
    const struct {
        const char *name;
        int mode;
        float b, f, r, l;
        double mb, mf, mo;
        int t;
        float expected;
    } cases[] = {
        {"average, a quarter of the way", 0, 1.0f, 0.0f, 5, 5, 0, 0, 0, 64, 0.25f},
        {"average of one picture is that picture", 0, 0.3f, 0.3f, 9, 9, 0, 0, 0, 77, 0.3f},
        {"median of static: the average inside", 1, 0.6f, 0.2f, 0.0f, 1.0f, 0, 0, 0, 128, 0.4f},
        {"median of static: clamped to the static pair", 1, 0.6f, 0.6f, 0.1f, 0.3f, 0, 0, 0, 128, 0.3f},
        {"median of moved: F between B and static", 2, 0.2f, 0.5f, 0.8f, 0.8f, 0, 0, 0, 128, 0.5f},
        {"median of moved: F clamped to static", 2, 0.2f, 0.9f, 0.4f, 0.4f, 0, 0, 0, 128, 0.4f},
        // With clear masks each side keeps 255/256 of itself.
        {"masked, clear masks", 3, 0.5f, 0.5f, 0, 0, 0, 0, 0, 128, 0.5f * 255 / 256},
        {"masked, full masks swap the sides", 3, 1.0f, 0.0f, 0, 0, 255, 255, 0, 0, 255.0f / 256},
        {"masked or static, full occlusion", 4, 0.0f, 0.0f, 0.5f, 0.5f, 0, 0, 255, 128, 0.5f * 255 / 256},
        {"mask shows the occlusion", 5, 0.7f, 0.7f, 0.7f, 0.7f, 0, 0, 51, 128, 0.2f},
        {"SAD modes combine like occlusion modes", 8, 0.7f, 0.7f, 0.7f, 0.7f, 0, 0, 255, 128, 1.0f},
    };
    // Compared exactly, without a tolerance, so the order and precision of the reference's
    // arithmetic are part of what is tested.
    for (const auto &c : cases)
        EXPECT_EQ(OneSample(c.mode, c.b, c.f, c.r, c.l, c.mb, c.mf, c.mo, c.t), c.expected) << c.name;
}

TEST(InterpolationKernels, CrossFadeIsSinglePrecisionWithOneFusedStep) {
    const std::vector<float> right{1.0f, 0.1f}, left{0.0f, 0.7f};
    std::vector<float> out(2);
    referenceInterpolationTables().crossFade(reinterpret_cast<uint8_t *>(out.data()), 8, Bytes(right), 8,
                                             Bytes(left), 8, 2, 1, 64);
    // Here t weighs the right picture: 64 / 256 of 1 plus 192 / 256 of 0.
    EXPECT_EQ(out[0], 0.25f);
    // Scaling by 64 and by 1/256 is exact in binary, so the only rounding is that of the fused
    // step; a separate multiply and add could differ in the last bit. The value is about (134.4 +
    // 6.4) / 256 = 0.55.
    EXPECT_EQ(out[1], std::fma(192.0f, 0.7f, 64.0f * 0.1f) * (1.0f / 256));
}

TEST(InterpolationKernels, EveryEntryMatchesTheReference) {
    // One generator feeds every mode and size in turn, so adding or reordering draws changes the
    // data of all later cases for the same seed.
    std::mt19937 rng(TestSeed());
    const InterpolationTables &fast = interpolationTables();
    const InterpolationTables &ref = referenceInterpolationTables();
    // Widths just below and above 8, 16 and 32 leave odd columns over for code that works on
    // several samples at once.
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {2, 4}, {4, 2}, {7, 3}, {8, 8}, {9, 5}, {15, 2}, {16, 16}, {17, 4}, {32, 8}, {33, 3}, {64, 2}};
    for (int mode = 0; mode < kInterpolationModes; mode++)
        for (const auto [w, h] : sizes) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " " << w << "x" << h);
            // Odd pitches (in elements), a spare row and unaligned starts.
            const int srcPitch = w + 3, dstPitch = w + 5, maskPitch = w + 7;
            std::vector<std::vector<float>> src;
            for (int k = 0; k < 4; k++) src.push_back(RandomFloats(rng, size_t(srcPitch) * (h + 1), -0.5f, 1.5f));
            std::vector<std::vector<double>> masks(3, std::vector<double>(size_t(maskPitch) * h));
            for (auto &m : masks)
                for (double &x : m) x = std::uniform_real_distribution<double>(0, 255)(rng);
            // Plants the exact ends of the mask range, which random draws would hardly ever hit,
            // going round the three masks: index 0 puts 0 in the first, index 10 puts 255 in the
            // second.
            for (size_t i = 0; i < masks[0].size(); i += 5) masks[i % 3][i] = (i & 8) ? 255.0 : 0.0;
            const int t = std::uniform_int_distribution<int>(1, 255)(rng);
            // The filler 9 lies outside the source range of -0.5 to 1.5. Output starts one row and
            // one element in, leaving a margin on every side where a stray write is seen.
            std::vector<float> a(size_t(dstPitch) * (h + 2), 9.0f), b = a;
            const auto run = [&](RealResultBlockFunction k, std::vector<float> &d) {
                // Offsets of 4 and 8 bytes are one and two floats; each pitch leaves enough spare
                // elements for its shifted start.
                k(reinterpret_cast<uint8_t *>(d.data() + dstPitch + 1), dstPitch * 4, Bytes(src[0]) + 4,
                  srcPitch * 4, Bytes(src[1]) + 8, srcPitch * 4, Bytes(src[2]), srcPitch * 4, Bytes(src[3]) + 4,
                  srcPitch * 4, masks[0].data() + 1, maskPitch, masks[1].data() + 1, masks[2].data() + 1, w, h, t);
            };
            run(ref.results[mode], a);
            run(fast.results[mode], b);
            // Comparing bytes also tells 0 from -0, which an ordinary float comparison would not.
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * 4), 0);
            // The cross-fade does not depend on the mode, so one pass over the sizes is enough.
            if (mode == 0) {
                std::vector<float> c(a.size(), 9.0f), e = c;
                for (auto [k, d] : {std::pair{ref.crossFade, &c}, std::pair{fast.crossFade, &e}})
                    k(reinterpret_cast<uint8_t *>(d->data() + dstPitch + 1), dstPitch * 4, Bytes(src[2]) + 4,
                      srcPitch * 4, Bytes(src[3]), srcPitch * 4, w, h, t);
                EXPECT_EQ(std::memcmp(c.data(), e.data(), c.size() * 4), 0) << "cross-fade";
            }
        }
}

} // namespace
