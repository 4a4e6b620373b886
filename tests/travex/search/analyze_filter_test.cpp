// Analyze through the host, on exact synthetic clips.
#include "analyze_clips.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Holds the host core and the shortcuts to the filter under test. Creating a filter and asking for
// a frame can fail separately: creation errors are read through AnalyzeError, frame errors from
// the finished clip.
class AnalyzeFilter : public ::testing::Test {
protected:
    fh::Core core{4};
    fh::Clip Analyze(const fh::Clip &super, fh::Map args = fh::Map()) const {
        return core.clip("trvf", "Analyze", args.set("super", super));
    }
    std::string AnalyzeError(const fh::Clip &super, fh::Map args = fh::Map()) const {
        // Gives the text of the creation error, or an empty string when the filter accepts its
        // arguments.
        return core.error_of("trvf", "Analyze", args.set("super", super));
    }
    // Gray clips have one plane and no subsampling, so the vectors depend on luma alone.
    fh::Clip Gray(int w, int h, int frames, const Sampler &f) const {
        return MakeClip(core, ClipSpec{w, h, frames, cfGray, 0, 0}, f);
    }
};

// Interior blocks whose match lies inside the picture itself (Super's border
// replicates edges, so matches reaching into it are not exact).
void ExpectForwardVectors(const VectorFrame &f, double vx, double vy, int pel, const std::string &what) {
    const VectorClipHeader h = f.header();
    // Arrays are counted from the coarsest level, so the last index is the finest one.
    const auto finest = f.array(h.levelCount - 1);
    int checked = 0, wrong = 0;
    for (int by = 0; by < h.blockCountY; ++by)
        for (int bx = 0; bx < h.blockCountX; ++bx) {
            // The picture moves by (vx, vy), so a block's content lay at its own position minus
            // the motion in the reference frame. With motion (3, 0) the block at x = 8 matches at
            // x = 5. The position is taken as index times block size, so this helper is only right
            // for vectors without overlap.
            const double x = bx * h.blockSizeX - vx, y = by * h.blockSizeY - vy;
            if (x < 0 || y < 0 || x + h.blockSizeX > h.width || y + h.blockSizeY > h.height) continue;
            ++checked;
            const VectorStructure &v = finest[size_t(by * h.blockCountX + bx)];
            // Vectors are stored in steps of 1/pel pixel and point to the match, hence the minus
            // sign: motion 3 at pel 2 is stored as -6.
            if (v.x != int(-vx * pel) || v.y != int(-vy * pel)) {
                // Only the first three wrong blocks are printed; the total is tested after the
                // loop.
                if (++wrong <= 3) ADD_FAILURE() << what << ": block " << bx << "," << by << " (" << v.x << ", " << v.y << ")";
            } else {
                // Whole-pixel motion evaluates the texture at the very same points in both frames,
                // so the samples are identical and the difference is exactly 0.
                EXPECT_EQ(v.sad, 0.0) << what << ": block " << bx << "," << by;
            }
        }
    EXPECT_EQ(wrong, 0) << what << ", " << checked << " blocks checked";
    // Without this a motion that pushes every match out of the picture would pass with nothing
    // compared.
    EXPECT_GT(checked, 0) << what;
}

TEST_F(AnalyzeFilter, MovingPicturesGiveTheTrueVectorsAtEveryPel) {
    struct Size { int bw, bh; };
    struct Motion { double x, y; };
    // Whole pixels only, so that exact matches exist at each pel.
    const Motion motions[] = {{3, 0}, {-5, 0}, {0, 4}, {0, -6}, {7, -3}, {-12, 9}, {20, -17}};
    for (int pel : {1, 2, 4})
        for (const Size &b : {Size{8, 8}, Size{16, 16}, Size{16, 8}})
            for (const Motion &m : motions) {
                // The grid stays at 16 by 12 blocks whatever their size. Even the largest motion
                // leaves enough to check: for 8x8 blocks and (20, -17), columns 3 to 15 and rows 0
                // to 8 have their match inside, 117 blocks.
                const int w = 16 * b.bw, h = 12 * b.bh;
                const fh::Clip super = MakeSuper(core, Gray(w, h, 2, Moving(m.x, m.y)), pel);
                const fh::Clip vectors = Analyze(super, fh::Map().set("blksize", b.bw).set("blksizev", b.bh));
                // Frame 1 is the one to read, since it has frame 0 as its reference.
                ExpectForwardVectors(VectorFrame(vectors.frame(1)), m.x, m.y, pel,
                                     "pel " + std::to_string(pel) + " block " + std::to_string(b.bw) + "x" +
                                         std::to_string(b.bh) + " motion " + std::to_string(m.x) + "," + std::to_string(m.y));
            }
}

