// The padding, interpolation and halving kernels on small hand-computed
// fixtures, on both sides of every interior limit, and the kernel table
// against the references.
#include "super/mv_group_of_frames.h"
#include "super/pyramid_kernels.h"
#include "super/pyramid_kernels_avx2.h"
#include "test_plane.h"

#include "framehost/kit/test_seed.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Row = std::vector<float>;
using Rows = std::vector<std::vector<float>>;

// Takes the length of the first row for all of them, so the input must be non-empty and
// rectangular.
Rows Transpose(const Rows &rows) {
    Rows t(rows[0].size(), Row(rows.size()));
    for (size_t y = 0; y < rows.size(); y++)
        for (size_t x = 0; x < rows[0].size(); x++) t[x][y] = rows[y][x];
    return t;
}

// Each output is the value half a sample to the right, and the last one copies its input. Bilinear
// {0, 2, 4} gives 1, 3, 4. Bicubic weighs four samples by -1, 9, 9, -1 over 16: output 1 of the
// width 6 case is (9 · 16 + 9 · 32) / 16 = 27. Wiener weighs six by 1, -5, 20, 20, -5, 1 over 32,
// which is why the impulse of 32 shows as -5 and 20. Outputs whose taps would leave the line use
// the plain average of two neighbours.
struct LineCase {
    const char *label;
    // Used as the index into the horizontal and vertical tables, so the enum values must match the
    // order of the entries there.
    Interpolation family;
    Row input;
    Row expected;
};

// One-dimensional fixtures: each runs along rows (horizontal kernel) and,
// transposed, along columns (vertical kernel).
const LineCase kLineCases[] = {
    {"bilinear width 3", Interpolation::Bilinear, {0, 2, 4}, {1, 3, 4}},
    {"bilinear width 1 copies", Interpolation::Bilinear, {5}, {5}},
    {"bicubic constant", Interpolation::Bicubic, Row(9, 3.5f), Row(9, 3.5f)},
    {"bicubic width 6 interior", Interpolation::Bicubic, {0, 16, 32, 0, 16, 0}, {8, 27, 16, 8, 8, 0}},
    {"bicubic width 4 edges only", Interpolation::Bicubic, {0, 4, 8, 16}, {2, 6, 12, 16}},
    {"bicubic width 2", Interpolation::Bicubic, {1, 3}, {2, 3}},
    {"bicubic width 1 copies", Interpolation::Bicubic, {7}, {7}},
    {"wiener width 8 impulse", Interpolation::Wiener, {0, 0, 0, 0, 32, 0, 0, 0}, {0, 0, -5, 20, 16, 0, 0, 0}},
    {"wiener width 7 one interior", Interpolation::Wiener, {0, 0, 32, 32, 0, 0, 0}, {0, 16, 40, 16, 0, 0, 0}},
    {"wiener width 6 averages only", Interpolation::Wiener, {0, 32, 0, 64, 0, 32}, {16, 16, 32, 32, 16, 32}},
    {"wiener width 3", Interpolation::Wiener, {2, 4, 8}, {3, 6, 8}},
    {"wiener width 1 copies", Interpolation::Wiener, {-1.5f}, {-1.5f}},
};

// Runs one kernel into a fresh plane of the same size and returns the result. The guard check
// covers writes outside the area, which the returned rows cannot show.
Rows RunSubPel(SubPelKernel kernel, const Rows &input) {
    TestPlane src(input);
    TestPlane dst(src.width(), src.height());
    kernel(dst.bytes(), src.bytes(), dst.pitch(), src.pitch(), src.width(), src.height());
    EXPECT_TRUE(dst.GuardsIntact());
    return dst.Rows(dst.width(), dst.height());
}

TEST(PyramidKernels, HalfPixelKernelsAlongRowsAndColumns) {
    const PyramidKernelTable &k = PyramidKernels();
    for (const LineCase &c : kLineCases) {
        // More than one row makes the kernel step by its pitches; the vertical run does the same
        // with three equal columns.
        const Rows twoRows = {c.input, c.input};
        const Rows expectedRows = {c.expected, c.expected};
        EXPECT_EQ(RunSubPel(k.horizontal[int(c.family)], twoRows), expectedRows) << "horizontal " << c.label;
        const Rows threeColumns = Transpose({c.input, c.input, c.input});
        EXPECT_EQ(RunSubPel(k.vertical[int(c.family)], threeColumns), Transpose({c.expected, c.expected, c.expected}))
            << "vertical " << c.label;
    }
}

