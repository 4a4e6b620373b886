/*
 * Checks how motion vector frames are described, validated and read, using frames built by the
 * writers' own layout code. An MVClipDicks is made from the first frame and fixes the geometry,
 * array layout and scene change thresholds; a FakeGroupOfPlanes made from it then parses frames
 * with Update and has to refuse those that deviate. Most tests lay out a good frame, alter one
 * thing and compare the exception text, with an empty string standing for success. The rest follow
 * records into blocks, work through the threshold arithmetic and compare the descriptions of two
 * clips.
 */
#include "vector_frame_builder.hpp"

#include "plugin/mv_exception.h"
#include "vectors/fake_group_of_planes.hpp"
#include "vectors/mv_clip_dicks.hpp"
#include "vectors/mv_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Both texts come from parsing a frame. A bad first frame is refused earlier, when the description
// is made, with the shorter "Invalid motion vector clip."
const char *kInvalidFrame = "Travex: invalid motion vector clip. Who knows where this error came from exactly?";
const char *kIncompatible =
    "Travex: incompatible version of motion vector clip. Who knows where this error came from exactly?";

// Returns an empty string when f throws nothing. Exceptions of other types are not caught here, so
// they fail the running test instead of passing as a message.
std::string MessageOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const MVException &e) {
        return e.what();
    }
    return "";
}

// Parsing exactly the given bytes (a copy, so that the sanitizer sees any
// read past them).
std::string ParseError(const MVClipDicks &d, const std::vector<uint8_t> &bytes) {
    return MessageOf([&] {
        // A vector shortened with resize keeps its old capacity, so a read past the new end would
        // still land in allocated memory. The fresh copy is allocated for the shortened size,
        // which makes such a read detectable.
        std::vector<uint8_t> copy(bytes);
        FakeGroupOfPlanes g(d);
        g.Update(copy.empty() ? nullptr : copy.data(), int64_t(copy.size()));
    });
}

// The header of a search of width x height with square blocks.
VectorClipHeader SearchedHeader(int width, int height, int blockSize, int overlap, int levels) {
    // Fields not named here keep the defaults of VectorFrameSpec: pel 1, delta 1, forward
    // direction, no chroma.
    return HeaderOf(
        VectorFrameSpec{.width = width, .height = height, .blockSize = blockSize, .overlap = overlap, .levels = levels});
}

// Frames as the writers lay them out, searched and divided, with and without
// overlap.  The last one's header also fits a search of 8x8 blocks with
// overlap 2, whose coarser arrays would differ.
struct WrittenFrame {
    const char *name;
    VectorClipHeader searched;
    // Zero stores the searched grid as it is; 1 or 2 stores a divided one, where each finest block
    // has been split and one level is added on top of the searched ones.
    int divide;
};
const WrittenFrame kWrittenFrames[] = {
    {"searched, 3 levels", SearchedHeader(64, 48, 8, 0, 3), 0},
    {"searched with overlap", SearchedHeader(64, 48, 8, 2, 2), 0},
    {"divided", SearchedHeader(64, 48, 8, 0, 2), 1},
    {"divided with overlap", SearchedHeader(160, 96, 8, 4, 3), 2},
    {"divided, header fits a search too", SearchedHeader(160, 100, 16, 4, 2), 1},
};