TEST_F(AnalyzeFilter, EverySearchTypeAndDctModeFindsTheMotion) {
    const fh::Clip diagonal = MakeSuper(core, Gray(128, 96, 2, Moving(6, -4)), 2);
    const fh::Clip horizontal = MakeSuper(core, Gray(128, 96, 2, Moving(-7, 0)), 2);
    const fh::Clip vertical = MakeSuper(core, Gray(128, 96, 2, Moving(0, 5)), 2);
    for (int search = 0; search <= 7; ++search) {
        const fh::Map args = fh::Map().set("search", search);
        // Search 7 gets the clip that moves only vertically, the other types the one that moves
        // only horizontally.
        ExpectForwardVectors(VectorFrame(Analyze(search == 7 ? vertical : horizontal, args).frame(1)), search == 7 ? 0 : -7,
                             search == 7 ? 5 : 0, 2, "search " + std::to_string(search));
        // Types 6 and 7 are tried only on motion along one axis and are left out of the diagonal
        // case.
        if (search < 6)
            ExpectForwardVectors(VectorFrame(Analyze(diagonal, args).frame(1)), 6, -4, 2, "search " + std::to_string(search));
    }
    // The default 8x8 blocks are square, which modes 5 to 10 require, so all modes can share one
    // set of arguments.
    for (int dct = 0; dct <= 10; ++dct)
        ExpectForwardVectors(VectorFrame(Analyze(diagonal, fh::Map().set("dct", dct)).frame(1)), 6, -4, 2,
                             "dct " + std::to_string(dct));
}

TEST_F(AnalyzeFilter, StaticClipGivesZeroVectorsWithZeroSadOnEveryLevel) {
    const fh::Clip clip = MakeClip(core, ClipSpec{96, 64, 3}, Moving(0, 0));
    // Left unset, lambda, pnew and pzero would take their nonzero truemotion defaults of 1000, 50
    // and 50.
    const fh::Clip vectors = Analyze(MakeSuper(core, clip, 2), fh::Map()
                                                                  .set("lambda", 0.0)
                                                                  .set("pnew", 0)
                                                                  .set("pzero", 0)
                                                                  .set("pglobal", 0));
    const VectorFrame f(vectors.frame(2));
    // Equality with the chroma flag alone also proves that the backward flag is clear.
    ASSERT_EQ(f.header().flags, flagChroma);
    for (int a = 0; a < f.header().levelCount; ++a)
        for (const VectorStructure &v : f.array(a)) {
            ASSERT_EQ(v.x, 0) << "array " << a;
            ASSERT_EQ(v.y, 0) << "array " << a;
            ASSERT_EQ(v.sad, 0.0) << "array " << a;
        }
}

