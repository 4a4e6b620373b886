// Recalculate through the host, on pictures with known motion and on vector
// clips made by hand.
#include "../compensate/vector_frame_builder.hpp"
#include "analyze_clips.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Shared by Super's arguments, the pelclip's size and the hand-made vector headers; these have to
// agree, because the vectors must describe the same padded picture as the super clip.
constexpr int kPad = 16;

// A gray texture moving by (vx, vy) pixels per frame, sampled at any position.
double Sample(const Texture &t, int n, double vx, double vy, double x, double y) {
    // Frame n shows the texture moved by n times the shift, so the lookup goes back by that
    // amount: with vx = 3, position 10 in frame 2 reads the texture at 4. Dividing by 255 brings
    // the values to the scale of the float clips.
    return t(x - n * vx, y - n * vy) / 255.0;
}

// One level of blockSize blocks on a w x h gray picture, Super's padding.
VectorClipHeader OneLevelHeader(int w, int h, int blockSize, int pel) {
    // Both ratios are 1 because a gray picture has no subsampled planes. The single level makes
    // array 0 the finest one as well.
    VectorFrameSpec spec;
    spec.width = w;
    spec.height = h;
    spec.blockSize = blockSize;
    spec.pel = pel;
    spec.levels = 1;
    spec.xRatio = spec.yRatio = 1;
    spec.hpad = spec.vpad = kPad;
    return HeaderOf(spec);
}

// Runs the real Super, Analyze and Recalculate filters through the host. Pictures come from a
// texture with a known shift, so the right vector of a block can be computed instead of recorded,
// and vector clips can be assembled from raw bytes when a test needs input that Analyze would not
// produce.
class RecalculateFilter : public ::testing::Test {
protected:
    fh::Core core{4};

    // A super clip whose sub-pixel planes are the texture at the exact
    // sub-pixel positions (through a padded pelclip), so that a picture
    // moved by a multiple of 1/pel has a perfect match.
    fh::Clip ExactSuper(int w, int h, int frames, double vx, double vy, int pel) const {
        const Texture t;
        const fh::Clip clip = MakeClip(core, ClipSpec{w, h, frames, cfGray, 0, 0}, [=](int n, int, int x, int y) {
            return float(Sample(t, n, vx, vy, x, y));
        });
        fh::Map args = fh::Map().set("clip", clip).set("pel", pel).set("hpad", kPad).set("vpad", kPad);
        // At pel 1 there are no sub-pixel positions, so no pelclip is needed. Otherwise it covers
        // the padded picture at pel times the size: 128 pixels at pel 2 become 2 * (128 + 32) =
        // 320.
        if (pel > 1) {
            const ClipSpec big{pel * (w + 2 * kPad), pel * (h + 2 * kPad), frames, cfGray, 0, 0};
            args.set("pelclip", MakeClip(core, big, [=](int n, int, int x, int y) {
                // Pelclip coordinates include the padding, so they are scaled down first and then
                // moved by it: at pel 2, x = 0 is picture position -16 and x = 33 is 0.5.
                return float(Sample(t, n, vx, vy, double(x) / pel - kPad, double(y) / pel - kPad));
            }));
        }
        return core.clip("trvf", "Super", args);
    }
    fh::Clip Recalculate(const fh::Clip &super, const fh::Clip &vectors, fh::Map args = fh::Map()) const {
        return core.clip("trvf", "Recalculate", args.set("super", super).set("vectors", vectors));
    }
    // Gives the text of a failed creation; an accepted call is expected to give an empty string.
    std::string RecalculateError(const fh::Clip &super, const fh::Clip &vectors, fh::Map args = fh::Map()) const {
        return core.error_of("trvf", "Recalculate", args.set("super", super).set("vectors", vectors));
    }
    // A vector clip of identical frames.
    fh::Clip VectorClip(const std::vector<uint8_t> &bytes, int frames) const {
        // A vector frame is carried as one row of 8-bit gray whose width is the byte count. With a
        // single row there is no stride to respect, which is why one memcpy is enough.
        const VSVideoFormat gray8 = core.query_format(cfGray, stInteger, 8);
        std::vector<fh::Frame> list;
        for (int n = 0; n < frames; ++n) {
            fh::Frame f = core.new_frame(gray8, int(bytes.size()), 1);
            std::memcpy(f.write_ptr(0), bytes.data(), bytes.size());
            list.push_back(std::move(f));
        }
        return core.clip_from_frames(list);
    }
};