TEST(VectorReader, CorruptedFramesAreRefusedWithoutReadingPastTheEnd) {
    for (const WrittenFrame &written : kWrittenFrames) {
        const std::vector<uint8_t> good = LayOutVectorFrame(written.searched, written.divide, {}, 1);
        // The description comes from the undamaged frame, so each case below tests parsing alone
        // and not creation.
        const MVClipDicks d(good.data(), int64_t(good.size()), 400, 130);
        const auto word = [](std::vector<uint8_t> &f, int64_t offset, int32_t v) {
            StoreVectorWord(f.data() + offset, v);
        };
        // Reads from the good frame, not from the one being altered. Cases can therefore change
        // several words in any order and still use the original values.
        const auto at = [&](int64_t offset) { return LoadVectorWord(good.data() + offset); };
        const int64_t area = kVectorHeaderSize;
        const auto truncate = [](int64_t keep) { return [keep](std::vector<uint8_t> &f) { f.resize(size_t(keep)); }; };
        const std::vector<int64_t> sizes = SizeWordOffsets(good);
        // The offsets run from coarsest to finest, one per level. The check also protects the
        // access to the second last entry below, which needs at least two levels.
        ASSERT_EQ(int(sizes.size()), d.levelCount) << written.name;
        const int64_t coarsestSize = sizes.front(), finestSize = sizes.back();
        const int64_t nextSize = sizes[sizes.size() - 2];

        // The cases address words by byte offset. In the header, 0 is the header size, 4 the
        // magic, 8 the version, 12 a block size, 24 the level count, 32 the direction and 56 a
        // block count. The area after it starts with its total in words, then the validity word,
        // then the arrays, each led by its own size word.
        const struct {
            const char *name;
            // Two altered headers must still read. A direction of 0x100 has a zero low byte and so
            // still counts as forward, and a header size of 259 is rounded down to 256. Validity 0
            // is no damage either: such a frame parses but is not usable.
            std::function<void(std::vector<uint8_t> &)> apply;
            const char *message;  // "" when the frame still reads
        } cases[] = {
            {"untouched", [](auto &) {}, ""},
            {"wrong magic", [&](auto &f) { word(f, 4, 0x564E); }, kInvalidFrame},
            {"wrong version", [&](auto &f) { word(f, 8, 4); }, kIncompatible},
            {"empty", truncate(0), kInvalidFrame},
            {"inside the magic", truncate(6), kInvalidFrame},
            {"inside the header words", truncate(60), kInvalidFrame},
            {"inside the reserved header bytes", truncate(200), kInvalidFrame},
            {"before the total word", truncate(area + 2), kInvalidFrame},
            {"before the validity word", truncate(area + 6), kInvalidFrame},
            {"inside the first size word", truncate(coarsestSize + 2), kInvalidFrame},
            {"inside the coarsest records", truncate(coarsestSize + 20), kInvalidFrame},
            {"inside the finest size word", truncate(finestSize + 1), kInvalidFrame},
            {"one byte short", truncate(int64_t(good.size()) - 1), kInvalidFrame},
            {"a different block size", [&](auto &f) { word(f, 12, 16); }, kInvalidFrame},
            {"a different level count", [&](auto &f) { word(f, 24, at(24) - 1); }, kInvalidFrame},
            {"a different block count", [&](auto &f) { word(f, 56, at(56) - 2); }, kInvalidFrame},
            {"a different direction", [&](auto &f) { word(f, 32, 1); }, kInvalidFrame},
            {"direction with upper bytes set", [&](auto &f) { word(f, 32, 0x100); }, ""},
            {"header size too small", [&](auto &f) { word(f, 0, 40); }, kInvalidFrame},
            {"header size beyond the frame", [&](auto &f) { word(f, 0, 1 << 30); }, kInvalidFrame},
            {"header size negative", [&](auto &f) { word(f, 0, -256); }, kInvalidFrame},
            {"header size rounded down to 256", [&](auto &f) { word(f, 0, 259); }, ""},
            {"total larger than the frame", [&](auto &f) { word(f, area, 1 << 28); }, kInvalidFrame},
            {"total negative", [&](auto &f) { word(f, area, -5); }, kInvalidFrame},
            {"total smaller than the arrays", [&](auto &f) { word(f, area, at(area) - 4); }, kInvalidFrame},
            {"total one word larger, frame grown to match", [&](auto &f) {
                 // The enlarged total agrees with the enlarged frame, so a bounds check alone
                 // would accept it. The refusal has to come from the word left over after the last
                 // array.
                 f.resize(f.size() + 4);
                 word(f, area, at(area) + 1); }, kInvalidFrame},
            {"size word too small", [&](auto &f) { word(f, coarsestSize, 5); }, kInvalidFrame},
            {"size word past the area", [&](auto &f) { word(f, coarsestSize, 1 << 24); }, kInvalidFrame},
            {"size word negative", [&](auto &f) { word(f, finestSize, -1); }, kInvalidFrame},
            {"finest size word short by one", [&](auto &f) { word(f, finestSize, at(finestSize) - 1); }, kInvalidFrame},
            {"the two finest arrays' sizes swapped", [&](auto &f) {
                 // Swapping keeps the sum, so a walk by size words would still end exactly at the
                 // total. Comparing each size with the one expected for its level is what catches
                 // this.
                 word(f, nextSize, at(finestSize));
                 word(f, finestSize, at(nextSize)); }, kInvalidFrame},
            {"size word lying long, total and frame grown to match", [&](auto &f) {
                 // one spare word after the coarsest array
                 f.insert(f.begin() + (coarsestSize + 4 * at(coarsestSize)), 4, 0);
                 // The size word counts itself, so the array ends 4 * size bytes after the word's
                 // own offset, where the spare word was inserted. Frame, total and size word now
                 // agree with each other, but not with the level's block count.
                 word(f, coarsestSize, at(coarsestSize) + 1);
                 word(f, area, at(area) + 1); }, kInvalidFrame},
            {"validity 0", [&](auto &f) { word(f, area + 4, 0); }, ""},
        };
        for (const auto &c : cases) {
            std::vector<uint8_t> f = good;
            c.apply(f);
            EXPECT_EQ(ParseError(d, f), c.message) << written.name << ": " << c.name;
        }
    }
}