TEST_F(AnalyzeFilter, LayoutOf640x480WithThreeLevels) {
    const fh::Clip super = MakeSuper(core, MakeClip(core, ClipSpec{640, 480, 2}, Moving(2, 1)), 2, 8);
    {
        const VectorFrame f(Analyze(super, fh::Map().set("levels", 3)).frame(1));
        // The levels hold 80x60, 40x30 and 20x15 blocks. Each array takes one size word and four
        // words per block: 1201 + 4801 + 19201, plus the two leading words of the area, makes
        // 25205 words. Four bytes for each and the 256-byte header give 101076.
        EXPECT_EQ(f.bytes.size(), 101076u);
        EXPECT_EQ(f.word(0), 256);
        EXPECT_EQ(f.areaWord(0), 25205);
        const VectorClipHeader h = f.header();
        EXPECT_EQ(h.blockCountX, 80);
        EXPECT_EQ(h.blockCountY, 60);
        EXPECT_EQ(h.levelCount, 3);
        EXPECT_EQ(h.pel, 2);
        EXPECT_EQ(h.xRatioUV, 2);
        EXPECT_EQ(h.hPadding, 8);
        EXPECT_EQ(f.array(0).size(), 300u);
        EXPECT_EQ(f.array(1).size(), 1200u);
        EXPECT_EQ(f.array(2).size(), 4800u);
    }
    for (int divide : {1, 2}) {
        const VectorFrame f(Analyze(super, fh::Map().set("levels", 3).set("divide", divide)).frame(1));
        // Dividing appends one array of 160x120 blocks to the three searched ones: 25205 + 1 + 4 *
        // 19200 = 102006 words. Both divide modes must produce this same layout.
        EXPECT_EQ(f.areaWord(0), 102006) << divide;
        EXPECT_EQ(f.bytes.size(), 256u + 4u * 102006u) << divide;
        const VectorClipHeader h = f.header();
        EXPECT_EQ(h.blockSizeX, 4);
        EXPECT_EQ(h.blockSizeY, 4);
        EXPECT_EQ(h.blockCountX, 160);
        EXPECT_EQ(h.blockCountY, 120);
        EXPECT_EQ(h.levelCount, 4);
        // Array 2 is the finest searched level and array 3 the one derived from it; the header's
        // block size and counts describe the derived one.
        const auto parents = f.array(2), divided = f.array(3);
        ASSERT_EQ(divided.size(), 4u * parents.size());
        for (int py = 0; py < 60; ++py)
            for (int px = 0; px < 80; ++px) {
                const VectorStructure &p = parents[size_t(py * 80 + px)];
                // Parents on the edge of the grid lack a neighbour on at least one side.
                const bool border = px == 0 || py == 0 || px == 79 || py == 59;
                for (int k = 0; k < 4; ++k) {
                    // Children 0 and 1 lie in the upper row, 2 and 3 in the lower one. For parent
                    // (3, 2), child 3 is at column 7 of row 5, index 5 * 160 + 7 = 807.
                    const VectorStructure &s = divided[size_t((2 * py + k / 2) * 160 + 2 * px + k % 2)];
                    // Division by 4 only changes the exponent of a float, so the comparison can be
                    // exact.
                    ASSERT_EQ(s.sad, p.sad / 4) << px << "," << py;
                    // Mode 1 hands the parent's vector to all four children. Mode 2 must do so
                    // only at the border; inside, the children's vectors may differ and are not
                    // compared here.
                    if (divide == 1 || border) {
                        ASSERT_EQ(s.x, p.x) << px << "," << py;
                        ASSERT_EQ(s.y, p.y) << px << "," << py;
                    }
                }
            }
    }
}

// With divide and an overlap the coarser arrays keep the searched grid; the
// shared layout code names that grid for readers.
TEST_F(AnalyzeFilter, DividedFramesWithOverlapKeepTheSearchedGrid) {
    const fh::Clip super = MakeSuper(core, MakeClip(core, ClipSpec{160, 120, 2}, Moving(2, 1)), 2);
    // An overlap of 4 is used because 2 is refused together with divide on this subsampling.
    for (int overlap : {0, 4}) {
        const VectorFrame f(Analyze(super, fh::Map().set("overlap", overlap).set("divide", 1)).frame(1));
        const VectorClipHeader h = f.header();
        ASSERT_TRUE(HeaderCouldBeDivided(h)) << overlap;
        const VectorClipHeader searched = UndividedHeader(h);
        EXPECT_EQ(searched.blockSizeX, 8);
        EXPECT_EQ(searched.overlapX, overlap);
        EXPECT_EQ(searched.blockCountX, BlockCountFor(160, 8, overlap));
        // The first two words of the area are its total size and the validity mark, so the first
        // array starts at word 2.
        int64_t word = 2, total = 2;
        for (int level = h.levelCount - 1; level >= 0; --level) {
            // Level 0 is the divided grid, which the header describes directly. The coarser levels
            // must be derived from the searched grid, because halving the divided one would give
            // wrong counts once blocks overlap. Levels count down here since the coarsest array is
            // stored first.
            const LevelGrid g = level == 0 ? VectorLevelGrid(h, 0) : DividedFrameLevelGrid(h, level);
            EXPECT_EQ(f.areaWord(word), LevelArrayWords(g.count())) << "overlap " << overlap << " level " << level;
            // One sum follows the sizes stored in the frame, the other those computed from the
            // header. Both must end at the total size, so a reader may walk the arrays either way.
            word += f.areaWord(word);
            total += LevelArrayWords(g.count());
        }
        EXPECT_EQ(word, f.areaWord(0));
        EXPECT_EQ(total, f.areaWord(0));
        // The size computed by VectorAreaWords from the divided header is compared only without
        // overlap.
        if (overlap == 0) {
            EXPECT_EQ(VectorAreaWords(h), f.areaWord(0));
        }
    }
}

