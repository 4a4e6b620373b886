/*
 * Checks the layout of motion vector frames as plain arithmetic and byte buffers, without a host.
 * Headers are built by hand, block counts are derived from them, and the resulting grids, array
 * sizes and total word counts are compared with worked numbers. Other tests write headers, records
 * and default areas into prefilled memory, read them back and look for stray writes. The divided
 * layout, which adds one finer array of half-size blocks, is checked in both directions, from
 * source header to divided header and back.
 */
#include "vectors/vector_layout.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Block counts are computed for overlap 0, so a test that sets an overlap afterwards has counts
// that no longer follow from the picture size.
VectorClipHeader Header640x480(int levels) {
    VectorClipHeader h;
    h.blockSizeX = h.blockSizeY = 8;
    h.pel = 2;
    h.levelCount = levels;
    h.deltaFrame = 1;
    h.width = 640;
    h.height = 480;
    h.blockCountX = BlockCountFor(640, 8, 0);
    h.blockCountY = BlockCountFor(480, 8, 0);
    h.xRatioUV = h.yRatioUV = 2;
    h.hPadding = h.vPadding = 8;
    return h;
}

TEST(VectorLayout, ThreeLevelsOf640x480) {
    const VectorClipHeader h = Header640x480(3);
    EXPECT_EQ(h.blockCountX, 80);
    EXPECT_EQ(h.blockCountY, 60);
    const int expectedX[] = {80, 40, 20}, expectedY[] = {60, 30, 15};
    // Each array takes one word for its own size plus four words per block: 80 * 60 * 4 + 1 =
    // 19201 at level 0, and 20 * 15 * 4 + 1 = 1201 at level 2.
    const int64_t words[] = {19201, 4801, 1201};
    for (int level = 0; level < 3; ++level) {
        const LevelGrid g = VectorLevelGrid(h, level);
        EXPECT_EQ(g.blocksX, expectedX[level]) << "level " << level;
        EXPECT_EQ(g.blocksY, expectedY[level]) << "level " << level;
        EXPECT_EQ(LevelArrayWords(g.count()), words[level]) << "level " << level;
    }
    // The three arrays sum to 25203 words, and the area adds two leading words of its own. In
    // bytes that is 25205 * 4 plus the 256-byte header, hence 101076 below.
    EXPECT_EQ(VectorAreaWords(h), 25205);
    EXPECT_EQ(VectorAreaWordsSearched(h, 0), 25205);
    EXPECT_EQ(VectorFrameBytes(VectorAreaWords(h)), 101076);
}

TEST(VectorLayout, DividedHeaderOf640x480) {
    const VectorClipHeader h = Header640x480(3);
    // Both nonzero divide modes add the same array: 160 * 120 blocks * 4 + 1 = 76801 words on top
    // of 25205.
    for (int divide : {1, 2}) EXPECT_EQ(VectorAreaWordsSearched(h, divide), 102006);
    const VectorClipHeader d = DividedHeader(h);
    EXPECT_EQ(d.blockSizeX, 4);
    EXPECT_EQ(d.blockSizeY, 4);
    EXPECT_EQ(d.blockCountX, 160);
    EXPECT_EQ(d.blockCountY, 120);
    // The divided array counts as a new level 0, so the three searched levels become levels 1 to
    // 3.
    EXPECT_EQ(d.levelCount, 4);
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.pel, 2);
    // Seen through the divided header the reader finds the same total.
    EXPECT_EQ(VectorAreaWords(d), 102006);
    EXPECT_EQ(LevelArrayWords(VectorLevelGrid(d, 0).count()), 76801);
}