// Every written frame reads back under the description of its own first
// frame, with its records in the finest level and every array of the grid
// it was written with.
TEST(VectorReader, WrittenFramesReadBackWithTheirOwnLayout) {
    for (const WrittenFrame &written : kWrittenFrames) {
        // Block counts and level count must come from the stored header, because dividing changes
        // both.
        const VectorClipHeader stored = written.divide ? DividedHeader(written.searched) : written.searched;
        std::vector<VectorStructure> finest;
        // Each record differs from the others, so a shifted or swapped block shows. The SADs are
        // multiples of 0.25 and survive storage exactly, which permits comparison with EXPECT_EQ.
        for (int k = 0; k < stored.blockCountX * stored.blockCountY; k++) finest.push_back({k, 1 - k, 0.25 * k});
        const auto f = LayOutVectorFrame(written.searched, written.divide, finest, 1);
        const MVClipDicks d(f.data(), int64_t(f.size()), 400, 130);
        EXPECT_EQ(d.blockCountX, stored.blockCountX) << written.name;
        EXPECT_EQ(d.levelCount, stored.levelCount) << written.name;
        FakeGroupOfPlanes g(d);
        ASSERT_EQ(ParseError(d, f), "") << written.name;
        g.Update(f.data(), int64_t(f.size()));
        const std::vector<int64_t> sizes = SizeWordOffsets(f);
        for (int level = 0; level < g.levelCount(); level++) {
            const LevelVectors &l = g.level(level);
            // Levels count from the finest, the offsets from the coarsest. With three levels,
            // level 0 is therefore checked against entry 2 and level 2 against entry 0.
            EXPECT_EQ(LevelArrayWords(l.blockCount), LoadVectorWord(f.data() + sizes[sizes.size() - 1 - size_t(level)]))
                << written.name << " level " << level;
            EXPECT_EQ(l.blockCount, l.blocksX * l.blocksY) << written.name;
            // The blocks advance by their width less the overlap, and the overlap is added once
            // for the last one. Eight blocks of width 8 without overlap cover 64 pixels.
            EXPECT_EQ(l.coveredWidth, l.overlapX + l.blocksX * (l.blockWidth - l.overlapX)) << written.name;
        }
        // Coarser levels of a divided frame keep the searched grid, one level down.
        if (written.divide) {
            // Dividing puts a new finest level below the searched ones, so stored level 1 has the
            // grid of searched level 0.
            for (int level = 1; level < g.levelCount(); level++)
                EXPECT_EQ(g.level(level).blocksX, VectorLevelGrid(written.searched, level - 1).blocksX)
                    << written.name << " level " << level;
        }
        const LevelVectors &l0 = g.level(0);
        ASSERT_EQ(l0.blockCount, int(finest.size())) << written.name;
        // Probes the first block, the second block of the second row and the last block. A wrong
        // row length would show at the middle one.
        for (int k : {0, l0.blocksX + 1, l0.blockCount - 1}) {
            EXPECT_EQ(g.block(0, k).vector.x, k) << written.name;
            EXPECT_EQ(g.block(0, k).vector.y, 1 - k) << written.name;
            EXPECT_EQ(g.block(0, k).vector.sad, 0.25 * k) << written.name;
        }
    }
}