TEST_F(AnalyzeFilter, RadiusTwoInterleavesFourSearchesInOrder) {
    const fh::Clip super = MakeSuper(core, Gray(64, 48, 10, Moving(2, -1)), 2);
    const fh::Clip multi = Analyze(super, fh::Map().set("radius", 2));
    // Ten source frames, two directions and two distances give 10 * 2 * 2 = 40 vector frames.
    ASSERT_EQ(multi.num_frames(), 40);
    // Backward searches come first, from far to near, then the forward ones from near to far.
    // Output frame 4 * n + j holds entry j for source frame n.
    const struct { int isb, delta; } order[] = {{1, 2}, {1, 1}, {0, 1}, {0, 2}};
    // Frames 0 and 9 have references outside the clip and frame 3 has none, so the default vectors
    // are compared along with the searched ones.
    for (int n : {0, 3, 9})
        for (int j = 0; j < 4; ++j) {
            const VectorFrame f(multi.frame(4 * n + j));
            EXPECT_EQ(f.header().isBackward, order[j].isb) << n << " " << j;
            EXPECT_EQ(f.header().deltaFrame, order[j].delta) << n << " " << j;
            const fh::Clip single =
                Analyze(super, fh::Map().set("isb", order[j].isb).set("delta", order[j].delta));
            // The comparison covers all bytes, so the header and the validity word must also equal
            // those of a separate search.
            EXPECT_EQ(f.bytes, VectorFrame(single.frame(n)).bytes) << n << " " << j;
        }
}

TEST_F(AnalyzeFilter, ReferenceOutsideTheClipGivesDefaultVectors) {
    const fh::Clip super = MakeSuper(core, Gray(64, 48, 10, Moving(2, -1)), 2);
    struct Case { int isb, delta, frame, validity; };
    // Backward means frame + delta, forward frame - delta, within frames 0 to 9: frame 8 with
    // delta 1 reaches 9 and is valid, frame 2 forward with delta 3 reaches -1 and is not. In the
    // last case 5 + 2147483647 passes the int range and must not wrap round into a valid frame.
    for (const Case &c : {Case{1, 1, 9, 0}, Case{1, 1, 0, 1}, Case{1, 1, 8, 1}, Case{0, 1, 0, 0}, Case{0, 3, 2, 0},
                          Case{0, 3, 3, 1}, Case{1, 2147483647, 5, 0}}) {
        const fh::Clip vectors = Analyze(super, fh::Map().set("isb", c.isb).set("delta", c.delta).set("divide", 1));
        const VectorFrame f(vectors.frame(c.frame));
        const std::string what = "isb " + std::to_string(c.isb) + " delta " + std::to_string(c.delta) + " frame " +
                                 std::to_string(c.frame);
        EXPECT_EQ(f.areaWord(1), c.validity) << what;
        // Invalid frames keep the full size, so readers can step through the arrays without
        // looking at the validity word first.
        EXPECT_EQ(f.bytes.size(), VectorFrame(vectors.frame(4)).bytes.size()) << what;
        if (c.validity == 0)
            for (int a = 0; a <= f.header().levelCount - 1; ++a)
                for (const VectorStructure &v : f.array(a)) {
                    ASSERT_EQ(v.x, 0) << what;
                    ASSERT_EQ(v.y, 0) << what;
                    // The divided level holds 64 as well, not a quarter of it as children of a
                    // searched block would.
                    ASSERT_EQ(v.sad, 64.0) << what;
                }
    }
}

TEST_F(AnalyzeFilter, FixedReferenceFrameForDeltaZeroOrBelow) {
    const fh::Clip super = MakeSuper(core, Gray(128, 96, 4, Moving(3, 2)), 1);
    // From 0 downwards, delta names a fixed reference, frame -delta, for the whole clip. Frame 2
    // against 0 spans two steps of (3, 2), so (6, 4); frame 0 is compared with itself.
    const fh::Clip fixed0 = Analyze(super, fh::Map().set("delta", 0));
    ExpectForwardVectors(VectorFrame(fixed0.frame(2)), 6, 4, 1, "frame 2 against 0");
    ExpectForwardVectors(VectorFrame(fixed0.frame(0)), 0, 0, 1, "frame 0 against 0");
    const fh::Clip fixed3 = Analyze(super, fh::Map().set("delta", -3));
    // Frame 1 lies two steps before frame 3, so the motion is (1 - 3) * (3, 2) = (-6, -4).
    ExpectForwardVectors(VectorFrame(fixed3.frame(1)), -6, -4, 1, "frame 1 against 3");
}