TEST(VectorLayout, UndividedHeaderInvertsTheDividedOne) {
    struct Case { int w, h, bs, ov; bool divided; };
    for (const Case &c : {Case{640, 480, 8, 0, true}, Case{160, 120, 8, 4, true}, Case{100, 70, 16, 4, true}}) {
        VectorClipHeader s;
        s.width = c.w;
        s.height = c.h;
        s.blockSizeX = s.blockSizeY = c.bs;
        s.overlapX = s.overlapY = c.ov;
        s.blockCountX = BlockCountFor(c.w, c.bs, c.ov);
        s.blockCountY = BlockCountFor(c.h, c.bs, c.ov);
        s.levelCount = 2;
        const VectorClipHeader d = DividedHeader(s);
        EXPECT_TRUE(HeaderCouldBeDivided(d)) << c.w;
        const VectorClipHeader u = UndividedHeader(d);
        // Comparing whole structs also covers the fields this test never sets, so the round trip
        // has to restore every byte of the header.
        EXPECT_EQ(std::memcmp(&u, &s, sizeof s), 0) << c.w;
        // Level 0 of a divided frame is the divided array itself and has no source level. From
        // level 1 on, level L has the grid of source level L - 1.
        for (int level = 1; level < d.levelCount; ++level) {
            EXPECT_EQ(DividedFrameLevelGrid(d, level).blocksX, VectorLevelGrid(s, level - 1).blocksX);
            EXPECT_EQ(DividedFrameLevelGrid(d, level).blocksY, VectorLevelGrid(s, level - 1).blocksY);
        }
    }
    // 160 wide, 8x8 blocks, overlap 4: the divided header's own rule gives
    // 79 blocks per row where the divided grid has 78.
    VectorClipHeader s;
    s.width = 160;
    s.height = 120;
    s.blockSizeX = s.blockSizeY = 8;
    s.overlapX = s.overlapY = 4;
    s.blockCountX = BlockCountFor(160, 8, 4);
    s.blockCountY = BlockCountFor(120, 8, 4);
    s.levelCount = 3;
    const VectorClipHeader d = DividedHeader(s);
    // The source has (160 - 4) / 4 = 39 blocks per row and dividing doubles that to 78. Counting
    // afresh with size 4 and overlap 2 gives (160 - 2) / 2 = 79.
    EXPECT_EQ(d.blockCountX, 78);
    EXPECT_EQ(BlockCountFor(160, d.blockSizeX, d.overlapX), 79);
    // The generic rule halves the covered width, 2 + 78 * 2 = 158, to 79 and gets (79 - 2) / 2 =
    // 38 blocks, while the array really stored there has the source's 39. Divided frames with
    // overlap therefore need their own grid function.
    EXPECT_NE(VectorLevelGrid(d, 1).blocksX, DividedFrameLevelGrid(d, 1).blocksX);
    // An odd count cannot come from a divided search.
    VectorClipHeader odd = d;
    odd.blockCountX = 79;
    EXPECT_FALSE(HeaderCouldBeDivided(odd));
}

TEST(VectorLayout, HeaderWordsAtTheirOffsetsAndReservedBytesZero) {
    VectorClipHeader h = Header640x480(3);
    h.isBackward = 1;
    h.flags = flagBackward | flagChroma;
    // The overlaps differ from each other so that swapped words would show. The block counts stay
    // at 80 and 60, since only the storage of the fields is tested here.
    h.overlapX = 2;
    h.overlapY = 4;
    // The nonzero fill makes any byte the writer leaves untouched visible, which the check of
    // bytes 80 to 255 relies on.
    std::vector<uint8_t> frame(kVectorHeaderSize, 0xAB);
    WriteVectorHeader(frame.data(), h);
    const int32_t expected[20] = {256, 0x564D, 5, 8, 8, 2, 3, 1, 1, 10, 640, 480, 2, 4, 80, 60, 2, 2, 8, 8};
    for (int w = 0; w < 20; ++w) EXPECT_EQ(LoadVectorWord(frame.data() + 4 * w), expected[w]) << "word " << w;
    // Word 1 is 0x564D stored low byte first, so the bytes in memory read M, then V.
    EXPECT_EQ(frame[4], 'M');
    EXPECT_EQ(frame[5], 'V');
    for (int b = 80; b < kVectorHeaderSize; ++b) ASSERT_EQ(frame[b], 0) << "byte " << b;
    const VectorClipHeader back = ReadVectorHeader(frame.data());
    EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
}

TEST(VectorLayout, RecordsAtFourByteAlignment) {
    // A record at an offset that is 4 mod 8: the double is not 8-aligned.
    alignas(8) uint8_t buf[4 + kVectorRecordBytes + 4] = {};
    const VectorStructure v{-7, 123456, 1234.5625};
    StoreVectorRecord(buf + 4, v);
    const VectorStructure back = LoadVectorRecord(buf + 4);
    EXPECT_EQ(back.x, -7);
    EXPECT_EQ(back.y, 123456);
    EXPECT_EQ(back.sad, 1234.5625);
    // The words on either side of the 16-byte record were zero and must stay so, which catches a
    // store that runs over at either end.
    EXPECT_EQ(LoadVectorWord(buf), 0);
    EXPECT_EQ(LoadVectorWord(buf + 20), 0);
}

