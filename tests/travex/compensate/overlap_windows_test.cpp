/*
 * Checks the weighting windows that overlapping blocks are blended with, and the kernels that turn
 * the blended sums into pixels. The tests climb from the one-dimensional edge profiles, through
 * the choice of one of nine windows by a block's place in the grid, to a whole picture accumulated
 * in doubles and converted back to floats. Weights carry a scale of 2048, and the profiles of
 * neighbouring blocks add up to one, which is why a constant picture comes back unchanged. The
 * last test pins the conversion scale and the limiting of changes on short hand-made rows.
 */
#include "compensate/compositing_kernels.hpp"
#include "compensate/compositing_tables.hpp"
#include "compensate/overlap_windows.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(OverlapWindows, ProfileOfWidth8Overlap4) {
    const OverlapWindows w(8, 8, 4, 4);
    // The values are sin² of (2i + 1)·π/16, so entries i and 3 - i are a sin² and cos² pair:
    // 0.03806 + 0.96194 = 1. That symmetry lets the falling half be checked against the same table
    // read backwards.
    const double rising[4] = {0.038060233744356645, 0.3086582838174552, 0.6913417161825449, 0.9619397662556434};
    for (int i = 0; i < 4; i++) {
        EXPECT_DOUBLE_EQ(w.hMiddle()[i], rising[i]) << i;
        EXPECT_DOUBLE_EQ(w.hMiddle()[4 + i], rising[3 - i]) << i;
        EXPECT_EQ(w.hFirst()[i], 1.0);
        EXPECT_EQ(w.hFirst()[4 + i], w.hMiddle()[4 + i]);
        EXPECT_EQ(w.hLast()[i], w.hMiddle()[i]);
        EXPECT_EQ(w.hLast()[4 + i], 1.0);
        EXPECT_DOUBLE_EQ(w.hMiddle()[i] + w.hMiddle()[4 + i], 1.0) << i;
    }
    // Window 4 is the product of the middle profiles, times 2048.
    EXPECT_EQ(w.window(4)[2 * 8 + 5], w.vMiddle()[2] * w.hMiddle()[5] * 2048);
    // Window 0 belongs to the top left block and window 8 to the bottom right one. Their outer
    // corners have no neighbour to share the weight with, so they carry the full 2048.
    EXPECT_EQ(w.window(0)[0], 2048.0);
    EXPECT_EQ(w.window(8)[63], 2048.0);
}

TEST(OverlapWindows, OverlapsOfEveryBlockAddUpToOne) {
    const struct {
        int n, m, ox, oy;
    } cases[] = {{8, 8, 4, 4}, {16, 8, 4, 2}, {16, 16, 8, 8}, {8, 4, 2, 0}, {32, 32, 4, 12}};
    for (const auto &c : cases) {
        const OverlapWindows w(c.n, c.m, c.ox, c.oy);
        // Sample n - ox + i of one block lies on the same pixel as sample i of the next. With n =
        // 16 and ox = 4, samples 12 to 15 meet samples 0 to 3.
        for (int i = 0; i < c.ox; i++)
            EXPECT_NEAR(w.hMiddle()[c.n - c.ox + i] + w.hMiddle()[i], 1.0, 1e-15) << c.n << " " << i;
        for (int i = 0; i < c.oy; i++)
            EXPECT_NEAR(w.vMiddle()[c.m - c.oy + i] + w.vMiddle()[i], 1.0, 1e-15) << c.m << " " << i;
    }
    // Without overlap no pixel is shared, so all nine windows must be flat over their 8 x 4 = 32
    // samples.
    const OverlapWindows flat(8, 4, 0, 0);
    for (int k = 0; k < 9; k++)
        for (int i = 0; i < 32; i++) ASSERT_EQ(flat.window(k)[i], 2048.0) << k;
}

TEST(OverlapWindows, WindowChoiceOnSmallGrids) {
    // Horizontal part h of the window index in a one-row grid (v = 2).
    const struct {
        int columns;
        std::vector<int> h;
    } cases[] = {{1, {2}}, {2, {0, 2}}, {3, {0, 1, 2}}, {4, {0, 1, 1, 2}}};
    for (const auto &c : cases)
        for (int bx = 0; bx < c.columns; bx++)
            EXPECT_EQ(OverlapWindowIndex(bx, 0, c.columns, 1), c.h[bx] + 6) << c.columns << " " << bx;
    EXPECT_EQ(OverlapWindowIndex(0, 0, 3, 3), 0);
    EXPECT_EQ(OverlapWindowIndex(1, 1, 3, 3), 4);
    EXPECT_EQ(OverlapWindowIndex(2, 1, 3, 3), 5);
    EXPECT_EQ(OverlapWindowIndex(1, 2, 3, 3), 7);
    EXPECT_EQ(OverlapWindowIndex(0, 0, 2, 2), 0);
    EXPECT_EQ(OverlapWindowIndex(1, 1, 2, 2), 8);
}