// A block grid as stored in a vector frame.
struct Grid {
    // Kept apart from the header because a divided vector frame holds two arrays with different
    // grids while its header describes just the finer one. The searched array's grid has to be
    // given by hand.
    int blocksX, blocksY, blockWidth, blockHeight, overlapX, overlapY;
};

// Valid for the last array of a frame, since the header's counts, sizes and overlaps are those of
// the finest level, after any division.
Grid FinestGrid(const VectorClipHeader &h) {
    return {h.blockCountX, h.blockCountY, h.blockSizeX, h.blockSizeY, h.overlapX, h.overlapY};
}

// Forward vectors of a picture moving by (vx, vy): every block whose match
// lies inside the picture has (-vx, -vy) in 1/pel pixels and SAD 0.
void ExpectTrueShift(const std::vector<VectorStructure> &records, const Grid &g, int width, int height, double vx,
                     double vy, int pel, const std::string &what) {
    // A fatal assertion leaves this helper but not the calling test. It also protects the indexing
    // below, which relies on one record per block in row order.
    ASSERT_EQ(records.size(), size_t(g.blocksX) * g.blocksY) << what;
    const int stepX = g.blockWidth - g.overlapX, stepY = g.blockHeight - g.overlapY;
    int checked = 0, wrong = 0;
    for (int by = 0; by < g.blocksY; ++by)
        for (int bx = 0; bx < g.blocksX; ++bx) {
            // Top-left corner of the match in the previous frame, in whole-picture pixels. With vx
            // = 3 and a step of 8, block 0 would match at -3 and is skipped, while block 1 matches
            // at 5 and is checked.
            const double x = bx * stepX - vx, y = by * stepY - vy;
            // A match that leaves the picture reads padding, which does not continue the texture,
            // so the true shift need not be the best vector there.
            if (x < 0 || y < 0 || x + g.blockWidth > width || y + g.blockHeight > height) continue;
            ++checked;
            const VectorStructure &v = records[size_t(by * g.blocksX + bx)];
            // The shift must be a multiple of 1/pel, or the conversion to int would cut it: 1.5 at
            // pel 2 is exactly -3. The SAD can be compared with 0.0 exactly because ExactSuper
            // samples the same texture positions in both frames. The first three wrong blocks are
            // printed, and the rest are just counted.
            if (v.x != int(-vx * pel) || v.y != int(-vy * pel) || v.sad != 0.0)
                if (++wrong <= 3)
                    ADD_FAILURE() << what << ": block " << bx << "," << by << " (" << v.x << ", " << v.y << ") sad "
                                  << v.sad;
        }
    EXPECT_EQ(wrong, 0) << what << ", " << checked << " blocks checked";
    // Without this, a shift or grid that sent nearly all matches outside the picture would pass
    // with hardly anything compared. More than a third of the blocks must have been checked.
    EXPECT_GT(checked, g.blocksX * g.blocksY / 3) << what;
}

// Uses the last array, the one the header's grid belongs to. For the searched array of a divided
// frame, call the other overload with its own grid.
void ExpectTrueShift(const VectorFrame &f, double vx, double vy, int pel, const std::string &what) {
    const VectorClipHeader h = f.header();
    ExpectTrueShift(f.array(h.levelCount - 1), FinestGrid(h), h.width, h.height, vx, vy, pel, what);
}

TEST_F(RecalculateFilter, SixteenBlocksRefinedToEightKeepTheTrueShift) {
    struct Motion {
        int pel;
        double x, y;
    };
    // Each component is a multiple of 1/pel, as the exact comparison requires: 0.75 at pel 4 is 3
    // steps.
    const Motion motions[] = {{1, 3, -2}, {1, -7, 5}, {2, 4, 1}, {2, 1.5, -0.5}, {2, -2.5, 3},
                              {4, -2.25, 0.75}, {4, 1.5, -3}};
    for (const Motion &m : motions) {
        const fh::Clip super = ExactSuper(128, 96, 3, m.x, m.y, m.pel);
        const fh::Clip old = core.clip("trvf", "Analyze", fh::Map().set("super", super).set("blksize", 16));
        const std::string motion = "pel " + std::to_string(m.pel) + " motion " + std::to_string(m.x) + "," +
                                   std::to_string(m.y);
        // The input is checked before it is refined, so an error in Analyze shows up under its own
        // label and is not taken for one in Recalculate. Frame 2 has an earlier frame to refer to,
        // unlike frame 0.
        ExpectTrueShift(VectorFrame(old.frame(2)), m.x, m.y, m.pel, "Analyze 16x16, " + motion);
        for (int overlap : {0, 2, 4})
            for (int smooth : {0, 1}) {
                // Overlaps 2 and 4 put new block centres where they do not line up with the halves
                // of the old blocks, so both ways of reading the old grid, nearest and mixed, are
                // used at varied offsets.
                const fh::Clip refined =
                    Recalculate(super, old, fh::Map().set("blksize", 8).set("overlap", overlap).set("smooth", smooth));
                const VectorFrame f(refined.frame(2));
                EXPECT_EQ(f.header().blockSizeX, 8);
                EXPECT_EQ(f.header().overlapX, overlap);
                EXPECT_EQ(f.header().levelCount, 1);
                ExpectTrueShift(f, m.x, m.y, m.pel,
                                "8x8 overlap " + std::to_string(overlap) + " smooth " + std::to_string(smooth) + ", " +
                                    motion);
            }
    }
}