// A header that fits a divided search and a plain one with different coarser
// arrays is read by the layout of frame 0; a frame laid out the other way is
// refused, at creation when it is frame 0 and matches neither.
TEST(VectorReader, LayoutsOfTheTwoReadingsAreToldApart) {
    const VectorClipHeader searched16 = SearchedHeader(160, 100, 16, 4, 2);
    const VectorClipHeader searched8 = SearchedHeader(160, 100, 8, 2, 3);
    const VectorClipHeader divided16 = DividedHeader(searched16);
    // Dividing halves block size and overlap and adds a level: 16, 4 and 2 levels become 8, 2 and
    // 3. Here the block counts agree as well, so the two headers match byte for byte and only the
    // arrays behind them can tell the layouts apart.
    ASSERT_EQ(std::memcmp(&searched8, &divided16, sizeof searched8), 0);
    const auto dividedFrame = LayOutVectorFrame(searched16, 1, {}, 1);
    const auto searchedFrame = LayOutVectorFrame(searched8, 0, {}, 1);
    ASSERT_NE(dividedFrame.size(), searchedFrame.size());
    auto neither = dividedFrame;
    const int64_t level1 = SizeWordOffsets(neither)[1];
    // Shortens the size word of the middle one of three arrays and leaves the header valid. The
    // frame then matches neither the divided nor the searched layout.
    StoreVectorWord(neither.data() + level1, LoadVectorWord(neither.data() + level1) - 4);
    // Divided with overlap: the header's block counts miss the grid rule, so
    // only the divided reading is possible.
    const VectorClipHeader overlapped = SearchedHeader(160, 96, 8, 4, 3);
    const auto overlappedFrame = LayOutVectorFrame(overlapped, 1, {}, 1);
    // Lays the coarser arrays out as if the divided header had come from a search. Its header
    // still allows just the divided reading, so as frame 0 it passes creation, and the mismatch
    // appears when it is parsed.
    const auto overlappedByTheRule = LayOutVectorFrame(DividedHeader(overlapped), 0, {}, 1);

    const struct {
        const char *name;
        // `first` plays frame 0 and decides the layout; `parsed` is a later frame read under that
        // decision. Both are references to the vectors above, which outlive the table.
        const std::vector<uint8_t> &first, &parsed;
        bool divided;
        std::string creation, parse;
    } cases[] = {
        {"divided frames", dividedFrame, dividedFrame, true, "", ""},
        {"searched frames", searchedFrame, searchedFrame, false, "", ""},
        {"a searched frame among divided ones", dividedFrame, searchedFrame, true, "", kInvalidFrame},
        {"a divided frame among searched ones", searchedFrame, dividedFrame, false, "", kInvalidFrame},
        {"frame 0 fits neither", neither, dividedFrame, false, "Invalid motion vector clip.", ""},
        {"divided with overlap", overlappedFrame, overlappedFrame, true, "", ""},
        {"coarser arrays by the divided header's own rule", overlappedFrame, overlappedByTheRule, true, "",
         kInvalidFrame},
        {"such a frame as frame 0", overlappedByTheRule, overlappedByTheRule, true, "", kInvalidFrame},
    };
    for (const auto &c : cases) {
        const std::string creation =
            MessageOf([&] { MVClipDicks(c.first.data(), int64_t(c.first.size()), 400, 130); });
        EXPECT_EQ(creation, c.creation) << c.name;
        // Without a description there is nothing to parse with, so the parse entry of a refused
        // row is not looked at.
        if (!creation.empty()) continue;
        const MVClipDicks d(c.first.data(), int64_t(c.first.size()), 400, 130);
        EXPECT_EQ(d.divided(), c.divided) << c.name;
        EXPECT_EQ(ParseError(d, c.parsed), c.parse) << c.name;
    }
}