// Composites a constant picture block by block through the windows, the
// way the filters do, and checks the covered area comes back unchanged.
TEST(OverlapWindows, ConstantThroughOverlappingBlocksStaysConstant) {
    const struct {
        int n, m, ox, oy, columns, rows;
    } cases[] = {{8, 8, 4, 4, 5, 4}, {16, 8, 8, 2, 3, 2}, {8, 8, 2, 2, 2, 2}, {4, 4, 2, 2, 2, 3}, {32, 16, 8, 4, 4, 4}};
    const CompositingTables &t = compositingTables();
    for (const auto &c : cases) {
        const OverlapWindows w(c.n, c.m, c.ox, c.oy);
        // Neighbouring blocks advance by n - ox, and the last one adds its overlap once more. Five
        // columns of width 8 with overlap 4 cover 4 + 5 * 4 = 24 pixels.
        const int wc = c.ox + c.columns * (c.n - c.ox), hc = c.oy + c.rows * (c.m - c.oy);
        // The accumulator holds one 8-byte double per pixel, with rows rounded up to 16 pixels of
        // 128 bytes each. A width of 24 gives 2 * 128 = 256 bytes.
        const ptrdiff_t pitch = ptrdiff_t((wc + 15) / 16) * 128;
        std::vector<uint8_t> buffer(size_t(pitch) * hc, 0);
        std::vector<float> block(size_t(c.n) * c.m, 0.7f);
        // The kernel adds to what the buffer already holds, so the buffer has to start at zero.
        // ToPixels divides by 32, so a total weight of 2048 must leave the kernel divided by 64
        // for 0.7 to come back.
        OverlapsFunction over = FindOverlaps(t, c.n, c.m);
        ASSERT_NE(over, nullptr);
        for (int by = 0; by < c.rows; by++)
            for (int bx = 0; bx < c.columns; bx++)
                over(buffer.data() + by * (c.m - c.oy) * pitch + bx * (c.n - c.ox) * 8, pitch,
                     reinterpret_cast<const uint8_t *>(block.data()), c.n * 4,
                     w.window(OverlapWindowIndex(bx, by, c.columns, c.rows)), c.n);
        // The -1 fill makes a pixel that ToPixels left unwritten fail the comparison below.
        std::vector<float> out(size_t(wc) * hc, -1.0f);
        ToPixels(reinterpret_cast<uint8_t *>(out.data()), wc * 4, buffer.data(), pitch, wc, hc);
        for (int i = 0; i < wc * hc; i++) ASSERT_NEAR(out[i], 0.7f, 1e-6) << c.n << "x" << c.m << " at " << i;
    }
}

// A lone block counts as the last column and row: its left and top edges
// fade, its right and bottom edges do not.
TEST(OverlapWindows, LoneBlockFadesOnItsLeadingEdges) {
    const OverlapWindows w(8, 8, 4, 4);
    const double *lone = w.window(OverlapWindowIndex(0, 0, 1, 1));
    // Both leading profiles start at 0.03806, so the corner weight is their product times 2048.
    EXPECT_DOUBLE_EQ(lone[0], 0.038060233744356645 * 0.038060233744356645 * 2048);
    EXPECT_EQ(lone[63], 2048.0);
}

TEST(CompositingKernels, ToPixelsAndLimit) {
    // The accumulator scale is 32 per unit of pixel value, so 32 becomes 1 and 3200 becomes 100.
    // Both results are exact in binary, which allows the comparison without tolerance.
    const double acc[4] = {32.0, -16.0, 0.0, 3200.0};
    float out[4];
    ToPixels(reinterpret_cast<uint8_t *>(out), 16, reinterpret_cast<const uint8_t *>(acc), 32, 4, 1);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -0.5f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 100.0f);  // no clamping

    const float source[4] = {0.5f, 0.5f, 0.25f, -1.0f};
    // Each result is held within source ± limit. With 0.125 around a source of 0.5, 0.9 drops to
    // 0.625 and 0.1 rises to 0.375; limit 0 gives back the source, and an infinite limit leaves
    // the input alone.
    const struct {
        double limit;
        float expected[4];
    } cases[] = {
        {0.0, {0.5f, 0.5f, 0.25f, -1.0f}},
        {0.125, {0.625f, 0.375f, 0.25f, -0.875f}},
        {HUGE_VAL, {0.9f, 0.1f, 0.25f, 2.0f}},
    };
    for (const auto &c : cases) {
        // The kernel edits its destination in place, so each case needs fresh input.
        float d[4] = {0.9f, 0.1f, 0.25f, 2.0f};
        LimitChanges_C(reinterpret_cast<uint8_t *>(d), 16, reinterpret_cast<const uint8_t *>(source), 16, 4, 1,
                       c.limit);
        for (int i = 0; i < 4; i++) EXPECT_EQ(d[i], c.expected[i]) << c.limit << " " << i;
    }
}

} // namespace