// On a flat picture every candidate costs 0, so the zero candidate, which
// carries the field shift, is kept at the finest level.
TEST_F(AnalyzeFilter, FieldShiftsOfTopAndBottomFields) {
    const fh::Clip flat = Gray(64, 48, 8, [](int, int, int, int) { return 0.5f; });
    const fh::Clip super = MakeSuper(core, flat, 2);
    const fh::Clip withField =
        MakeSuper(core, MakeClip(core, ClipSpec{64, 48, 8, cfGray, 0, 0}, [](int, int, int, int) { return 0.5f; },
                                 [](int n, fh::Frame &f) {
                                     // Even frames are marked 1 and odd frames 0, the same parity
                                     // that tff = 1 gives the clip without properties.
                                     fh::api()->mapSetInt(f.props_rw(), "_Field", n % 2 == 0 ? 1 : 0, maReplace);
                                 }),
                  2);
    struct Case { const fh::Clip *clip; int delta, tff, frame, shift; };
    // Neighbouring frames have opposite parity and shift by one vector step, half a pixel at pel
    // 2; a delta of 2 joins equal parities and gives 0. In the last row the tff argument overrides
    // the _Field property, which alone would give 1.
    const Case cases[] = {
        {&super, 1, 1, 4, 1}, {&super, 1, 1, 5, -1}, {&super, 2, 1, 4, 0}, {&super, 1, 0, 4, -1},
        {&withField, 1, -1, 4, 1}, {&withField, 1, -1, 5, -1}, {&withField, 1, 0, 4, -1},
    };
    for (const Case &c : cases) {
        fh::Map args = fh::Map().set("fields", 1).set("isb", 1).set("delta", c.delta);
        // A negative value in the table means that tff is not passed at all.
        if (c.tff >= 0) args.set("tff", c.tff);
        const VectorFrame f(Analyze(*c.clip, args).frame(c.frame));
        const std::string what = "delta " + std::to_string(c.delta) + " tff " + std::to_string(c.tff) + " frame " +
                                 std::to_string(c.frame);
        for (const VectorStructure &v : f.array(f.header().levelCount - 1)) {
            ASSERT_EQ(v.x, 0) << what;
            ASSERT_EQ(v.y, c.shift) << what;
        }
    }
    // Creation succeeds here: whether _Field is present is known only once a frame is read, so the
    // error belongs to the frame request.
    const fh::Clip noTff = Analyze(super, fh::Map().set("fields", 1));
    EXPECT_EQ(noTff.frame_error(3), "frame 3 of trvf.Analyze: _Field property not found in input frame. Therefore, you must pass tff argument.");
    EXPECT_EQ(Analyze(super).frame_error(3), "") << "without fields the parity is not needed";
}

// Radii beyond the search window give the same vectors as radii that just
// cover it, and finish at once: steps wholly outside the window are skipped.
TEST_F(AnalyzeFilter, HugeSearchRadiiEqualRadiiCoveringTheWindow) {
    const fh::Clip super = MakeSuper(core, Gray(64, 48, 2, Moving(5, -3)), 2);
    const int huge = 2147483647;
    struct Case { const char *key; int search; };
    for (const Case &c : {Case{"searchparam", 3}, Case{"searchparam", 1}, Case{"searchparam", 0}, Case{"searchparam", 2},
                          Case{"pelsearch", 3}, Case{"pelsearch", 5}, Case{"pelsearch", 6}, Case{"pelsearch", 7}}) {
        // Both search types are set, so that the coarse levels run the same pattern as the finest.
        const fh::Map base = fh::Map().set("search", c.search).set("search_coarse", c.search);
        const VectorFrame wide(Analyze(super, fh::Map(base).set(c.key, huge)).frame(1));
        // With its borders of 16 the picture is 96x80 pixels, or 192x160 half-pixel steps, so a
        // radius of 400 covers the window from any start.
        const VectorFrame covering(Analyze(super, fh::Map(base).set(c.key, 400)).frame(1));
        EXPECT_EQ(wide.bytes, covering.bytes) << c.key << " search " << c.search;
    }
    // Both signs are tried and the covering radius keeps the sign, since a negative badrange need
    // not search in the same way as a positive one.
    for (int badrange : {huge, -huge}) {
        const fh::Map base = fh::Map().set("badsad", 0.0);
        EXPECT_EQ(VectorFrame(Analyze(super, fh::Map(base).set("badrange", badrange)).frame(1)).bytes,
                  VectorFrame(Analyze(super, fh::Map(base).set("badrange", badrange > 0 ? 400 : -400)).frame(1)).bytes)
            << "badrange " << badrange;
    }
}

