// Vector clips that Analyze writes with divide, with and without overlap,
// and the same grids written by Recalculate from a 16x16 search, are taken
// by every consumer and give sensible results.
#include "toolkit_clips.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct DividedSearch {
    const char *name;
    ClipShape shape;
    int blksize, overlap, divide;
    bool recalculated = false;
};
void PrintTo(const DividedSearch &s, std::ostream *os) { *os << s.name; }

// The picture moves 2 right and 1 down per frame, in every plane.
SampleFunction Moving(const ClipShape &shape) {
    return [shape](int n, int p, int x, int y) {
        const int sx = p == 0 ? 1 : 1 << shape.ssw, sy = p == 0 ? 1 : 1 << shape.ssh;
        return SmoothTexture(double(x * sx - 2 * n), double(y * sy - n)) + 0.02f * p;
    };
}

class DividedVectors : public testing::TestWithParam<DividedSearch> {
protected:
    fh::Core core{4};

    // The vectors of the search (a multi-vector clip with a radius), from
    // Analyze directly or recalculated from Analyze's 16x16 blocks.
    fh::Clip Vectors(const fh::Clip &super, int radius = 0) const {
        const DividedSearch &c = GetParam();
        const auto withSearch = [&](fh::Map m) {
            return m.set("blksize", c.blksize).set("overlap", c.overlap).set("divide", c.divide);
        };
        fh::Map analyze = fh::Map().set("super", super);
        if (radius > 0) analyze.set("radius", radius);
        if (!c.recalculated) return core.clip("trvf", "Analyze", withSearch(analyze));
        const fh::Clip coarse = core.clip("trvf", "Analyze", fh::Map(analyze).set("blksize", 16));
        return core.clip("trvf", "Recalculate", withSearch(fh::Map().set("super", super).set("vectors", coarse)));
    }
};

TEST_P(DividedVectors, EveryConsumerTakesThem) {
    const DividedSearch &c = GetParam();
    const fh::Clip clip = MakeFloatClip(core, c.shape, Moving(c.shape));
    const fh::Clip super = MakeSuper(core, clip);
    const fh::Clip vectors = Vectors(super);

    // Frame 0 has no reference; every other frame is found moving.
    const fh::Clip scenes = core.clip("trvf", "SCDetection", fh::Map().set("clip", clip).set("vectors", vectors));
    for (int n = 0; n < c.shape.frames; n++) {
        ASSERT_EQ(scenes.frame_error(n), "") << n;
        EXPECT_EQ(scenes.frame(n).prop_int("_SceneChangePrev"), n == 0 ? 1 : 0) << n;
    }

    // The flow family reads them as well (Mask needs no super clip).
    for (int kind : {0, 1}) {
        const fh::Clip mask =
            core.clip("trvf", "Mask", fh::Map().set("clip", clip).set("vectors", vectors).set("kind", kind));
        for (int n = 0; n < c.shape.frames; n++) ASSERT_EQ(mask.frame_error(n), "") << "kind " << kind << " frame " << n;
    }

    // Compensating the previous frame brings it close to the current one.
    const fh::Clip compensated = core.clip(
        "trvf", "Compensate", fh::Map().set("clip", clip).set("super", super).set("vectors", vectors));
    for (int n = 1; n < c.shape.frames; n++) {
        ASSERT_EQ(compensated.frame_error(n), "") << n;
        const fh::Frame current = clip.frame(n);
        EXPECT_LT(MeanSquaredError(compensated.frame(n), current, 0),
                  0.25 * MeanSquaredError(clip.frame(n - 1), current, 0))
            << n;
    }

    // On a clean picture Degrain changes little.
    const fh::Clip multi = Vectors(super, 1);
    const fh::Clip degrained =
        core.clip("trvf", "Degrain", fh::Map().set("clip", clip).set("super", super).set("mvmulti", multi));
    for (int n = 0; n < c.shape.frames; n++) {
        ASSERT_EQ(degrained.frame_error(n), "") << n;
        EXPECT_LT(MeanSquaredError(degrained.frame(n), clip.frame(n), 0), 1e-4) << n;
    }
}

constexpr ClipShape k420{.width = 160, .height = 96, .frames = 4};
constexpr ClipShape k444{.width = 100, .height = 70, .frames = 4, .ssw = 0, .ssh = 0};
constexpr ClipShape kGray{.width = 100, .height = 70, .frames = 4, .colorFamily = cfGray, .ssw = 0, .ssh = 0};
// A divided header of this size with blksize 16 and overlap 4 also fits a
// search of 8x8 blocks with overlap 2.
constexpr ClipShape kAmbiguous{.width = 160, .height = 100, .frames = 4};

const DividedSearch kSearches[] = {
    {"copy_no_overlap", k420, 8, 0, 1},
    {"median_no_overlap", k420, 8, 0, 2},
    {"copy_overlap4", k420, 8, 4, 1},
    {"median_overlap4", k420, 8, 4, 2},
    {"median_overlap2_444", k444, 8, 2, 2},
    {"copy_overlap2_gray", kGray, 8, 2, 1},
    {"copy_blk16_overlap8_gray", kGray, 16, 8, 1},
    {"median_blk16_overlap4", kAmbiguous, 16, 4, 2},
    {"undivided_blk8_overlap2", kAmbiguous, 8, 2, 0},
};

INSTANTIATE_TEST_SUITE_P(Analyze, DividedVectors, testing::ValuesIn(kSearches),
                         [](const testing::TestParamInfo<DividedSearch> &info) { return std::string(info.param.name); });

const DividedSearch kRecalculated[] = {
    {"copy_no_overlap", k420, 8, 0, 1, true},
    {"median_overlap4", k420, 8, 4, 2, true},
    {"median_overlap2_444", k444, 8, 2, 2, true},
    {"copy_overlap2_gray", kGray, 8, 2, 1, true},
    {"undivided_blk8_overlap4", k420, 8, 4, 0, true},
    {"undivided_blk16_overlap8_gray", kGray, 16, 8, 0, true},
    {"undivided_blk4_overlap2_444", k444, 4, 2, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Recalculate, DividedVectors, testing::ValuesIn(kRecalculated),
                         [](const testing::TestParamInfo<DividedSearch> &info) { return std::string(info.param.name); });

} // namespace