// Zero vectors on a moving picture: only the search can find the shift.
TEST_F(RecalculateFilter, EverySearchTypeFindsTheShiftFromZeroVectors) {
    // The header says pel 1 although the super clips below have pel 2. Zero vectors stay zero
    // under that conversion, so the starting point is the same.
    const fh::Clip zero = VectorClip(UniformVectorFrame(OneLevelHeader(128, 96, 16, 1), VectorStructure{}), 2);
    struct Case {
        int search, param;
        double x, y;
    };
    // Each shift lies on the first points its pattern tries from zero (in
    // half pixels: OneTime and Diamond +-2 on an axis, the square's ring,
    // a hexagon corner, UMH's cross), so a pattern that did not run leaves
    // zero vectors.
    const Case cases[] = {{0, 2, 1, 0},   {1, 2, 1, 1},   {2, 2, 0, -1}, {3, 4, 2, -1.5},
                          {4, 2, 0.5, -1}, {5, 8, 2.5, 0}, {6, 4, -2, 0}, {7, 4, 0, 1.5}};
    // dct 5 is accepted here because the default block is a square 8x8.
    for (const Case &c : cases)
        for (int dct : {0, 5}) {
            const fh::Clip super = ExactSuper(128, 96, 2, c.x, c.y, 2);
            // thsad 0 makes every block with a non-zero SAD go through the search, and lambda and
            // pnew 0 remove the penalties that could favour the starting vector. The result then
            // depends on the SAD and on the points the pattern visits.
            const fh::Clip refined = Recalculate(super, zero, fh::Map()
                                                                  .set("search", c.search)
                                                                  .set("searchparam", c.param)
                                                                  .set("thsad", 0.0)
                                                                  .set("lambda", 0.0)
                                                                  .set("pnew", 0)
                                                                  .set("dct", dct));
            ExpectTrueShift(VectorFrame(refined.frame(1)), c.x, c.y, 2,
                            "search " + std::to_string(c.search) + " dct " + std::to_string(dct));
        }
}