// Inside, the output is the mean of a 2 × 2 square: (0 + 4 + 4 + 8) / 4 = 4. The last column has
// no right neighbour and averages vertically, (8 + 16) / 2 = 12; the last row averages
// horizontally, (4 + 8) / 2 = 6; the corner is copied.
TEST(PyramidKernels, DiagonalBilinear) {
    struct Case {
        const char *label;
        Rows input, expected;
    } cases[] = {
        {"3x2", {{0, 4, 8}, {4, 8, 16}}, {{4, 9, 12}, {6, 12, 16}}},
        {"1x1 copies", {{9}}, {{9}}},
        {"one column", {{2}, {4}, {10}}, {{3}, {7}, {10}}},
        {"one row", {{2, 4, 10}}, {{3, 7, 10}}},
    };
    for (const auto &c : cases) EXPECT_EQ(RunSubPel(PyramidKernels().diagonalBilinear, c.input), c.expected) << c.label;
}

TEST(PyramidKernels, PaddingReplicatesTheNearestContentPixel) {
    TestPlane single(5, 5, 0.0f);
    single.at(2, 2) = 7;
    // The pointer is the corner of the padded plane, not the content. The arguments after the
    // pitch are hpad, vpad, then content width and height, so one pixel with a border of 2 fills 5
    // × 5.
    PyramidKernels().pad(single.bytes(), single.pitch(), 2, 2, 1, 1);
    EXPECT_EQ(single.Rows(5, 5), Rows(5, Row(5, 7.0f)));
    EXPECT_TRUE(single.GuardsIntact());

    // 2 × 2 content [[1, 2], [3, 4]] with hpad 1, vpad 2.
    TestPlane plane(4, 6, 0.0f);
    // Coordinates are x then y, so the content starts at column hpad = 1, row vpad = 2. Different
    // borders on the two axes reveal swapped arguments.
    plane.at(1, 2) = 1;
    plane.at(2, 2) = 2;
    plane.at(1, 3) = 3;
    plane.at(2, 3) = 4;
    PyramidKernels().pad(plane.bytes(), plane.pitch(), 1, 2, 2, 2);
    const Rows expected = {{1, 1, 2, 2}, {1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}, {3, 3, 4, 4}};
    EXPECT_EQ(plane.Rows(4, 6), expected);
    EXPECT_TRUE(plane.GuardsIntact());
}

// Output i is centred on inputs 2i and 2i + 1, except that rfilter 1 centres on 2i with weights 1,
// 2, 1 over 4. Output 1 of {0, 8, 16, 64, 0, 32, ...} is (8 + 32 + 64) / 4 = 26 there. Rfilter 2
// uses 1, 3, 3, 1 over 8: (8 + 48 + 192 + 0) / 8 = 31. Rfilter 3 uses 1, 9, 22, 22, 9, 1 over 64,
// giving 29.125, and rfilter 4 uses 1, 5, 10, 10, 5, 1 over 32, giving 27.25. At the ends two
// samples are averaged.
struct HalvingCase {
    const char *label;
    int rfilter;
    Row input;     // 2·n values
    Row expected;  // n values
};

// The vertical and horizontal steps of rfilters 1 to 4 share their taps.
const HalvingCase kHalvingCases[] = {
    {"filtered n=4", 1, {0, 8, 16, 64, 0, 32, 8, 8}, {4, 26, 24, 14}},
    {"filtered n=3", 1, {0, 8, 16, 64, 0, 32}, {4, 26, 24}},
    {"filtered n=1", 1, {0, 8}, {4}},
    {"bilinear n=4", 2, {0, 8, 16, 64, 0, 32, 8, 8}, {4, 31, 21, 8}},
    {"bilinear n=3", 2, {0, 8, 16, 64, 0, 32}, {4, 31, 16}},
    {"bilinear n=2 edges only", 2, {0, 8, 16, 64}, {4, 40}},
    {"bilinear n=1", 2, {0, 8}, {4}},
    {"quadratic n=4", 3, {0, 8, 16, 64, 0, 32, 8, 8}, {4, 29.125f, 21.5f, 8}},
    {"quadratic n=3", 3, {0, 8, 16, 64, 0, 32}, {4, 29.125f, 16}},
    {"quadratic n=2 edges only", 3, {0, 8, 16, 64}, {4, 40}},
    {"cubic n=4", 4, {0, 8, 16, 64, 0, 32, 8, 8}, {4, 27.25f, 22, 8}},
    {"cubic n=3", 4, {0, 8, 16, 64, 0, 32}, {4, 27.25f, 16}},
    {"cubic n=1", 4, {0, 8}, {4}},
};

