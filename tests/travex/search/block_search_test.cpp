// The block search on synthetic pyramids: known shifts must be found.
#include "search/dct_fftw.hpp"
#include "search/group_of_planes.hpp"
#include "synthetic_pyramid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Padding in samples on every side. The shifts in kDirections reach at most 20, so every true
// match there lies inside the padded picture.
constexpr int kPad = 32;

// Measured in whole pixels and possibly fractional; the vectors found are in steps of 1/pel, so
// comparisons multiply by pel.
struct Shift {
    double x, y;
};

// Exact settings: no motion cost and no penalties, so a perfect match
// always wins.
FrameSearchSettings ExactSettings(int search, int pel) {
    FrameSearchSettings s;
    // Search types are single bits, so the tests' numbers 0 to 7 become 1 to 128.
    s.searchType = 1 << search;
    s.coarseSearchType = FullSquare;
    s.searchParam = 2;
    s.pelSearch = pel;
    s.global = true;
    return s;
}

struct SearchResult {
    // The raw output of all levels, as 32-bit words stored in bytes; finest holds only the vectors
    // of level 0.
    std::vector<uint8_t> area;
    std::vector<VectorStructure> finest;
    int blocksX = 0, blocksY = 0;
};

SearchResult SearchPyramids(const SyntheticPyramid &cur, const SyntheticPyramid &ref, int w, int h, int bw, int bh,
                            int pel, int levels, const FrameSearchSettings &s, int dct = 0, int divide = 0) {
    SearchResult r;
    // Whole blocks only: the division drops a partial block at the right or bottom edge.
    r.blocksX = w / bw;
    r.blocksY = h / bh;
    VectorClipHeader searched;
    searched.blockSizeX = bw;
    searched.blockSizeY = bh;
    searched.pel = pel;
    searched.levelCount = levels;
    searched.blockCountX = r.blocksX;
    searched.blockCountY = r.blocksY;
    GroupOfPlanes gop(searched, divide);
    // The area size is counted in 4-byte words. Filling it with a nonzero pattern means that a
    // word the search failed to write cannot pass for a zero vector.
    r.area.assign(size_t(gop.VectorAreaWords()) * 4, 0xCD);
    // With dct 0 no transform is created and the search receives a null pointer. Otherwise the
    // object lives until the function returns, well past the search that uses it.
    std::unique_ptr<DCTFFTW> dctObject;
    if (dct) dctObject = std::make_unique<DCTFFTW>(bw, bh, dct);
    gop.SearchMVs(cur.levels(), ref.levels(), s, 0, dctObject.get(), r.area.data());
    // Stored in the result's own vector, since gop is destroyed on return.
    r.finest = gop.level(0).vectors();
    return r;
}

SearchResult Search(int w, int h, int bw, int bh, int pel, int levels, Shift shift, const FrameSearchSettings &s,
                    const Texture &tex = Texture{}, int dct = 0, int divide = 0) {
    // Both pyramids are drawn from the same texture and only the reference is shifted, so the
    // expected vector is the shift itself times pel.
    const SyntheticPyramid cur(tex, w, h, kPad, kPad, pel, levels, 0, 0);
    const SyntheticPyramid ref(tex, w, h, kPad, kPad, pel, levels, shift.x, shift.y);
    return SearchPyramids(cur, ref, w, h, bw, bh, pel, levels, s, dct, divide);
}

// All levels the grid allows, as Analyze's levels = 0 gives.
int MaxLevels(int w, int h, int bw, int bh) {
    // For 128x96 with 8x8 blocks the grids are 16x12, 8x6, 4x3 and 2x1; the next would have no
    // rows, so the answer is 4.
    int k = 0;
    while ((w >> k) / bw > 0 && (h >> k) / bh > 0) ++k;
    return k;
}

// Blocks whose true match lies inside the padded reference.
bool MatchInside(int bx, int by, int bw, int bh, int w, int h, Shift s) {
    // The shifted block must fit completely in the picture plus kPad on each side; touching the
    // edge is allowed.
    const double x = bx * bw + s.x, y = by * bh + s.y;
    return x >= -kPad && x + bw <= w + kPad && y >= -kPad && y + bh <= h + kPad;
}

std::string Describe(int search, int pel, int bw, int bh, Shift s) {
    return "search " + std::to_string(search) + " pel " + std::to_string(pel) + " block " + std::to_string(bw) + "x" +
           std::to_string(bh) + " shift (" + std::to_string(s.x) + ", " + std::to_string(s.y) + ")";
}