// Old 16x16 vectors linear in the block index: x = 4 i - 14, y = 10 - 4 j.
// Mixing reproduces the line at every new centre inside the old centres;
// the nearest block gives the value of the block the centre lies in.
TEST_F(RecalculateFilter, ThresholdAboveEverySadReturnsTheOldVectors) {
    // The old grid has 8 x 6 blocks, with x running from -14 to 14 and y from 10 to -10, so both
    // signs take part in the mixing and in the pel conversion.
    const VectorClipHeader h = OneLevelHeader(128, 96, 16, 1);
    std::vector<VectorStructure> old;
    for (int j = 0; j < h.blockCountY; ++j)
        for (int i = 0; i < h.blockCountX; ++i) old.push_back(VectorStructure{4 * i - 14, 10 - 4 * j, 0.0});
    const fh::Clip vectors = VectorClip(BuildVectorFrame(h, old), 3);
    // The field changes by 4 per 16 pixels, which is 1 per 4 pixels from the first old centre at
    // 8. Outside the first and last centres the value stays constant, hence the clamp. A centre at
    // 12 gives 1, so x = -13; one at 4 clamps to 8 and gives x = -14; one at 124 clamps to 120 and
    // gives x = 14.
    auto line = [](int c, int blocks) { return (std::clamp(c, 8, 8 + 16 * (blocks - 1)) - 8) / 4; };
    for (int pel : {1, 2})
        for (int smooth : {0, 1}) {
            // The picture moves by (5, 3), which the old vectors do not describe. A block that was
            // searched despite the high threshold would therefore be likely to leave its start and
            // fail below.
            const fh::Clip super = ExactSuper(128, 96, 3, 5, 3, pel);
            const VectorFrame f(Recalculate(super, vectors, fh::Map().set("smooth", smooth).set("thsad", 1e9))
                                    .frame(1));
            const auto out = f.array(0);
            for (int by = 0; by < 12; ++by)
                for (int bx = 0; bx < 16; ++bx) {
                    // New centres lie at 4, 12, 20 and so on, so their distance from 8 is a
                    // multiple of 4 and the division in the line is exact, without any rounding to
                    // allow for.
                    const int cx = 8 * bx + 4, cy = 8 * by + 4;
                    const int ex = smooth ? line(cx, 8) - 14 : 4 * (bx / 2) - 14;
                    const int ey = smooth ? 10 - line(cy, 6) : 10 - 4 * (by / 2);
                    const VectorStructure &v = out[size_t(by * 16 + bx)];
                    // The old vectors are in whole pixels, so at pel 2 the output holds twice the
                    // expected value: block 1 with smooth has x = -13, stored as -26.
                    ASSERT_EQ(v.x, pel * ex) << "pel " << pel << " smooth " << smooth << " block " << bx << "," << by;
                    ASSERT_EQ(v.y, pel * ey) << "pel " << pel << " smooth " << smooth << " block " << bx << "," << by;
                    // The SAD itself has no fixed expected value, because these vectors do not
                    // follow the picture's motion.
                    ASSERT_GE(v.sad, 0.0);
                }
        }
}

TEST_F(RecalculateFilter, UnusableInputAndOutsideReferencesGiveDefaultVectors) {
    const fh::Clip super = ExactSuper(64, 48, 4, 2, 1, 2);
    const VectorClipHeader h = OneLevelHeader(64, 48, 8, 2);
    struct Case {
        const char *label;
        std::vector<uint8_t> frame;
        int divide;
        int frameNumber, validity;
    };
    // The two SAD values enclose the scene limit for 8x8 blocks: at 16000 a frame is still usable,
    // at 16321 in every block it is not. For frame 0 the stored vectors are fine, but the earlier
    // picture they refer to does not exist.
    const Case cases[] = {
        {"validity 0", UniformVectorFrame(h, VectorStructure{2, 2, 0.0}, 0), 0, 2, 0},
        {"every sad past the scene limit", UniformVectorFrame(h, VectorStructure{2, 2, 16321.0}), 0, 2, 0},
        {"every sad past the scene limit, divided", UniformVectorFrame(h, VectorStructure{2, 2, 16321.0}), 1, 2, 0},
        {"frame 0 of forward vectors", UniformVectorFrame(h, VectorStructure{2, 2, 0.0}), 0, 0, 0},
        {"usable", UniformVectorFrame(h, VectorStructure{2, 2, 16000.0}), 0, 2, 1},
    };
    for (const Case &c : cases) {
        const fh::Clip out = Recalculate(super, VectorClip(c.frame, 4), fh::Map().set("divide", c.divide));
        const VectorFrame f(out.frame(c.frameNumber));
        // Word 1 of the vector area is the validity flag, 0 when the frame holds default vectors.
        EXPECT_EQ(f.areaWord(1), c.validity) << c.label;
        EXPECT_EQ(f.header().levelCount, c.divide ? 2 : 1) << c.label;
        // A frame of default vectors must be as large as a computed one, since readers find the
        // arrays by their sizes. In the frame 0 row, frame 3 is a computed one to compare with.
        EXPECT_EQ(f.bytes.size(), VectorFrame(out.frame(3)).bytes.size()) << c.label;
        if (c.validity == 0)
            for (int a = 0; a < f.header().levelCount; ++a)
                for (const VectorStructure &v : f.array(a)) {
                    ASSERT_EQ(v.x, 0) << c.label;
                    ASSERT_EQ(v.y, 0) << c.label;
                    // The default SAD is 64 in both arrays of the divided row. The divided blocks
                    // do not get a quarter of it, unlike blocks that really were split from a
                    // parent.
                    ASSERT_EQ(v.sad, 64.0) << c.label;
                }
    }
}