TEST(VectorLayout, DefaultAreaCoarsestFirstWithDividedArray) {
    VectorClipHeader h;
    h.blockSizeX = 16;
    h.blockSizeY = 8;
    h.levelCount = 2;
    h.width = 64;
    h.height = 32;
    h.blockCountX = BlockCountFor(64, 16, 0);   // 4
    h.blockCountY = BlockCountFor(32, 8, 0);    // 4
    for (int divide : {0, 1}) {
        const int64_t T = VectorAreaWordsSearched(h, divide);
        // With divide off this is 2 + 17 + 65 = 84 words. The divided array holds 64 blocks and
        // adds 257, giving 341.
        EXPECT_EQ(T, 2 + (4 * 4 + 1) + (4 * 16 + 1) + (divide ? 16 * 16 + 1 : 0));
        // Four spare bytes follow the area, and the 0xEE fill lets the last check see a write past
        // word T.
        std::vector<uint8_t> area(size_t(T) * 4 + 4, 0xEE);
        WriteDefaultVectorArea(area.data(), h, divide);
        EXPECT_EQ(LoadVectorWord(area.data()), T);
        EXPECT_EQ(LoadVectorWord(area.data() + 4), 0);
        int64_t word = 2;
        // Storage order is coarsest level first, then the finest, with the divided array at the
        // end.
        const int64_t blocksPerArray[] = {4, 16, 64};
        for (int a = 0; a < (divide ? 3 : 2); ++a) {
            const int64_t B = blocksPerArray[a];
            // Each array opens with its own length in words, that word included, so adding it to
            // the position leads to the next array.
            ASSERT_EQ(LoadVectorWord(area.data() + 4 * word), 4 * B + 1) << "array " << a;
            for (int64_t b = 0; b < B; ++b) {
                const VectorStructure v = LoadVectorRecord(area.data() + 4 * (word + 1 + 4 * b));
                ASSERT_EQ(v.x, 0);
                ASSERT_EQ(v.y, 0);
                ASSERT_EQ(v.sad, 128.0);
            }
            word += 4 * B + 1;
        }
        EXPECT_EQ(word, T);
        EXPECT_EQ(area[size_t(T) * 4], 0xEE) << "wrote past the area";
    }
}

TEST(VectorLayout, MultiVectorOrderForRadiusTwo) {
    // Backward vectors come first with the farthest delta leading, then forward ones with the
    // nearest leading. Index and offset are checked as inverses of each other.
    const MultiVectorEntry expected[] = {{true, 2}, {true, 1}, {false, 1}, {false, 2}};
    for (int j = 0; j < 4; ++j) {
        const MultiVectorEntry e = MultiVectorEntryAt(2, j);
        EXPECT_EQ(e.isBackward, expected[j].isBackward) << j;
        EXPECT_EQ(e.delta, expected[j].delta) << j;
        EXPECT_EQ(MultiVectorOffset(2, e.isBackward, e.delta), j);
    }
}

TEST(VectorLayout, ReferenceFrameRule) {
    struct Case { int64_t n; int32_t delta; bool backward; int64_t ref; };
    // A positive delta is relative: added to n when backward, subtracted when forward, with no
    // clamping at frame 0. Zero or a negative delta names the absolute frame -delta whatever the
    // direction, so {7, -4} gives 4. The last case exceeds 32 bits and needs a 64-bit sum.
    const Case cases[] = {
        {5, 1, true, 6}, {5, 1, false, 4}, {0, 3, false, -3}, {9, 1, true, 10},
        {7, 0, false, 0}, {7, -4, true, 4}, {2147483647, 2147483647, true, 4294967294},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VectorReferenceFrame(c.n, c.delta, c.backward), c.ref) << c.n << " " << c.delta;
}

TEST(VectorLayout, GridWithOverlap) {
    VectorClipHeader h;
    h.blockSizeX = 16;
    h.blockSizeY = 8;
    h.overlapX = 4;
    h.overlapY = 2;
    h.width = 100;
    h.height = 50;
    h.blockCountX = BlockCountFor(100, 16, 4);   // (100-4)/12 = 8
    h.blockCountY = BlockCountFor(50, 8, 2);     // (50-2)/6 = 8
    h.levelCount = 2;
    EXPECT_EQ(VectorCoveredWidth(h), 4 + 8 * 12);
    EXPECT_EQ(VectorCoveredHeight(h), 2 + 8 * 6);
    const LevelGrid g1 = VectorLevelGrid(h, 1);
    // The covered width 100 is halved before counting, and the block size and overlap stay the
    // same, so the result is 46 / 12 = 3 blocks rather than half of 8.
    EXPECT_EQ(g1.blocksX, (50 - 4) / 12);
    EXPECT_EQ(g1.blocksY, (25 - 2) / 6);
}

} // namespace
