// Mask's block values and plane finishing, one row per case.
#include "flow/mask_values.hpp"
#include "parsed_vectors.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Compares the mask's block values and its plane extension with figures worked out by hand. For
// the block values, a case's parameters and vectors go through Values, which parses them as a real
// vector frame, runs MaskBlockValues and returns a flat row for exact comparison. The plane test
// calls ExtendMaskPlane directly. Buffers start at -1, a value no case expects inside the picture,
// so an element left unwritten shows as a mismatch.
MaskValueParameters Parameters(MaskKind kind, int blocksX, double ml = 100, double gamma = 1, int pel = 1) {
    MaskValueParameters p;
    p.kind = kind;
    p.gamma = gamma;
    p.normFactor = 1 / ml;
    // For ml 100 this is 0.0001: a length of 500 pixels squared, 250000, becomes 25, and 25 to the
    // power halfGamma 0.5 is 5.
    p.normFactor2 = p.normFactor * p.normFactor;
    p.halfGamma = 0.5 * gamma;
    p.pel = pel;
    // Must equal the number of blocks in the case, because Values sizes its grid and buffers from
    // the block list.
    p.blockCountX = blocksX;
    p.blockCountY = 1;
    p.blockSizeX = p.blockSizeY = 8;
    p.blockStepX = p.blockStepY = 8;
    return p;
}

// The values of one row of blocks (u, then v for kind 5).
std::vector<float> Values(const MaskValueParameters &p, const std::vector<VectorStructure> &blocks) {
    const ParsedVectors parsed(int(blocks.size()), 1, blocks);
    std::vector<float> u(blocks.size(), -1), v(blocks.size(), -1);
    std::vector<double> scratch(blocks.size());
    MaskBlockValues(parsed.reader, p, u.data(), v.data(), scratch.data());
    // Two blocks come back as u0, u1, v0, v1; for the other kinds v is dropped unchecked.
    if (p.kind == MaskKind::BothInChroma) u.insert(u.end(), v.begin(), v.end());
    return u;
}

TEST(MaskValues, EveryKind) {
    const struct {
        const char *name;
        MaskValueParameters p;
        std::vector<VectorStructure> blocks;
        std::vector<float> expected;
    } cases[] = {
        {"kind 0, pel 2: (600, 800) is 500 pixels, 5 with gamma 1", Parameters(MaskKind::VectorLength, 2, 100, 1, 2),
         {{600, 800, 0}, {0, 0, 0}}, {5.0f, 0.0f}},
        {"kind 0, gamma 2: 25, not limited", Parameters(MaskKind::VectorLength, 1, 100, 2, 2), {{600, 800, 0}}, {25.0f}},
        {"kind 3: 0 is 128/255, 127 is 1, -128 is 0, 200 is 328/255", Parameters(MaskKind::Horizontal, 4),
         {{0, 9, 0}, {127, 9, 0}, {-128, 9, 0}, {200, 9, 0}}, {128.0f / 255, 1.0f, 0.0f, float(328.0 / 255)}},
        {"kind 4 reads the vertical component", Parameters(MaskKind::Vertical, 2), {{50, 127, 0}, {50, 0, 0}},
         {1.0f, 128.0f / 255}},
        {"kind 5: horizontal in u, vertical in v", Parameters(MaskKind::BothInChroma, 2), {{127, -128, 0}, {0, 127, 0}},
         {1.0f, 128.0f / 255, 0.0f, 1.0f}},
        {"kind 1, 8x8 blocks, sad 800: 0.5", Parameters(MaskKind::Sad, 2), {{0, 0, 800}, {0, 0, 0}}, {0.5f, 0.0f}},
        {"kind 1 is capped at 1", Parameters(MaskKind::Sad, 1), {{0, 0, 100000}}, {1.0f}},
        {"kind 2: the occlusion mask over 255 (ml 100 divides)", Parameters(MaskKind::Occlusion, 4),
         {{0, 0, 0}, {20, 0, 0}, {12, 0, 0}, {12, 0, 0}}, {0.0f, 0.8f, 0.0f, 0.0f}},
    };
    for (const auto &c : cases) EXPECT_EQ(Values(c.p, c.blocks), c.expected) << c.name;
}

TEST(MaskValues, PlanesRepeatTheLastCoveredColumnAndRow) {
    // Width 100 with 16-pixel blocks: columns 96 … 99 repeat column 95.
    const int width = 100, height = 5, pitch = 104;
    std::vector<float> plane(size_t(pitch) * height, -1);
    // Each value names its source: 2095 is row 2, column 95.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 96; x++) plane[size_t(y) * pitch + x] = float(y * 1000 + x);
    ExtendMaskPlane(plane.data(), pitch, 96, 3, width, height);
    for (int y = 0; y < height; y++) {
        // Rows 3 and 4 repeat row 2, so the corner at column 99, row 4 expects 2095.
        const int from = y < 3 ? y : 2;
        for (int x = 0; x < width; x++)
            ASSERT_EQ(plane[size_t(y) * pitch + x], float(from * 1000 + (x < 96 ? x : 95))) << x << "," << y;
        // The four columns between width and pitch must keep their -1.
        for (int x = width; x < pitch; x++) ASSERT_EQ(plane[size_t(y) * pitch + x], -1.0f) << "past the width";
    }
}

} // namespace