TEST_F(RecalculateFilter, MultiVectorClipIsRecalculatedPartByPart) {
    const fh::Clip super = ExactSuper(64, 48, 10, 2, -1, 2);
    const fh::Clip multi = core.clip("trvf", "Analyze", fh::Map().set("super", super).set("radius", 2).set("blksize", 16));
    const fh::Clip refined = Recalculate(super, multi);
    // Radius 2 gives four vector frames per picture, two directions times two distances, so 10
    // pictures make 40 frames.
    ASSERT_EQ(refined.num_frames(), 40);
    // The position within a group of four: backward 2, backward 1, forward 1, forward 2. Vector
    // frame 4 * n + j therefore belongs to picture n and entry j; frame 18 is picture 4, forward
    // 1.
    const struct { int isb, delta; } order[] = {{1, 2}, {1, 1}, {0, 1}, {0, 2}};
    // Picture 0 has no earlier references and picture 9 no later ones, while picture 4 has all
    // four, so default and computed frames are both compared.
    for (int n : {0, 4, 9})
        for (int j = 0; j < 4; ++j) {
            const fh::Clip single = core.clip(
                "trvf", "Analyze",
                fh::Map().set("super", super).set("isb", order[j].isb).set("delta", order[j].delta).set("blksize", 16));
            const VectorFrame f(refined.frame(4 * n + j));
            EXPECT_EQ(f.header().isBackward, order[j].isb) << n << " " << j;
            EXPECT_EQ(f.header().deltaFrame, order[j].delta) << n << " " << j;
            // All bytes are compared, header included, so each part must come out as if its
            // direction and distance had been recalculated alone.
            EXPECT_EQ(f.bytes, VectorFrame(Recalculate(super, single).frame(n)).bytes) << n << " " << j;
        }
}

TEST_F(RecalculateFilter, DividedOutputKeepsTheSearchedArrayBeforeTheDividedOne) {
    const fh::Clip super = ExactSuper(128, 96, 2, 3, -2, 2);
    const fh::Clip old = core.clip("trvf", "Analyze", fh::Map().set("super", super).set("blksize", 16));
    for (int overlap : {0, 4})
        for (int divide : {1, 2}) {
            // Analyze's edge blocks, whose matches leave the picture, are
            // off by a fraction; thsad 0 searches wherever a start mixes them in.
            const VectorFrame f(
                Recalculate(super, old, fh::Map().set("overlap", overlap).set("divide", divide).set("thsad", 0.0))
                    .frame(1));
            const VectorClipHeader h = f.header();
            const std::string what = "overlap " + std::to_string(overlap) + " divide " + std::to_string(divide);
            EXPECT_EQ(h.levelCount, 2) << what;
            // The blocks searched are 8x8, but the header describes the divided array: 4x4 blocks,
            // half the overlap, and twice as many blocks each way.
            EXPECT_EQ(h.blockSizeX, 4) << what;
            EXPECT_EQ(h.overlapX, overlap / 2) << what;
            const int searchedX = BlockCountFor(128, 8, overlap), searchedY = BlockCountFor(96, 8, overlap);
            EXPECT_EQ(h.blockCountX, 2 * searchedX) << what;
            const auto searched = f.array(0), divided = f.array(1);
            ASSERT_EQ(searched.size(), size_t(searchedX) * searchedY) << what;
            ASSERT_EQ(divided.size(), 4 * searched.size()) << what;
            // Counted in 4-byte words: two at the start of the area, one length word for each of
            // the two arrays, and four words per record. N searched blocks and 4N divided ones
            // make 20N; without overlap N = 16 * 12 = 192, so the total is 3844.
            EXPECT_EQ(f.areaWord(0), 2 + 20 * int(searched.size()) + 2) << what;
            // The searched array has its own grid with the full block size and overlap, so it
            // cannot be taken from the header.
            ExpectTrueShift(searched, Grid{searchedX, searchedY, 8, 8, overlap, overlap}, 128, 96, 3, -2, 2, what);
            for (size_t k = 0; k < divided.size(); ++k) {
                // Each parent covers a 2x2 group in a grid twice as wide. With 16 parents per row,
                // k = 67 is column 3 of row 2, whose parent is column 1 of row 1, index 17.
                const size_t sx = k % size_t(2 * searchedX), sy = k / size_t(2 * searchedX);
                const VectorStructure &parent = searched[(sy / 2) * size_t(searchedX) + sx / 2];
                ASSERT_EQ(divided[k].sad, parent.sad / 4) << what;
                // Divide 2 may take a neighbour's vector through the median, so equality with the
                // parent holds for divide 1 alone. The quartered SAD applies to both.
                if (divide == 1) {
                    ASSERT_EQ(divided[k].x, parent.x) << what;
                    ASSERT_EQ(divided[k].y, parent.y) << what;
                }
            }
        }
}