// skipFirst: the first blocks of a level have no neighbour candidates and no
// bad-SAD retry, so on smooth textures they may stop in a local minimum.
void ExpectTrueShift(const SearchResult &r, int bw, int bh, int w, int h, int pel, Shift s, const std::string &what,
                     int skipFirst = 0) {
    int checked = 0, wrong = 0;
    for (int by = 0; by < r.blocksY; ++by)
        for (int bx = 0; bx < r.blocksX; ++bx) {
            // skipFirst counts in raster order, so 2 leaves out the first two blocks of the top
            // row.
            if (!MatchInside(bx, by, bw, bh, w, h, s) || by * r.blocksX + bx < skipFirst) continue;
            ++checked;
            const VectorStructure &v = r.finest[size_t(by * r.blocksX + bx)];
            // The conversion to int cuts off fractions, so the shift must be a multiple of 1/pel:
            // 3.25 at pel 4 gives exactly 13.
            if (v.x != int(s.x * pel) || v.y != int(s.y * pel)) {
                // Only the first three wrong blocks are printed one by one; the count after the
                // loop covers the rest.
                if (++wrong <= 3)
                    ADD_FAILURE() << what << ": block " << bx << "," << by << " found (" << v.x << ", " << v.y << ")";
            }
        }
    EXPECT_EQ(wrong, 0) << what << ": " << wrong << " of " << checked << " blocks wrong";
    // More than half of the blocks must have been compared, or the test could pass by skipping
    // nearly everything.
    EXPECT_GT(checked, r.blocksX * r.blocksY / 2) << what;
}

const Shift kDirections[] = {{7, 0}, {-9, 0}, {0, 6}, {0, -11}, {13, -5}, {-4, 3}, {20, 17}, {-18, -20}};

TEST(BlockSearch, WholePixelShiftsAreFoundExactlyByEverySearchType) {
    struct Size { int bw, bh; };
    for (int pel : {1, 2, 4})
        for (const Size &b : {Size{8, 8}, Size{16, 16}, Size{16, 8}})
            for (const Shift &s : kDirections) {
                // The picture scales with the block size, so the finest grid is 16x12 blocks in
                // every case.
                const int w = 16 * b.bw, h = 12 * b.bh, levels = MaxLevels(w, h, b.bw, b.bh);
                // The pyramids do not depend on the search type, so they are built once per shift
                // and shared by all the searches below.
                const SyntheticPyramid cur(Texture{}, w, h, kPad, kPad, pel, levels, 0, 0);
                const SyntheticPyramid ref(Texture{}, w, h, kPad, kPad, pel, levels, s.x, s.y);
                for (int search = 0; search <= 7; ++search) {
                    // Type 6 is tried only on purely horizontal shifts and type 7 only on purely
                    // vertical ones.
                    if (search == 6 && s.y != 0) continue;
                    if (search == 7 && s.x != 0) continue;
                    const SearchResult r = SearchPyramids(cur, ref, w, h, b.bw, b.bh, pel, levels, ExactSettings(search, pel));
                    ExpectTrueShift(r, b.bw, b.bh, w, h, pel, s, Describe(search, pel, b.bw, b.bh, s));
                }
            }
}

// Shifts that are not a multiple of 1/pel have no perfect match, and on a
// smooth texture a small block cannot always tell a step along its local
// gradient's isoline; the nearest step must still win for most blocks.
void ExpectNearestShift(const SearchResult &r, int w, int h, int pel, Shift s, const std::string &what) {
    // Rounds to the nearest step, also for negative shifts: 4.4 at pel 2 is 8.8 and becomes 9,
    // while -2.1 at pel 4 is -8.4 and becomes -8.
    const int nx = int(std::lround(s.x * pel)), ny = int(std::lround(s.y * pel));
    int checked = 0, exact = 0;
    for (int by = 0; by < r.blocksY; ++by)
        for (int bx = 0; bx < r.blocksX; ++bx) {
            if (!MatchInside(bx, by, 8, 8, w, h, s)) continue;
            ++checked;
            const VectorStructure &v = r.finest[size_t(by * r.blocksX + bx)];
            exact += v.x == nx && v.y == ny;
        }
    // The division rounds down, so with all 192 blocks of the 128x96 picture checked at least 153
    // must be at the nearest step.
    EXPECT_GE(exact, checked * 4 / 5) << what << ": " << exact << " of " << checked << " at the nearest step";
}

