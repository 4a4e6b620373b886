/*
 * Checks how a reference's weight falls from 256 to 0 as its SAD nears the threshold, and how
 * weights are scaled so that they and the source's share total 256.
 */
#include "compensate/degrain_weights.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DegrainWeights, FallWithTheSad) {
    // For a SAD s from 0 up to a threshold T above 0, the weights fit 256 * (T² - s²) / (T² + s²):
    // 400 and 200 give 256 * 0.6.
    const struct {
        double threshold, sad, weight;
    } cases[] = {
        {400, 0, 256},      {400, 200, 153.6}, {400, 400, 0},    {400, 500, 0},
        {0, 0, 0},          {400, -1e9, 0},    {1600, 800, 153.6},
        // An unusable reference's SAD.
        {400, HUGE_VAL, 0}, {0, HUGE_VAL, 0},  {HUGE_VAL, HUGE_VAL, 0},
    };
    for (const auto &c : cases) EXPECT_NEAR(DegrainWeight(c.threshold, c.sad), c.weight, 1e-12) << c.sad;
    EXPECT_EQ(DegrainWeight(std::nan(""), 0), 0.0);
    EXPECT_EQ(DegrainWeight(std::nan(""), HUGE_VAL), 0.0);
}

TEST(DegrainWeights, NormalisationKeepsTheSourceShare) {
    double both[2] = {256, 256};
    const double source = NormaliseDegrainWeights(both, 2);
    // The divisor is 256 + 256 + 256 + 1, and the source keeps the remainder, 256 - 2 * 85.22.
    EXPECT_NEAR(both[0], 256.0 * 256 / 769, 1e-12);
    EXPECT_NEAR(both[0], 85.22, 0.005);
    EXPECT_NEAR(source, 85.55, 0.01);
    EXPECT_NEAR(source + both[0] + both[1], 256.0, 1e-12);

    double none[4] = {0, 0, 0, 0};
    EXPECT_EQ(NormaliseDegrainWeights(none, 4), 256.0);
    EXPECT_EQ(none[2], 0.0);
    EXPECT_EQ(NormaliseDegrainWeights(nullptr, 0), 256.0);
}

} // namespace