// Divided input: the old finest level is the divided array, whose grid the
// header describes (with overlap, the coarser array keeps the searched grid,
// as Analyze writes it).
TEST_F(RecalculateFilter, DividedInputIsReadAsWritten) {
    const fh::Clip super = ExactSuper(128, 96, 2, -3, 2, 2);
    for (int overlap : {0, 8}) {
        // Dividing 16x16 blocks leaves 8x8 blocks with half the overlap as the finest old level.
        // Recalculate's default 8x8 blocks with overlap / 2 then form the same grid, so each new
        // centre falls on an old one if the divided array is read with the right geometry.
        const fh::Clip old = core.clip(
            "trvf", "Analyze", fh::Map().set("super", super).set("blksize", 16).set("overlap", overlap).set("divide", 2));
        // thsad 0: starts next to the edge take in vectors of old blocks
        // whose matches leave the picture.
        const VectorFrame f(Recalculate(super, old, fh::Map().set("overlap", overlap / 2).set("thsad", 0.0)).frame(1));
        // The input has several arrays, but the output holds one, because this call does not ask
        // for a division.
        EXPECT_EQ(f.header().levelCount, 1) << overlap;
        ExpectTrueShift(f, -3, 2, 2, "divided input, overlap " + std::to_string(overlap));
    }
}

TEST_F(RecalculateFilter, PelOfTheOldVectorsIsConvertedToTheSuperClips) {
    const fh::Clip pel1 = ExactSuper(128, 96, 2, 3, -2, 1);
    const fh::Clip pel2 = ExactSuper(128, 96, 2, 3, -2, 2);
    const fh::Clip old = core.clip("trvf", "Analyze", fh::Map().set("super", pel1).set("blksize", 16));
    // The high threshold keeps the search from hiding a missing conversion: (-3, 2) in whole
    // pixels has to arrive as (-6, 4) in half pixels.
    const fh::Clip refined = Recalculate(pel2, old, fh::Map().set("thsad", 1e9));
    EXPECT_EQ(VectorFrame(refined.frame(1)).header().pel, 2);
    ExpectTrueShift(VectorFrame(refined.frame(1)), 3, -2, 2, "pel 1 vectors on a pel 2 super clip");
}

// A clip of the given format whose frames cannot be produced.
fh::Clip Unproducible(const fh::Core &core, const VSVideoFormat &format, int width, int height, int frames) {
    // The host calls get for a frame and receives nothing, so creating the clip succeeds and the
    // failure appears when a filter asks for its first frame. There is no instance data, which
    // leaves free with nothing to release.
    struct NoFrames {
        static const VSFrame *VS_CC get(int, int, void *, void **, VSFrameContext *, VSCore *, const VSAPI *) {
            return nullptr;
        }
        static void VS_CC free(void *, VSCore *, const VSAPI *) {}
    };
    VSVideoInfo vi{};
    vi.format = format;
    vi.width = width;
    vi.height = height;
    vi.fpsNum = 25;
    vi.fpsDen = 1;
    vi.numFrames = frames;
    // createVideoFilter2 hands over a reference to the new node, and adopt takes it, so the Clip
    // releases it.
    return fh::Clip::adopt(fh::api()->createVideoFilter2("Unproducible", &vi, NoFrames::get, NoFrames::free,
                                                         fmParallel, nullptr, 0, nullptr, core.get()));
}