TEST(BlockSearch, SubPixelShiftsOfASmoothTextureToTheNearestStep) {
    Texture smooth;
    smooth.scales = {9.0, 21.0, 40.0};
    const int w = 128, h = 96;
    struct Case { int pel; Shift shift; };
    // Every shift is a whole number of steps, such as 2.5 * 2 = 5, so a perfect match exists and
    // the strict check applies.
    const Case multiples[] = {{2, {2.5, -1.5}}, {2, {-6.5, 0.5}}, {4, {3.25, 1.75}}, {4, {-0.75, -5.5}}, {4, {8.5, -0.25}}};
    for (const Case &c : multiples) {
        const SearchResult r = Search(w, h, 8, 8, c.pel, MaxLevels(w, h, 8, 8), c.shift, ExactSettings(2, c.pel), smooth);
        ExpectTrueShift(r, 8, 8, w, h, c.pel, c.shift, Describe(2, c.pel, 8, 8, c.shift), 2);
    }
    // These shifts fall between two steps, so only the share of blocks at the nearest one is
    // checked.
    const Case between[] = {{2, {4.4, 0}}, {4, {-2.1, 0}}, {2, {0, 3.1}}};
    for (const Case &c : between) {
        const SearchResult r = Search(w, h, 8, 8, c.pel, MaxLevels(w, h, 8, 8), c.shift, ExactSettings(2, c.pel), smooth);
        ExpectNearestShift(r, w, h, c.pel, c.shift, Describe(2, c.pel, 8, 8, c.shift));
    }
}

TEST(BlockSearch, StaticPictureGivesZeroVectorsWithZeroSad) {
    for (int dct : {0, 1, 5}) {
        FrameSearchSettings s = ExactSettings(4, 2);
        s.tryMany = dct == 1;
        const SearchResult r = Search(64, 64, 8, 8, 2, 3, {0, 0}, s, Texture{}, dct);
        // Every level's records: walk the whole area.
        const uint8_t *p = r.area.data();
        // Word 0 holds the total length, compared at the end, and word 1 must be 1. The levels
        // follow from word 2 on, coarsest first.
        ASSERT_EQ(LoadVectorWord(p + 4), 1);
        int64_t word = 2;
        for (int level = 2; level >= 0; --level) {
            // A level starts with its size in words, which includes that word itself, followed by
            // four words per block. A level of 64 blocks thus has size 257.
            const int32_t size = LoadVectorWord(p + 4 * word);
            const int64_t blocks = (size - 1) / 4;
            for (int64_t b = 0; b < blocks; ++b) {
                const VectorStructure v = LoadVectorRecord(p + 4 * (word + 1 + 4 * b));
                ASSERT_EQ(v.x, 0) << "dct " << dct << " level " << level << " block " << b;
                ASSERT_EQ(v.y, 0) << "dct " << dct << " level " << level << " block " << b;
                ASSERT_EQ(v.sad, 0.0) << "dct " << dct << " level " << level << " block " << b;
            }
            word += size;
        }
        // Adding up the level sizes must arrive exactly at the stored total, so no words are left
        // over or missing.
        EXPECT_EQ(word, LoadVectorWord(p));
    }
}

// Modes whose luma-change weight is at its threshold are plain SAD.
TEST(BlockSearch, DctModesAtZeroWeightAreFlatSad) {
    const Shift s{5, -3};
    FrameSearchSettings settings = ExactSettings(4, 1);
    // Motion cost and a penalty are switched on, so the modes are compared with these terms in
    // play and not only on perfect matches.
    settings.lambda = 300;
    settings.pnew = 20;
    const SearchResult plain = Search(64, 64, 8, 8, 1, 1, s, settings);
    // One level: the coarsest sees no luma change, so w = 0 for mode 2 and
    // mode 9 (w <= 1) alike, and both must give the plain SAD search.
    for (int dct : {2, 9}) {
        const SearchResult r = Search(64, 64, 8, 8, 1, 1, s, settings, Texture{}, dct);
        ASSERT_EQ(r.area.size(), plain.area.size());
        EXPECT_EQ(r.area, plain.area) << "dct " << dct;
    }
    // A mode that does measure differently has to change the area, which shows that equality above
    // is not trivial.
    const SearchResult satd = Search(64, 64, 8, 8, 1, 1, s, settings, Texture{}, 5);
    EXPECT_NE(satd.area, plain.area) << "the comparison must be able to fail";
}

