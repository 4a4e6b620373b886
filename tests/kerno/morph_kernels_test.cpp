// Every faster morphology entry against the reference, bit for bit, on
// random planes of awkward sizes; the whole buffer is compared so that
// writes outside the plane show.
#include "morph_kernels.hpp"
#include "small_elements.hpp"
#include "structuring_element.hpp"
#include "test_seed.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using kerno::KernelLevel;
using kerno::MorphOp;

struct Depth {
    const char *name;
    int bytes;
    int max_value; // 10-bit planes get samples above 1023 too
};
const Depth kDepths[] = {{"u8", 1, 255}, {"u10", 2, 1023}, {"u16", 2, 65535}};

struct Size2 {
    int w, h;
};
// The smallest elements have kernels of their own on planes of four or
// eight rows and a vector's width and more; narrower planes fall back.
// Squares are read 512 bytes of columns at a time: the wide planes end in
// one column (513) or in more than a vector (530), and one row past a band.
const Size2 kPlanes[] = {{1, 1},   {1, 6},   {6, 1},  {2, 3},  {3, 2},  {7, 7},  {15, 4},  {1, 9},
                         {5, 12},  {10, 9},  {18, 8}, {22, 8}, {31, 9}, {32, 8}, {33, 17}, {36, 9},
                         {40, 11}, {63, 3},  {64, 5}, {65, 6}, {100, 23}, {513, 9}, {530, 8}};
const int kSizes[] = {2, 3, 4, 5, 6, 7, 9, 15, 31};

std::vector<KernelLevel> faster_levels() {
    std::vector<KernelLevel> levels;
    for (int l = 1; l < kerno::kKernelLevels; ++l) {
        const auto k = kerno::init_morph_kernels(KernelLevel(l));
        if (k.level[0][0] == KernelLevel(l)) levels.push_back(KernelLevel(l));
    }
    return levels;
}

class MorphChecker : public testing::TestWithParam<KernelLevel> {};

TEST_P(MorphChecker, EveryEntryEqualsTheReference) {
    const KernelLevel level = GetParam();
    const auto ref = kerno::init_morph_kernels(KernelLevel::Reference);
    const auto fast = kerno::init_morph_kernels(level);
    std::mt19937 rng(test_seed());
    // One workspace for every call, as a filter instance reuses it: what a
    // call leaves in it must not change the next one.
    kerno::MorphWorkspace work;
    for (int op = 0; op < 2; ++op)
        for (const Depth &depth : kDepths) {
            const kerno::MorphFn f = fast.get(MorphOp(op), depth.bytes);
            const kerno::MorphFn g = ref.get(MorphOp(op), depth.bytes);
            ASSERT_NE(f, g) << "level " << kerno::kernel_level_name(level) << " did not replace the entry";
            for (const Size2 &pl : kPlanes)
                for (int shape = 0; shape < kerno::kShapeCount; ++shape)
                    for (int size : kSizes) {
                        std::vector<uint8_t> element(*kerno::element_bytes(size), 0);
                        kerno::SElemFuncs[shape](element.data(), size);
                        const kerno::MorphPlan plan = kerno::make_morph_plan(element.data(), size);
                        // Odd stride with slack after every row.
                        const ptrdiff_t stride = ptrdiff_t(pl.w * depth.bytes + 2 * depth.bytes + 6);
                        std::vector<uint8_t> src(size_t(stride) * size_t(pl.h));
                        const int sample_max = depth.bytes == 1 ? 255 : 65535;
                        // Few distinct values make ties and plateaus common.
                        std::uniform_int_distribution<int> pick(0, rng() % 2 ? sample_max : 7);
                        for (int y = 0; y < pl.h; ++y)
                            for (int x = 0; x < pl.w; ++x) {
                                const int v = pick(rng);
                                if (depth.bytes == 1) src[size_t(y * stride + x)] = uint8_t(v);
                                else reinterpret_cast<uint16_t *>(src.data() + y * stride)[x] = uint16_t(v);
                            }
                        std::vector<uint8_t> want(src.size(), 0xA5), got(src.size(), 0xA5);
                        g(src.data(), want.data(), pl.w, pl.h, stride, plan, depth.max_value, work);
                        f(src.data(), got.data(), pl.w, pl.h, stride, plan, depth.max_value, work);
                        ASSERT_EQ(got, want) << "morph_" << (op ? "min" : "max") << "_" << depth.name << "_"
                                             << kerno::kernel_level_name(level) << " plane " << pl.w << "x"
                                             << pl.h << " shape " << shape << " size " << size;
                    }
        }
}