TEST(VectorReader, RecordsLandInRasterOrderAndValidityIsKept) {
    VectorFrameSpec spec;
    // Pel 2 makes the finest level differ from the coarser one, which works in whole pixels; the
    // two pel checks below rely on it.
    spec.pel = 2;
    const VectorClipHeader h = HeaderOf(spec);
    std::vector<VectorStructure> finest;
    for (int k = 0; k < h.blockCountX * h.blockCountY; k++) finest.push_back({k, -k, 0.5 * k});
    const auto frame = BuildVectorFrame(h, finest);
    const MVClipDicks d(frame.data(), int64_t(frame.size()), 400, 130);
    FakeGroupOfPlanes g(d);
    // Before the first parse every vector is (0, 0) with SAD -1.
    EXPECT_EQ(g.block(0, 3).vector.sad, -1.0);
    EXPECT_EQ(g.block(1, 0).vector.x, 0);
    g.Update(frame.data(), int64_t(frame.size()));
    EXPECT_TRUE(g.isUsable());
    ASSERT_EQ(g.level(0).blocksX, 8);
    ASSERT_EQ(g.level(1).blocksX, 4);
    EXPECT_EQ(g.level(0).pel, 2);
    EXPECT_EQ(g.level(1).pel, 1);
    EXPECT_EQ(g.level(1).scale, 2);
    // Blocks are numbered row by row. With 8 per row, index 19 is column 3 of row 2, so its corner
    // is at 3 * 8 = 24 and 2 * 8 = 16. Its record is (19, -19) with SAD 0.5 * 19 = 9.5.
    const BlockVector &b = g.block(0, 8 * 2 + 3);
    EXPECT_EQ(b.x, 24);
    EXPECT_EQ(b.y, 16);
    EXPECT_EQ(b.vector.x, 19);
    EXPECT_EQ(b.vector.y, -19);
    EXPECT_EQ(b.vector.sad, 9.5);
    EXPECT_EQ(g.block(1, 5).vector.sad, 64.0);  // default content of the coarse level

    // Parsing into the same object again must replace the earlier validity. The frame is well
    // formed, so Update accepts it and only isUsable changes.
    auto invalid = BuildVectorFrame(h, finest, 0);
    g.Update(invalid.data(), int64_t(invalid.size()));
    EXPECT_FALSE(g.isUsable());
}

struct DescriptionProblem {
    const char *name;
    std::function<void(VectorClipHeader &)> apply;
};

