// The search reads super planes unscaled and multiplies each sample by 255
// as it loads it; its distortions stay those of a super clip scaled by the
// host's std.Expr "x 255 *" only if both give the same bits.
#include "search/block_kernels.hpp"
#include "../test_seed.hpp"

#include <framehost/host.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(ScaledSamples, AreWhatExprStores) {
    // Picture-like values whose products round, extremes whose products
    // overflow or go subnormal, and signed zeros.
    constexpr int kWidth = 64, kHeight = 16;
    std::mt19937_64 rng(TestSeed() + 5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), exponent(-140.0f, 127.0f);
    const float extremes[] = {0.0f, -0.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::denorm_min(), -1e38f, 1.0f / 3.0f};
    fh::Core core{2};
    fh::Frame raw = core.new_frame(core.query_format(cfGray, stFloat, 32, 0, 0), kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        float *row = raw.write_row<float>(0, y);
        for (int x = 0; x < kWidth; ++x) {
            const int k = y * kWidth + x;
            row[x] = k < int(std::size(extremes)) ? extremes[k]
                     : y < kHeight / 2            ? unit(rng)
                                                  : (unit(rng) < 0.5f ? -1.0f : 1.0f) * std::exp2(exponent(rng));
        }
    }
    const fh::Clip scaled =
        core.clip("std", "Expr", fh::Map().set("clips", core.clip_from_frames({raw})).set("expr", "x 255 *"));
    const fh::Frame expr = scaled.frame(0);

    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float want = expr.at<float>(0, x, y), got = ScaledSample(raw.at<float>(0, x, y));
            ASSERT_EQ(std::memcmp(&want, &got, 4), 0) << "sample " << x << "," << y << ": " << got << " vs " << want;
        }
    // The scaled copy of each table, over the whole plane as one block.
    for (const BlockKernelTables *t : {&ReferenceBlockKernels(), &BlockKernels()}) {
        std::vector<float> copy(size_t(kWidth) * kHeight);
        t->scaledBlits[kWidth][kHeight](reinterpret_cast<uint8_t *>(copy.data()), kWidth * 4, raw.read_ptr(0),
                                        raw.stride(0));
        for (int y = 0; y < kHeight; ++y)
            ASSERT_EQ(std::memcmp(copy.data() + size_t(y) * kWidth, expr.row<float>(0, y), kWidth * 4), 0)
                << "scaled_copy_" << kWidth << "x" << kHeight << (t == &ReferenceBlockKernels() ? "_c" : "_fast")
                << " row " << y;
    }
}

} // namespace