using VerticalStep = void (*)(uint8_t *, const uint8_t *, ptrdiff_t, ptrdiff_t, int, int);
using HorizontalStep = void (*)(uint8_t *, ptrdiff_t, int, int);
// Indexed by rfilter. Entry 0 is null because the box average is a single kernel without separate
// steps, so a case with rfilter 0 must not be added to the halving cases.
const VerticalStep kVerticalSteps[] = {nullptr, RB2FilteredVertical, RB2BilinearFilteredVertical,
                                       RB2QuadraticVertical, RB2CubicVertical};
// Must keep the same order as the vertical steps, since one case index selects from both.
const HorizontalStep kHorizontalSteps[] = {nullptr, RB2FilteredHorizontalInplace,
                                           RB2BilinearFilteredHorizontalInplace, RB2QuadraticHorizontalInplace,
                                           RB2CubicHorizontalInplace};

TEST(PyramidKernels, HalvingStepsOnBothSidesOfTheInteriorLimit) {
    for (const HalvingCase &c : kHalvingCases) {
        // The output length drives both runs; the input must hold twice as many values.
        const int n = int(c.expected.size());
        // Vertical: a column of 2n rows, two columns wide, into n rows.
        TestPlane src(Transpose({c.input, c.input}));
        TestPlane dst(2, n);
        kVerticalSteps[c.rfilter](dst.bytes(), src.bytes(), dst.pitch(), src.pitch(), 2, n);
        EXPECT_EQ(dst.Rows(2, n), Transpose({c.expected, c.expected})) << "vertical " << c.label;
        EXPECT_TRUE(dst.GuardsIntact()) << "vertical " << c.label;

        // Horizontal in place: a row of 2n values whose first n become the result.
        TestPlane row(Rows{c.input});
        // The step overwrites the row it reads, so an output must not destroy inputs that later
        // outputs still need. Only the first n values are compared, as the rest of the row is not
        // part of the result.
        kHorizontalSteps[c.rfilter](row.bytes(), row.pitch(), n, 1);
        EXPECT_EQ(row.Rows(n, 1)[0], c.expected) << "horizontal " << c.label;
        EXPECT_TRUE(row.GuardsIntact()) << "horizontal " << c.label;
    }
}

// Each output is the mean of a 2 × 2 block: (0 + 2 + 2 + 4) / 4 = 2 and (1 + 9 + 1 + 1) / 4 = 3.
// The size passed is that of the destination.
TEST(PyramidKernels, BoxAverageHalvesBothWays) {
    TestPlane src(Rows{{0, 2, 4, 6}, {2, 4, 6, 8}, {1, 1, 1, 1}, {3, 3, 1, 9}});
    TestPlane dst(2, 2);
    PyramidKernels().reduce[0](dst.bytes(), src.bytes(), dst.pitch(), src.pitch(), 2, 2);
    EXPECT_EQ(dst.Rows(2, 2), (Rows{{2, 6}, {2, 3}}));
    EXPECT_TRUE(dst.GuardsIntact());
}

// A level 0 of odd width 5 with a border halves to width 3: the third output
// column reads source column 5, which lies in the border.
TEST(MVPlaneReduce, OddWidthReadsOneBorderColumn) {
    const int pitch = 64 * 4;
    std::vector<float> memory(size_t(pitch / 4) * 200, 0.0f);
    MVGroupOfFrames group({.width = 5, .height = 2, .hpad = 8, .vpad = 8,
                           .pel = 1, .modeYUV = 1, .levels = 2, .xRatioUV = 1, .yRatioUV = 1});
    group.Update(1, reinterpret_cast<uint8_t *>(memory.data()), pitch, nullptr, 0, nullptr, 0);
    MVPlane &level0 = *group.GetFrame(0).GetPlane(0);
    MVPlane &level1 = *group.GetFrame(1).GetPlane(0);
    // The width rounds up because there is a border: (1 + 5) / 2 = 3. The reads below rely on
    // these sizes.
    ASSERT_EQ(level1.width, 3);
    ASSERT_EQ(level1.height, 1);
    // Column 5 is the first border column. Giving it 100, not the replicated 4, makes a read of it
    // visible in the result.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 6; x++) reinterpret_cast<float *>(level0.ContentPointer(0, x, y))[0] = x == 5 ? 100.0f : 4.0f;
    // Called without padding level 0 first, so the border value set above is what the kernel sees.
    level0.ReduceTo(level1, 0);
    const float *out = reinterpret_cast<const float *>(level1.ContentPointer(0));
    EXPECT_EQ(out[0], 4.0f);
    EXPECT_EQ(out[1], 4.0f);
    EXPECT_EQ(out[2], 52.0f);  // (4 + 100 + 100 + 4) / 4
    EXPECT_TRUE(level1.isFilled);
}