// Each case spoils one field of a good 64 x 48 header with 8 x 8 blocks and two levels. Five
// levels fail although the number itself is in range, because repeatedly halving an 8 x 6 grid
// runs out of blocks.
TEST(VectorReader, DescriptionRefusesHeadersConsumersCannotUse) {
    const DescriptionProblem cases[] = {
        {"block size 0", [](VectorClipHeader &h) { h.blockSizeX = 0; }},
        {"block size 512", [](VectorClipHeader &h) { h.blockSizeY = 512; }},
        {"block size without a kernel", [](VectorClipHeader &h) { h.blockSizeX = 12; }},
        {"overlap equal to the block", [](VectorClipHeader &h) { h.overlapX = 8; }},
        {"negative overlap", [](VectorClipHeader &h) { h.overlapY = -2; }},
        {"pel 3", [](VectorClipHeader &h) { h.pel = 3; }},
        {"ratio 0", [](VectorClipHeader &h) { h.xRatioUV = 0; }},
        {"ratio 3", [](VectorClipHeader &h) { h.yRatioUV = 3; }},
        {"width 0", [](VectorClipHeader &h) { h.width = 0; }},
        {"block count disagrees", [](VectorClipHeader &h) { h.blockCountX = 7; }},
        {"levels 0", [](VectorClipHeader &h) { h.levelCount = 0; }},
        {"levels 33", [](VectorClipHeader &h) { h.levelCount = 33; }},
        {"a level without blocks", [](VectorClipHeader &h) { h.levelCount = 5; }},
    };
    for (const auto &c : cases) {
        VectorClipHeader h = HeaderOf({});
        c.apply(h);
        std::vector<uint8_t> f(kVectorHeaderSize + 8);
        WriteVectorHeader(f.data(), h);
        EXPECT_EQ(MessageOf([&] { MVClipDicks(f.data(), int64_t(f.size()), 400, 130); }),
                  "Invalid motion vector clip.")
            << c.name;
    }
    std::vector<uint8_t> shortFrame(79);
    WriteVectorHeader(std::vector<uint8_t>(256).data(), HeaderOf({}));
    EXPECT_EQ(MessageOf([&] { MVClipDicks(shortFrame.data(), 79, 400, 130); }), "Invalid motion vector clip.");
}