// Without a border the field-shifted zero candidate and the window edges lie
// at the plane's edge; nothing may be read outside it (the sanitizer run
// checks the reads).
TEST_F(AnalyzeFilter, NoBorderWithFieldShift) {
    const fh::Clip clip = MakeClip(core, ClipSpec{64, 48, 4}, Moving(3, 1));
    // The last argument sets both paddings to 0, so the plane ends where the picture ends.
    const fh::Clip super = MakeSuper(core, clip, 2, 0);
    for (int search = 0; search <= 7; ++search) {
        const fh::Clip vectors =
            Analyze(super, fh::Map().set("fields", 1).set("tff", 1).set("search", search).set("badsad", 0.0));
        for (int n = 0; n < 4; ++n) {
            const VectorFrame f(vectors.frame(n));
            // The vectors themselves are not compared; a finite sad on the finest level is all
            // that is asked of the values.
            for (const VectorStructure &v : f.array(f.header().levelCount - 1)) ASSERT_TRUE(std::isfinite(v.sad));
        }
    }
}

TEST_F(AnalyzeFilter, PropertiesComeFromSuperFrameN) {
    const fh::Clip super = MakeSuper(core, Gray(64, 48, 3, Moving(1, 1)), 2);
    const fh::Clip vectors = Analyze(super);
    // A size of 0 is the host's mark for a clip without constant dimensions. The vector data is
    // one row of bytes, not a picture.
    EXPECT_EQ(vectors.info().width, 0);
    EXPECT_EQ(vectors.info().height, 0);
    EXPECT_EQ(vectors.num_frames(), 3);
    // The super clip carries this property on its first frame only, so its absence on frame 1
    // shows that frame n takes the properties of super frame n and not those of frame 0.
    EXPECT_EQ(vectors.frame(0).prop_int("Super_height"), 48);
    EXPECT_FALSE(vectors.frame(1).has_prop("Super_height"));
    EXPECT_EQ(vectors.frame(1).format().bitsPerSample, 8);
    EXPECT_EQ(vectors.frame(1).height(), 1);
}

TEST_F(AnalyzeFilter, ChromaFlagFollowsTheColourFamily) {
    const Sampler any = Moving(1, 0);
    struct Case { int family, ssw, ssh, chroma, flags; };
    // Gray never sets the flag even when chroma is asked for, RGB sets it even with chroma off,
    // and only YUV follows the argument.
    for (const Case &c : {Case{cfGray, 0, 0, 1, 0}, Case{cfRGB, 0, 0, 0, flagChroma}, Case{cfYUV, 1, 1, 1, flagChroma},
                          Case{cfYUV, 1, 1, 0, 0}, Case{cfYUV, 0, 0, 1, flagChroma}}) {
        const fh::Clip super = MakeSuper(core, MakeClip(core, ClipSpec{64, 48, 2, c.family, c.ssw, c.ssh}, any), 1);
        const VectorFrame f(Analyze(super, fh::Map().set("chroma", c.chroma).set("isb", 1)).frame(0));
        EXPECT_EQ(f.header().flags, c.flags | flagBackward) << c.family << " chroma " << c.chroma;
        EXPECT_EQ(f.header().isBackward, 1);
    }
}