TEST_F(RecalculateFilter, CreateErrorsInTheirOrder) {
    const fh::Clip yuv = MakeClip(core, ClipSpec{64, 48, 4}, Moving(1, 1));
    const fh::Clip super = MakeSuper(core, yuv, 2, kPad);
    const fh::Clip lumaOnlySuper = core.clip(
        "trvf", "Super", fh::Map().set("clip", yuv).set("chroma", 0).set("pel", 2).set("hpad", kPad).set("vpad", kPad));
    const fh::Clip badPel = core.clip("std", "SetFrameProp",
                                      fh::Map().set("clip", super).set("prop", "Super_pel").set("intval", 3));
    const fh::Clip integer = core.clip(
        "std", "BlankClip", fh::Map().set("format", int(pfYUV420P8)).set("width", 64).set("height", 48).set("length", 4));
    // Has the super clip's format and size, so it passes the checks on those and fails when the
    // first frame is requested.
    const fh::Clip noFrames = Unproducible(core, super.format(), super.width(), super.height(), 4);
    const fh::Clip vectors = core.clip("trvf", "Analyze", fh::Map().set("super", super));
    const fh::Clip multi = core.clip("trvf", "Analyze", fh::Map().set("super", super).set("radius", 1));
    // Three vector frames for four pictures, which is not a whole number per picture. The multi
    // clip above has eight and is accepted.
    const fh::Clip threeFrames = core.clip("std", "Trim", fh::Map().set("clip", vectors).set("length", 3));
    const fh::Clip noVectorFrames = Unproducible(core, core.query_format(cfGray, stInteger, 8), 0, 0, 4);
    // One spec is changed step by step, and each clip is built from its state at that moment. The
    // order matters: xRatio goes back to 2 before the width becomes 80, so that the wider clip
    // differs in size alone.
    VectorFrameSpec spec;
    spec.hpad = spec.vpad = kPad;
    spec.pel = 2;
    spec.levels = 1;
    const fh::Clip notVectors = VectorClip(std::vector<uint8_t>(400, 0), 4);
    spec.xRatio = 1;
    const fh::Clip ratio1 = VectorClip(UniformVectorFrame(HeaderOf(spec), VectorStructure{}), 4);
    spec.xRatio = 2;
    spec.width = 80;
    const fh::Clip wider = VectorClip(UniformVectorFrame(HeaderOf(spec), VectorStructure{}), 4);
    // A 12x12 picture is too small for a 16x16 block but has room for the default 8x8, so this
    // pair serves both a refused row and an accepted one.
    const fh::Clip superSmall = MakeSuper(core, MakeClip(core, ClipSpec{12, 12, 4}, Moving(1, 1)), 2, kPad);
    spec.width = spec.height = 12;
    const fh::Clip vectorsSmall = VectorClip(UniformVectorFrame(HeaderOf(spec), VectorStructure{}), 4);

    const std::string retrieveSuper = "Recalculate: failed to retrieve first frame from super clip. Error message: ";
    const std::string retrieveVectors = "Recalculate: failed to retrieve first frame from vectors clip. Error message: ";
    struct Case {
        const fh::Clip *super, *vectors;
        fh::Map args;
        std::string message;   // a prefix when it ends in "Error message: "
    };
    // Rows that hold a second mistake fix the order of the checks: the frame count comes before
    // search, search before dct, and dct before divide. The table goes on from argument checks to
    // the super clip's format, its first frame and properties, and then the vectors clip. The last
    // rows expect an empty text and guard against limits that are too strict.
    const Case cases[] = {
        {&super, &threeFrames, fh::Map().set("search", 8),
         "Recalculate: the vectors clip's frame count must be a multiple of the super clip's."},
        {&super, &vectors, fh::Map().set("search", 8).set("dct", 11),
         "Recalculate: search must be between 0 and 7 (inclusive)."},
        {&super, &multi, fh::Map().set("search", -1), "Recalculate: search must be between 0 and 7 (inclusive)."},
        {&super, &vectors, fh::Map().set("dct", 11).set("divide", 3), "Recalculate: dct must be between 0 and 10 (inclusive)."},
        {&super, &vectors, fh::Map().set("dct", 5).set("blksize", 16).set("blksizev", 8),
         "Recalculate: dct 5..10 can only work with 4x4, 8x8, 16x16, and 32x32 blocks."},
        {&super, &vectors, fh::Map().set("divide", 3), "Recalculate: divide must be between 0 and 2 (inclusive)."},
        {&super, &vectors, fh::Map().set("blksize", 64),
         "Recalculate: the block size must be 2x2, 4x4, 8x4, 8x8, 16x2, 16x8, 16x16, 32x16, or 32x32."},
        {&super, &vectors, fh::Map().set("pnew", -1), "Recalculate: pnew must be between 0 and 256 (inclusive)."},
        {&super, &vectors, fh::Map().set("overlap", 6),
         "Recalculate: overlap must be at most half of blksize, overlapv must be at most half of blksizev, and they "
         "both need to be at least 0."},
        {&super, &vectors, fh::Map().set("divide", 1).set("blksize", 4),
         "Recalculate: blksize and blksizev must be at least 8 when divide=True."},
        {&super, &vectors, fh::Map().set("lambda", std::nan("")), "Recalculate: lambda must be a finite number."},
        {&integer, &vectors, fh::Map(), "Recalculate: input clip must be single precision fp, with constant dimensions."},
        {&super, &vectors, fh::Map().set("overlap", 3),
         "Recalculate: The requested overlap is incompatible with the super clip's subsampling."},
        {&super, &vectors, fh::Map().set("overlap", 2).set("divide", 1),
         "Recalculate: overlap and overlapv must be multiples of 2 or 4 when divide=True, depending on the super "
         "clip's subsampling."},
        {&noFrames, &vectors, fh::Map(), retrieveSuper},
        {&yuv, &vectors, fh::Map(),
         "Recalculate: required properties not found in first frame of super clip. Maybe clip didn't come from "
         "trv.Super? Was the first frame trimmed away?"},
        {&badPel, &vectors, fh::Map(), "Recalculate: parameters from super clip appear to be wrong."},
        {&lumaOnlySuper, &vectors, fh::Map(), "Recalculate: super clip does not contain needed color data."},
        {&super, &vectors, fh::Map().set("blksize", 2),
         "Recalculate: block size 2x2 cannot be used with chroma on subsampled clips."},
        {&super, &noVectorFrames, fh::Map(), retrieveVectors},
        {&super, &notVectors, fh::Map(), "Recalculate: Invalid motion vector clip."},
        {&super, &ratio1, fh::Map(), "Recalculate: the vectors clip's subsampling differs from the super clip's."},
        {&super, &wider, fh::Map(), "Recalculate: wrong frame size."},
        {&superSmall, &vectorsSmall, fh::Map().set("blksize", 16),
         "Recalculate: the picture is smaller than one block."},
        // Accepted near the limits.
        {&super, &vectors, fh::Map().set("overlap", 4).set("divide", 1), ""},
        {&super, &vectors, fh::Map().set("blksize", 32).set("blksizev", 16), ""},
        {&super, &vectors, fh::Map().set("dct", 10).set("blksize", 16), ""},
        {&lumaOnlySuper, &vectors, fh::Map().set("chroma", 0), ""},
        {&super, &multi, fh::Map(), ""},
        {&superSmall, &vectorsSmall, fh::Map(), ""},
    };
    int row = 0;
    for (const Case &c : cases) {
        const std::string error = RecalculateError(*c.super, *c.vectors, c.args);
        // The host's own wording follows these prefixes, so it is not compared, but it must be
        // there: the length test refuses a message that stops after the colon.
        if (c.message.ends_with("Error message: "))
            EXPECT_TRUE(error.starts_with(c.message) && error.size() > c.message.size()) << "row " << row << ": " << error;
        else
            EXPECT_EQ(error, c.message) << "row " << row;
        ++row;
    }
}