TEST(VectorReader, Thscd1Bound) {
    const auto f = BuildVectorFrame(HeaderOf({}), {});
    const std::string bound = "thscd1 can be at most 16320.000000.";
    // The bound itself is allowed and anything above it is refused. NaN compares false with every
    // number, so the check has to ask whether the value is within the bound; asking whether it is
    // above would let NaN through.
    const struct {
        double thscd1;
        std::string message;
    } cases[] = {{16320, ""}, {16320.5, bound}, {20000, bound}, {std::nan(""), bound}, {0, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(MessageOf([&] { MVClipDicks(f.data(), int64_t(f.size()), c.thscd1, 130); }), c.message)
            << c.thscd1;
    // The magic is checked before the bound.
    auto bad = f;
    // Spoils the magic while thscd1 is also too large, so the message tells which check ran first.
    StoreVectorWord(bad.data() + 4, 1);
    EXPECT_EQ(MessageOf([&] { MVClipDicks(bad.data(), int64_t(bad.size()), 20000, 130); }),
              "Invalid motion vector clip.");
}

struct SceneCase {
    const char *name;
    int width, height, blockSize;
    bool chroma;
    // Expected thresholds after scaling, for the inputs 400 and 130 that the test passes to each
    // description.
    double thSCD1, thSCD2;
};

TEST(SceneChange, ThresholdsScaleWithBlocksAndChroma) {
    // thSCD1 is given for an 8 x 8 luma block and grows with the samples per block: 16 x 16 has
    // four times as many, so 1600, and 4:2:0 chroma adds half again, so 600. thSCD2 turns 256ths
    // into a number of blocks: 80 * 60 * 130 / 256 = 2437.5.
    const SceneCase cases[] = {
        {"8x8 luma, 80x60 blocks", 640, 480, 8, false, 400, 2437.5},
        {"8x8 with chroma 4:2:0", 640, 480, 8, true, 600, 2437.5},
        {"16x16", 640, 480, 16, false, 1600, 1200 * 130 / 256.0},
    };
    for (const auto &c : cases) {
        VectorFrameSpec s;
        s.width = c.width;
        s.height = c.height;
        s.blockSize = c.blockSize;
        s.chroma = c.chroma;
        const auto f = BuildVectorFrame(HeaderOf(s), {});
        const MVClipDicks d(f.data(), int64_t(f.size()), 400, 130);
        EXPECT_EQ(d.thSCD1, c.thSCD1) << c.name;
        EXPECT_EQ(d.thSCD2, c.thSCD2) << c.name;
    }
}

TEST(SceneChange, CountsFinestBlocksStrictlyAboveTheThreshold) {
    VectorFrameSpec s;
    s.width = 640;
    s.height = 480;
    const VectorClipHeader h = HeaderOf(s);
    const auto probe = BuildVectorFrame(h, {});
    // One description serves all cases, since they share a header and differ only in records and
    // validity.
    const MVClipDicks d(probe.data(), int64_t(probe.size()), 400, 130);
    const struct {
        const char *name;
        int above;       // blocks with SAD 401
        int atThreshold; // blocks with SAD exactly 400
        int validity;
        bool scene;
    } cases[] = {
        {"2437 above", 2437, 0, 1, false},
        {"2438 above", 2438, 0, 1, true},
        {"equal SADs are not counted", 2437, 2000, 1, false},
        {"validity 0 with every SAD 0", 0, 0, 0, true},
    };
    for (const auto &c : cases) {
        std::vector<VectorStructure> finest(4800, VectorStructure{0, 0, 0.0});
        for (int k = 0; k < c.above; k++) finest[k].sad = 401;
        // Filled from the far end so that the two groups stay apart: 2437 + 2000 is less than
        // 4800.
        for (int k = 0; k < c.atThreshold; k++) finest[4799 - k].sad = 400;
        const auto f = BuildVectorFrame(h, finest, c.validity);
        FakeGroupOfPlanes g(d);
        g.Update(f.data(), int64_t(f.size()));
        EXPECT_EQ(g.isSceneChange(d.thSCD1, d.thSCD2), c.scene) << c.name;
    }
}

TEST(MVFilterTest, CheckSimilarityReportsTheFirstDifference) {
    const VectorClipHeader base = HeaderOf({});
    const auto bf = BuildVectorFrame(base, {});
    // Both thresholds are 0 here and for the other clip, as the comparison concerns geometry
    // alone.
    const MVFilter filter(MVClipDicks(bf.data(), int64_t(bf.size()), 0, 0), "Degrain");
    // The checks run in a fixed order and stop at the first difference, so a clip that differs in
    // pel and overlap is reported for its pel. Delta and direction may differ, because a filter
    // combines vectors to several neighbouring frames.
    const struct {
        const char *name;
        std::function<void(VectorFrameSpec &)> apply;
        std::string message;
    } cases[] = {
        {"same", [](VectorFrameSpec &) {}, ""},
        {"other delta and direction", [](VectorFrameSpec &s) { s.delta = 3; s.backward = true; }, ""},
        {"width", [](VectorFrameSpec &s) { s.width = 72; }, "mvmulti's width is incorrect."},
        {"height", [](VectorFrameSpec &s) { s.height = 40; }, "mvmulti's height is incorrect."},
        {"block size", [](VectorFrameSpec &s) { s.blockSize = 16; }, "mvmulti's block size is incorrect."},
        {"pel and overlap", [](VectorFrameSpec &s) { s.pel = 2; s.overlap = 4; },
         "mvmulti's pel precision is incorrect."},
        {"overlap", [](VectorFrameSpec &s) { s.overlap = 2; }, "mvmulti's overlap size is incorrect."},
        {"horizontal ratio", [](VectorFrameSpec &s) { s.xRatio = 1; }, "mvmulti's horizontal subsampling is incorrect."},
        {"vertical ratio", [](VectorFrameSpec &s) { s.yRatio = 1; }, "mvmulti's vertical subsampling is incorrect."},
    };
    for (const auto &c : cases) {
        VectorFrameSpec s;
        c.apply(s);
        const auto f = BuildVectorFrame(HeaderOf(s), {});
        const MVClipDicks other(f.data(), int64_t(f.size()), 0, 0);
        // The second argument is the name the message begins with, so the user can tell which clip
        // is at fault.
        EXPECT_EQ(MessageOf([&] { filter.CheckSimilarity(other, "mvmulti"); }), c.message) << c.name;
    }
}

} // namespace