// After a constant plane is refined at pel 4, every written cell holds the
// constant; the last column of sub-planes 3, 7, 11, 15 and the last row of
// 12 and 14 keep the cleared frame's zero, and 13 and 15 average those rows.
TEST(MVPlaneRefine, Pel4OnAConstantPlaneLeavesTheUnwrittenEdgesZero) {
    // Each sharp value selects another interpolation, and which edges stay unwritten must not
    // depend on that choice.
    for (int sharp = 0; sharp <= 2; sharp++) {
        const int width = 6, height = 5, pad = 2;
        const ptrdiff_t pitch = 16 * 4;
        // The zero fill is what makes an unwritten cell distinguishable from one that holds the
        // constant.
        std::vector<float> memory(size_t(pitch / 4) * 16 * (height + 2 * pad), 0.0f);
        MVGroupOfFrames group({.width = width, .height = height, .hpad = pad, .vpad = pad,
                               .pel = 4, .modeYUV = 1, .levels = 1, .xRatioUV = 1, .yRatioUV = 1});
        group.Update(1, reinterpret_cast<uint8_t *>(memory.data()), pitch, nullptr, 0, nullptr, 0);
        MVPlane &plane = *group.GetFrame(0).GetPlane(0);
        // Sub-plane 0 is filled across its border too, because refinement works on the padded size
        // and would otherwise mix zeros into the result.
        for (int y = -pad; y < height + pad; y++)
            for (int x = -pad; x < width + pad; x++) reinterpret_cast<float *>(plane.ContentPointer(0, x, y))[0] = 2.5f;
        plane.Refine(sharp);
        const int W = plane.paddedWidth, H = plane.paddedHeight;
        for (int k = 0; k < 16; k++)
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    const bool lastColumnUnwritten = (k == 3 || k == 7 || k == 11 || k == 15) && x == W - 1;
                    const bool lastRowUnwritten = (k == 12 || k == 13 || k == 14 || k == 15) && y == H - 1;
                    // The weights of each interpolation sum to one, so a written cell holds
                    // exactly 2.5 and can be compared without a tolerance.
                    float expected = lastColumnUnwritten || lastRowUnwritten ? 0.0f : 2.5f;
                    if (k == 13 && y == H - 1) expected = 0.0f;  // average of two unwritten rows
                    const float v = reinterpret_cast<const float *>(plane.subPlanes[size_t(k)] + y * pitch)[x];
                    EXPECT_EQ(v, expected) << "sharp " << sharp << " sub-plane " << k << " at (" << x << ", " << y << ")";
                }
        EXPECT_TRUE(plane.isRefined);
    }
}

// Every faster entry must match its reference bit for bit on random data,
// for widths around the vector widths, unaligned rows and odd pitches,
// including what it leaves untouched around the area.
struct Variant {
    const char *name;
    bool (*install)(PyramidKernelTable &);
};

// The processor is asked at run time, before the installer is called. The installer changes a
// table in place, so the table has to be filled with the references first.
bool InstallAVX2IfSupported(PyramidKernelTable &table) {
    if (!__builtin_cpu_supports("avx2")) return false;
    InstallPyramidKernelsAVX2(table);
    return true;
}