TEST_F(RecalculateFilter, FieldsNeedFieldPropertiesOrTff) {
    const fh::Clip super = ExactSuper(64, 48, 4, 2, 1, 2);
    const fh::Clip old = core.clip("trvf", "Analyze", fh::Map().set("super", super).set("tff", 1).set("fields", 1));
    // Creation succeeds without tff, because whether frames carry _Field is known only when they
    // are read. The error therefore belongs to the frame request.
    const fh::Clip noOrder = Recalculate(super, old, fh::Map().set("fields", 1));
    EXPECT_EQ(noOrder.frame_error(2),
              "frame 2 of trvf.Recalculate: _Field property not found in input frame. Therefore, you must pass tff argument.");
    // Any given value settles the field order, and 2 counts as a set flag. Validity 1 shows that
    // real vectors were computed, not defaults.
    for (int tff : {0, 1, 2}) {
        const fh::Clip refined = Recalculate(super, old, fh::Map().set("fields", 1).set("tff", tff));
        EXPECT_EQ(refined.frame_error(2), "") << tff;
        EXPECT_EQ(VectorFrame(refined.frame(2)).areaWord(1), 1) << tff;
    }
    // Frames that carry _Field need no tff.
    const fh::Clip fields = core.clip("std", "SetFrameProp", fh::Map().set("clip", super).set("prop", "_Field").set("intval", 1));
    // The property alone is enough here, with tff still left out as in the failing call above.
    EXPECT_EQ(Recalculate(fields, old, fh::Map().set("fields", 1)).frame_error(2), "");
}

} // namespace