// Distortions measured ahead, several per kernel call, must leave every
// result as measuring each when asked gives: every search type, with
// chroma, motion costs, penalties, tryMany and both kinds of bad-SAD
// retry, on pictures without a perfect match so the patterns wander.
TEST(BlockSearch, MeasuringAheadChangesNoResult) {
    const int w = 96, h = 64, bw = 8, bh = 8;
    Texture luma, chroma, other;
    chroma.seed = 5;
    other.seed = 9;
    other.scales = {2.0, 5.0};
    struct Case {
        int pel;
        bool tryMany;
        int64_t badrange;
    };
    // Positive, negative and zero badrange all occur, and tryMany is on in one case, so the retry
    // and candidate paths are exercised at several values of pel.
    const Case cases[] = {{1, false, 24}, {2, true, -6}, {2, false, 0}, {4, false, 3}};
    for (const Case &c : cases) {
        const int levels = MaxLevels(w, h, bw, bh);
        const SyntheticPyramid cur(luma, w, h, kPad, kPad, c.pel, levels, 0, 0, &chroma);
        // The reference mixes in a second texture: no block matches exactly.
        SyntheticPyramid ref(luma, w, h, kPad, kPad, c.pel, levels, 3.5, -2.25, &chroma);
        const SyntheticPyramid noise(other, w, h, kPad, kPad, c.pel, levels, 0, 0, &other);
        for (int L = 0; L < levels; ++L)
            for (int p = 0; p < 3; ++p) {
                SearchPlane &dst = ref.level(L).planes[p];
                const SearchPlane &add = noise.levels()[L].planes[p];
                // Covers whole rows and both vertical margins, not just the picture, so the
                // padding is blended as well and candidates outside the frame see the same
                // mixture.
                const int64_t samples = int64_t(dst.pitch / 4) * (dst.height + 2 * dst.vPad);
                // There is one plane per sub-pixel position: 1, 4 or 16 for pel 1, 2 or 4. All of
                // them must be blended, or the fractional positions would show a different picture
                // from the whole ones.
                for (int k = 0; k < dst.pel * dst.pel; ++k) {
                    float *d = const_cast<float *>(reinterpret_cast<const float *>(dst.subPlanes[k]));
                    const float *a = reinterpret_cast<const float *>(add.subPlanes[k]);
                    // One index serves both buffers, which requires equal pitch and padding; ref
                    // and noise are therefore built with the same dimensions, pel and levels.
                    for (int64_t i = 0; i < samples; ++i) d[i] = 0.7f * d[i] + 0.3f * a[i];
                }
            }
        VectorClipHeader searched;
        searched.blockSizeX = bw;
        searched.blockSizeY = bh;
        searched.pel = c.pel;
        searched.levelCount = levels;
        searched.blockCountX = w / bw;
        searched.blockCountY = h / bh;
        searched.flags = flagChroma;
        searched.xRatioUV = searched.yRatioUV = 2;
        // One object serves all searches of a case, so no result may depend on what an earlier
        // search left behind.
        GroupOfPlanes gop(searched, 0);
        for (int search = 0; search <= 7; ++search) {
            FrameSearchSettings s;
            s.searchType = 1 << search;
            // The coarse type is always another one than the fine type, for example 3 with 0 and 0
            // with 5, and over the loop each type is used once on the coarse levels.
            s.coarseSearchType = 1 << ((search + 3) % 8);
            s.searchParam = 3;
            s.pelSearch = c.pel + 1;
            s.lambda = 400;
            s.lsad = 400;
            s.pnew = 30;
            s.pzero = 10;
            s.pglobal = 20;
            s.global = true;
            s.plevel = 1;
            s.tryMany = c.tryMany;
            s.badSAD = 300;
            s.badrange = c.badrange;
            // Both areas start zeroed and have the same size, so the byte comparison cannot differ
            // because of words that neither run writes.
            std::vector<uint8_t> ahead(size_t(gop.VectorAreaWords()) * 4), oneByOne(ahead.size());
            gop.SearchMVs(cur.levels(), ref.levels(), s, 0, nullptr, ahead.data());
            // The only setting that changes between the two runs, so a difference can be put down
            // to measuring ahead.
            s.measureAhead = false;
            gop.SearchMVs(cur.levels(), ref.levels(), s, 0, nullptr, oneByOne.data());
            EXPECT_EQ(ahead, oneByOne) << "search " << search << " pel " << c.pel << " tryMany " << c.tryMany
                                       << " badrange " << c.badrange;
        }
    }
}

} // namespace