INSTANTIATE_TEST_SUITE_P(Levels, MorphChecker, testing::ValuesIn(faster_levels()),
                         [](const auto &info) { return std::string(kerno::kernel_level_name(info.param)); });

TEST(MorphKernels, ScalarLevelCanBeForced) {
    setenv("FH_SCALAR_KERNELS", "1", 1);
    EXPECT_EQ(kerno::default_kernel_level(), KernelLevel::Reference);
    setenv("FH_SCALAR_KERNELS", "0", 1);
    EXPECT_NE(kerno::default_kernel_level(), KernelLevel::Reference);
    unsetenv("FH_SCALAR_KERNELS");
}

} // namespace

namespace {

// The block path must be taken exactly for elements whose columns all hold
// the same span, long runs of columns must be read doubled, the nesting of
// spans must be found, the smallest elements read point by point on short
// planes and by kernels of their own otherwise (squares by the one that
// folds rows first), so that the checker above exercises every path.
TEST(MorphPlan, SplitsTheWindowIntoSpansAndTerms) {
    struct Row {
        int shape, size;
        size_t spans, terms;
        int first_step; // step of the first term
        bool by_points;
        bool small;
        bool square;
    };
    for (const Row row :
         {Row{0, 5, 1, 1, 1, false, true, true}, Row{0, 15, 1, 1, 4, false, false, false},
          Row{0, 31, 1, 1, 8, false, false, false}, Row{0, 4, 2, 2, 1, false, true, false},
          Row{0, 3, 1, 1, 1, false, true, true}, Row{0, 7, 1, 1, 2, false, true, true},
          Row{0, 2, 2, 2, 1, true, true, false}, Row{1, 3, 2, 3, 1, true, true, false},
          Row{1, 5, 3, 5, 1, false, true, false}, Row{2, 5, 2, 3, 1, false, true, false},
          Row{2, 3, 1, 1, 1, true, true, false}, Row{1, 7, 4, 7, 1, false, true, false},
          Row{2, 6, 4, 6, 1, false, true, false}, Row{1, 9, 5, 9, 1, false, false, false},
          Row{2, 9, 3, 5, 1, false, false, false}}) {
        std::vector<uint8_t> element(*kerno::element_bytes(row.size), 0);
        kerno::SElemFuncs[row.shape](element.data(), row.size);
        const kerno::MorphPlan plan = kerno::make_morph_plan(element.data(), row.size);
        EXPECT_EQ(plan.spans.size(), row.spans) << row.shape << " " << row.size;
        EXPECT_EQ(plan.terms.size(), row.terms) << row.shape << " " << row.size;
        ASSERT_FALSE(plan.terms.empty());
        EXPECT_EQ(plan.terms[0].step, row.first_step) << row.shape << " " << row.size;
        EXPECT_EQ(plan.by_points, row.by_points) << row.shape << " " << row.size;
        EXPECT_EQ(plan.small >= 0, row.small) << row.shape << " " << row.size;
        EXPECT_EQ(plan.small >= 0 && kerno::kSmallElements[size_t(plan.small)].square, row.square)
            << row.shape << " " << row.size;
    }
    // A diamond's spans grow outwards, each from the one before.
    std::vector<uint8_t> element(*kerno::element_bytes(7), 0);
    kerno::DiamondSElem(element.data(), 7);
    const kerno::MorphPlan plan = kerno::make_morph_plan(element.data(), 7);
    ASSERT_EQ(plan.spans.size(), 4u);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(plan.spans[size_t(s)].len, 2 * s + 1);
        EXPECT_EQ(plan.spans[size_t(s)].base, s - 1);
    }
}

} // namespace