TEST_F(AnalyzeFilter, CreateErrorsInTheirOrder) {
    const fh::Clip yuv = MakeClip(core, ClipSpec{64, 48, 10}, Moving(1, 1));
    const fh::Clip super = MakeSuper(core, yuv, 2);
    const fh::Clip yuv444Super = MakeSuper(core, MakeClip(core, ClipSpec{64, 48, 2, cfYUV, 0, 0}, Moving(1, 1)), 2);
    const fh::Clip lumaOnlySuper =
        core.clip("trvf", "Super", fh::Map().set("clip", yuv).set("chroma", 0));
    const fh::Clip twoLevelSuper = core.clip("trvf", "Super", fh::Map().set("clip", yuv).set("levels", 2));
    // Overwrites a real super property with a pel of 3, so the properties are found but do not
    // pass the check of their values.
    const fh::Clip badPel = core.clip("std", "SetFrameProp",
                                      fh::Map().set("clip", super).set("prop", "Super_pel").set("intval", 3));
    const fh::Clip integer = core.clip("std", "BlankClip", fh::Map().set("format", int(pfYUV420P8)).set("width", 64).set("height", 48));
    const fh::Clip widerSuper = MakeSuper(core, MakeClip(core, ClipSpec{96, 48, 2}, Moving(1, 1)), 2);
    // The mismatch argument lets Splice join clips of different sizes, which gives a clip without
    // constant dimensions.
    const fh::Clip mixedSizes = core.clip("std", "Splice", fh::Map().set("clips", std::vector<fh::Clip>{super, widerSuper}).set("mismatch", 1));
    struct Case { const fh::Clip *clip; fh::Map args; std::string message; };
    // Rows with two faults fix the order: radius first, then the plain arguments, then the clip's
    // format. The plain YUV clip with 2x2 blocks shows that the block size is judged before the
    // super properties are read. Of ten frames, delta -9 names the last and -10 none. With three
    // levels possible, a negative count is taken off the maximum: -2 leaves one level, -3 leaves
    // none and is refused.
    const Case cases[] = {
        {&super, fh::Map().set("search", 8).set("radius", 0), "Analyze: radius must be positive."},
        {&super, fh::Map().set("radius", 1025), "Analyze: radius is too large."},
        {&super, fh::Map().set("search", 8).set("blksize", 3), "Analyze: search must be between 0 and 7 (inclusive)."},
        {&integer, fh::Map().set("search", 8), "Analyze: search must be between 0 and 7 (inclusive)."},
        {&integer, fh::Map(), "Analyze: input clip must be single precision fp, with constant dimensions."},
        {&mixedSizes, fh::Map(), "Analyze: input clip must be single precision fp, with constant dimensions."},
        {&yuv, fh::Map().set("blksize", 2), "Analyze: block size 2x2 cannot be used with chroma on subsampled clips."},
        {&super, fh::Map().set("blksize", 2).set("overlap", 1), "Analyze: block size 2x2 cannot be used with chroma on subsampled clips."},
        {&super, fh::Map().set("overlap", 3), "Analyze: The requested overlap is incompatible with the super clip's subsampling."},
        {&super, fh::Map().set("overlap", 2).set("divide", 1),
         "Analyze: overlap and overlapv must be multiples of 2 or 4 when divide=True, depending on the super clip's subsampling."},
        {&super, fh::Map().set("delta", -10), "Analyze: delta points to frame past the input clip's end."},
        {&yuv, fh::Map(),
         "Analyze: required properties not found in first frame of super clip. Maybe clip didn't come from trv.Super? Was the first frame trimmed away?"},
        {&badPel, fh::Map(), "Analyze: parameters from super clip appear to be wrong."},
        {&lumaOnlySuper, fh::Map(), "Analyze: super clip does not contain needed color data."},
        // 64x48 with 8x8 blocks allows 3 levels (8x6, 4x3 and 2x1 blocks).
        {&super, fh::Map().set("levels", 4), "Analyze: invalid number of levels."},
        {&super, fh::Map().set("levels", -3), "Analyze: invalid number of levels."},
        {&twoLevelSuper, fh::Map().set("levels", 3), "Analyze: super clip has 2 levels. Analyze needs 3 levels."},
        {&twoLevelSuper, fh::Map(), "Analyze: super clip has 2 levels. Analyze needs 3 levels."},
        // Accepted near the limits.
        {&super, fh::Map().set("levels", 3), ""},
        {&super, fh::Map().set("levels", -2), ""},
        {&super, fh::Map().set("delta", -9), ""},
        {&super, fh::Map().set("overlap", 4).set("divide", 1), ""},
        {&super, fh::Map().set("blksize", 8).set("blksizev", 4), ""},
        {&yuv444Super, fh::Map().set("blksize", 2), ""},
        {&lumaOnlySuper, fh::Map().set("chroma", 0), ""},
        {&super, fh::Map().set("radius", 3), ""},
    };
    int row = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(AnalyzeError(*c.clip, c.args), c.message) << "row " << row;
        ++row;
    }
}

} // namespace