TEST(PyramidKernelTable, FasterEntriesMatchTheReferences) {
    // A random value is handed over as the seed to fall back on, and the trace prints the seed in
    // use, so a failure on random data can be repeated.
    const unsigned seed = unsigned(fh::kit::TestSeed(std::random_device{}()));
    SCOPED_TRACE("seed " + std::to_string(seed) + " (set FH_TEST_SEED to repeat)");
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-300.0f, 300.0f);
    // Draws from the shared generator in row order, so the data of each plane depends on how many
    // values were drawn before it; changing the loops changes the later planes for a given seed.
    auto randomPlane = [&](int w, int h) {
        TestPlane p(w, h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) p.at(x, y) = value(rng);
        return p;
    };

    PyramidKernelTable reference{};
    InitPyramidKernels(reference);
    const Variant variants[] = {{"avx2", InstallAVX2IfSupported}};
    for (const Variant &variant : variants) {
        // Starting from the references means that an entry the variant does not replace stays
        // equal to its reference, and the inequality checks below report it.
        PyramidKernelTable fast = reference;
        if (!variant.install(fast)) continue;
        SCOPED_TRACE(variant.name);
        // Pairs of installed entry and reference; the position in this array is the kernel number
        // in the failure messages: 0 to 2 horizontal, 3 to 5 vertical, 6 diagonal.
        const std::pair<SubPelKernel, SubPelKernel> subPel[] = {
            {fast.horizontal[0], reference.horizontal[0]}, {fast.horizontal[1], reference.horizontal[1]},
            {fast.horizontal[2], reference.horizontal[2]}, {fast.vertical[0], reference.vertical[0]},
            {fast.vertical[1], reference.vertical[1]},     {fast.vertical[2], reference.vertical[2]},
            {fast.diagonalBilinear, reference.diagonalBilinear},
        };
        for (const auto &[entry, ref] : subPel) EXPECT_NE(entry, ref) << "not a different version";
        // Eight floats fill one AVX2 register, so these widths give remainders of 0, 1, 3 and 7 as
        // well as rows shorter than one register.
        for (int w : {1, 3, 7, 8, 9, 16, 17, 33}) {
            for (int h : {1, 2, 6, 9}) {
                TestPlane src = randomPlane(w, h);
                for (size_t i = 0; i < std::size(subPel); i++) {
                    // Each kernel gets its own copy of the input, so a stray write by one cannot
                    // change what the other reads.
                    TestPlane a(w, h), b(w, h), s1 = src, s2 = src;
                    subPel[i].first(a.bytes(), s1.bytes(), a.pitch(), s1.pitch(), w, h);
                    subPel[i].second(b.bytes(), s2.bytes(), b.pitch(), s2.pitch(), w, h);
                    EXPECT_EQ(a.Rows(w, h), b.Rows(w, h)) << "kernel " << i << ", " << w << "x" << h;
                    EXPECT_TRUE(a.GuardsIntact()) << "kernel " << i << ", " << w << "x" << h;
                }
                TestPlane a(w, h), b(w, h), other = randomPlane(w, h);
                // The average takes a single pitch for destination and both sources, so the three
                // planes must share it.
                fast.average(a.bytes(), src.bytes(), other.bytes(),
                             a.pitch(), w, h);
                reference.average(b.bytes(), src.bytes(), other.bytes(), b.pitch(), w, h);
                EXPECT_EQ(a.Rows(w, h), b.Rows(w, h)) << "average " << w << "x" << h;
                EXPECT_TRUE(a.GuardsIntact());
                for (int rfilter = 0; rfilter < kReduceFilterCount; rfilter++) {
                    // Covers the reduction entries, which are not in the array of pairs above.
                    EXPECT_NE(fast.reduce[rfilter], reference.reduce[rfilter]);
                    const TestPlane big = randomPlane(2 * w, 2 * h);
                    // The destination is twice as wide as the result because the horizontal step
                    // shrinks rows of 2 · w values in place. The comparison runs over the full 2 ·
                    // w, so the leftovers in the right half must match as well.
                    TestPlane x(w * 2, h), y(w * 2, h), bx = big, by = big;
                    fast.reduce[rfilter](x.bytes(), bx.bytes(), x.pitch(), bx.pitch(), w, h);
                    reference.reduce[rfilter](y.bytes(), by.bytes(), y.pitch(), by.pitch(), w, h);
                    EXPECT_EQ(x.Rows(2 * w, h), y.Rows(2 * w, h)) << "rfilter " << rfilter << ", " << w << "x" << h;
                    EXPECT_TRUE(x.GuardsIntact());
                }
            }
        }
    }
}

} // namespace
