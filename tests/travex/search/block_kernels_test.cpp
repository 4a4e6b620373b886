/*
 * Checks the block kernels and the DCTFFTW transform against slow double loops that follow the
 * definitions. Padded Block buffers carry the data, and Fill gives them whole numbers, which allow
 * exact comparison, or reals, which need a small tolerance against the plain loops. Sums, copies
 * and transformed differences are first held to those loops; the kernels chosen for the CPU are
 * then held to the scalar reference tables bit for bit. Each random test offsets the shared seed
 * by its own constant, so the tests draw different sequences.
 */
#include "search/block_kernels.hpp"
#include "search/dct_fftw.hpp"
#include "../test_seed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A block of floats with a guard of `pad` samples on every side and a row
// pitch that is not a multiple of the block width.
struct Block {
    // pitchFloats counts floats, while pitch() gives bytes. Both pitchFloats and pad must stay
    // declared before data, because members are initialised in declaration order and the size of
    // data is computed from them.
    int w, h, pitchFloats, pad;
    std::vector<float> data;
    // An 8x8 block with the defaults gets 8 + 3 + 10 = 21 floats per row and 18 rows, 378 floats
    // in all. Everything starts at -99, a value Fill cannot produce, so a stray write into the
    // guard can be recognised.
    Block(int w_, int h_, int extra = 3, int pad_ = 5)
        : w(w_), h(h_), pitchFloats(w_ + extra + 2 * pad_), pad(pad_),
          data(size_t(pitchFloats) * (h_ + 2 * pad_), -99.0f) {}
    // Coordinates are relative to the block, so negative ones down to -pad reach the guard. In the
    // default 8x8 block, at(-1, 0) is element 5 * 21 - 1 + 5 = 109. There is no range check.
    float &at(int x, int y) { return data[size_t(y + pad) * pitchFloats + x + pad]; }
    // Points at sample (0, 0) of the block, not at the start of data, which is the address a
    // kernel expects together with pitch().
    uint8_t *ptr() { return reinterpret_cast<uint8_t *>(&at(0, 0)); }
    // Four bytes per float: the 21-float row above is 84 bytes, so successive rows start at
    // different alignments.
    intptr_t pitch() const { return intptr_t(pitchFloats) * 4; }
};

// Fill with whole numbers (sums are exact in any order) or arbitrary reals.
void Fill(Block &b, std::mt19937_64 &rng, bool wholeNumbers) {
    // The real range excludes 255 while the integer range includes both ends. Whole samples up to
    // 255 keep a double sum exact: even a 64x64 block adds up to no more than 1,044,480.
    std::uniform_real_distribution<float> real(0.0f, 255.0f);
    std::uniform_int_distribution<int> whole(0, 255);
    // Only the block itself is written, so the guard keeps its -99.
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) b.at(x, y) = wholeNumbers ? float(whole(rng)) : real(rng);
}

// The size comes from a alone, so b must be at least as large. Samples are widened before the
// subtraction, which keeps float rounding out of the difference.
double PlainSad(Block &a, Block &b) {
    double s = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) s += std::fabs(double(a.at(x, y)) - double(b.at(x, y)));
    return s;
}

// One running sum in row order; on real data its rounding may differ from a kernel that keeps
// several partial sums.
double PlainSum(Block &a) {
    double s = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) s += double(a.at(x, y));
    return s;
}

// The transformed difference written from its definition: per tile, the row
// stage, then |.| of the four-row Hadamard of each position, halved.
double PlainSatd(Block &a, Block &b) {
    // Width 4 uses four-wide tiles and every other width eight-wide ones. The width must therefore
    // be 4 or a multiple of 8 and the height a multiple of 4, or the last tile would read guard
    // samples.
    const int n = a.w == 4 ? 4 : 8;
    double total = 0;
    for (int ty = 0; ty < a.h; ty += 4)
        for (int tx = 0; tx < a.w; tx += n) {
            // q[r][c] is output c of the row stage for row r of the tile; the column stage later
            // combines the four rows at equal c.
            std::vector<std::vector<double>> q(4, std::vector<double>(n));
            for (int r = 0; r < 4; ++r) {
                std::vector<double> d(n);
                for (int k = 0; k < n; ++k) d[k] = double(a.at(tx + k, ty + r)) - double(b.at(tx + k, ty + r));
                if (n == 4) {
                    // In exact arithmetic the outputs reduce to d0-d1+d2-d3, 2(d0+d2), d0-d1-d2+d3
                    // and 2(d0-d2). The longer form keeps the sums and differences of pairs
                    // visible. The order of outputs does not affect the total, since each is
                    // treated alike afterwards.
                    q[r] = {(d[2] - d[3]) + (d[0] - d[1]), ((d[2] + d[3]) + (d[2] - d[3])) + ((d[0] + d[1]) + (d[0] - d[1])),
                            (d[0] - d[1]) - (d[2] - d[3]), ((d[0] + d[1]) + (d[0] - d[1])) - ((d[2] + d[3]) + (d[2] - d[3]))};
                } else {
                    // p folds the left half of the row onto the right half. Outputs 1, 3, 5 and 7
                    // use p, while 0, 2, 4 and 6 use only the right half. A row of ones has p = 2
                    // throughout and yields 4, 8 and six zeros.
                    double p[4];
                    for (int k = 0; k < 4; ++k) p[k] = d[k] + d[k + 4];
                    q[r] = {(d[4] + d[5]) + (d[6] + d[7]), (p[0] + p[1]) + (p[2] + p[3]),
                            (d[4] - d[5]) + (d[6] - d[7]), (p[0] - p[1]) + (p[2] - p[3]),
                            (d[4] + d[5]) - (d[6] + d[7]), (p[0] + p[1]) - (p[2] + p[3]),
                            (d[4] - d[5]) - (d[6] - d[7]), (p[0] - p[1]) - (p[2] - p[3])};
                }
            }
            // For each position the four rows are combined with the four sign patterns ++++, ++--,
            // +-+- and +--+. Absolute values are taken only after that, so rows can still cancel
            // each other.
            double sum = 0;
            for (int c = 0; c < n; ++c) {
                const double h0 = q[0][c], h1 = q[1][c], h2 = q[2][c], h3 = q[3][c];
                sum += std::fabs(h0 + h1 + h2 + h3) + std::fabs(h0 + h1 - h2 - h3) + std::fabs(h0 - h1 + h2 - h3) +
                       std::fabs(h0 - h1 - h2 + h3);
            }
            // The halving is applied to each tile's sum, and the tile results are then added up.
            total += sum * 0.5;
        }
    return total;
}

// Taking the array by reference lets N be deduced, so the whole list is covered without a separate
// length. A set holds a size once even if it is listed twice, so count() is 0 or 1.
template <size_t N>
std::set<std::pair<int, int>> SizeSet(const BlockSize (&sizes)[N]) {
    std::set<std::pair<int, int>> s;
    for (const BlockSize &b : sizes) s.insert({b.w, b.h});
    return s;
}

// Builds labels such as sad_16x8, width first, for the failure messages.
std::string Name(const char *family, int w, int h) {
    return std::string(family) + "_" + std::to_string(w) + "x" + std::to_string(h);
}

// Whole-number data must match exactly; real data to rounding of the
// summation order (the kernels sum in lanes, the plain loop in a line).
void ExpectSame(double kernel, double plain, bool whole, const std::string &name) {
    // The absolute part keeps the tolerance above zero when the plain result is close to 0. For a
    // plain result of 500000 the allowed gap is about 5e-7 + 1e-9.
    if (whole) EXPECT_EQ(kernel, plain) << name;
    else EXPECT_NEAR(kernel, plain, 1e-12 * std::fabs(plain) + 1e-9) << name;
}

TEST(BlockKernels, TablesHoldExactlyTheListedSizes) {
    const BlockKernelTables &t = BlockKernels();
    // SAD, copy and all scaled families must cover kBlockSizes; luma and SATD have lists of their
    // own.
    const auto sad = SizeSet(kBlockSizes), luma = SizeSet(kLumaSizes), satd = SizeSet(kSatdSizes);
    // Index 0 is visited too, so an entry for an empty width or height would fail unless it were
    // listed. Both directions are checked: a listed size must have a kernel and an unlisted one
    // must be null.
    for (int w = 0; w < kKernelTableSize; ++w)
        for (int h = 0; h < kKernelTableSize; ++h) {
            ASSERT_EQ(t.sads[w][h] != nullptr, sad.count({w, h}) == 1) << Name("sad", w, h);
            ASSERT_EQ(t.blits[w][h] != nullptr, sad.count({w, h}) == 1) << Name("copy", w, h);
            ASSERT_EQ(t.scaledSadMultis[w][h] != nullptr, sad.count({w, h}) == 1) << Name("scaled_sad_multi", w, h);
            ASSERT_EQ(t.scaledSadPairMultis[w][h] != nullptr, sad.count({w, h}) == 1)
                << Name("scaled_sad_pair_multi", w, h);
            ASSERT_EQ(t.scaledWidens[w][h] != nullptr, sad.count({w, h}) == 1) << Name("scaled_widen", w, h);
            ASSERT_EQ(t.scaledBlits[w][h] != nullptr, sad.count({w, h}) == 1) << Name("scaled_copy", w, h);
            ASSERT_EQ(t.lumas[w][h] != nullptr, luma.count({w, h}) == 1) << Name("luma", w, h);
            ASSERT_EQ(t.satds[w][h] != nullptr, satd.count({w, h}) == 1) << Name("satd", w, h);
        }
    // The lookup function has to answer sizes outside the tables with null, for a negative width
    // as well as for a height that is too large.
    EXPECT_EQ(SadKernel(-1, 8), nullptr);
    EXPECT_EQ(SadKernel(8, 257), nullptr);
    EXPECT_EQ(&BlockKernels(), &t) << "the tables are filled once";
}

TEST(BlockKernels, EveryEntryAgainstAPlainLoop) {
    std::mt19937_64 rng(TestSeed());
    const BlockKernelTables &t = BlockKernels();
    for (bool whole : {true, false}) {
        for (const BlockSize &s : kBlockSizes) {
            // The two extras give different pitches, 21 and 25 floats for width 8, so a kernel
            // that used one pitch for both inputs would fail.
            Block a(s.w, s.h, 3), b(s.w, s.h, 7);
            Fill(a, rng, whole);
            Fill(b, rng, whole);
            ExpectSame(t.sads[s.w][s.h](a.ptr(), a.pitch(), b.ptr(), b.pitch()), PlainSad(a, b), whole,
                       Name("sad", s.w, s.h));
            // A block against itself has to give exactly 0, for real samples too, since every
            // difference is 0 before anything is summed.
            EXPECT_EQ(t.sads[s.w][s.h](a.ptr(), a.pitch(), a.ptr(), a.pitch()), 0.0) << Name("sad", s.w, s.h);

            Block dst(s.w, s.h, 1);
            // Taken before the copy, so the guard is compared with what it held rather than with a
            // constant.
            const std::vector<float> before = dst.data;
            t.blits[s.w][s.h](dst.ptr(), dst.pitch(), a.ptr(), a.pitch());
            // Covers every element of the buffer, including the extra samples at the right. For
            // width 8 the pitch is 8 + 1 + 10 = 19 floats and x runs from -5 to 13.
            for (int y = -dst.pad; y < s.h + dst.pad; ++y)
                for (int x = -dst.pad; x < dst.pitchFloats - dst.pad; ++x) {
                    const bool inside = x >= 0 && x < s.w && y >= 0 && y < s.h;
                    const float expected = inside ? a.at(x, y) : before[size_t(y + dst.pad) * dst.pitchFloats + x + dst.pad];
                    ASSERT_EQ(dst.at(x, y), expected) << Name("copy", s.w, s.h) << " at " << x << "," << y;
                }
        }
        for (const BlockSize &s : kLumaSizes) {
            Block a(s.w, s.h, 5);
            Fill(a, rng, whole);
            ExpectSame(t.lumas[s.w][s.h](a.ptr(), a.pitch()), PlainSum(a), whole, Name("luma", s.w, s.h));
        }
        for (const BlockSize &s : kSatdSizes) {
            Block a(s.w, s.h, 2), b(s.w, s.h, 9);
            Fill(a, rng, whole);
            Fill(b, rng, whole);
            ExpectSame(t.satds[s.w][s.h](a.ptr(), a.pitch(), b.ptr(), b.pitch()), PlainSatd(a, b), whole,
                       Name("satd", s.w, s.h));
        }
    }
}

// Every entry of the tables the search uses against the scalar reference,
// bit for bit: random reals, large and mixed-sign values, odd pitches and
// blocks starting one sample off any vector alignment.
TEST(BlockKernels, FasterEntriesEqualTheReference) {
    std::mt19937_64 rng(TestSeed() + 3);
    const BlockKernelTables &fast = BlockKernels(), &ref = ReferenceBlockKernels();
    // Counts differing table entries, not sizes: a size whose SAD and copy both differ adds 2.
    int replaced = 0;
    for (int w = 0; w < kKernelTableSize; ++w)
        for (int h = 0; h < kKernelTableSize; ++h) {
            // Function pointers are compared, so a size that has no kernel in either table
            // compares equal and is passed over.
            const bool sad = fast.sads[w][h] != ref.sads[w][h], luma = fast.lumas[w][h] != ref.lumas[w][h];
            const bool copy = fast.blits[w][h] != ref.blits[w][h], satd = fast.satds[w][h] != ref.satds[w][h];
            const bool scaledCopy = fast.scaledBlits[w][h] != ref.scaledBlits[w][h];
            replaced += sad + luma + copy + satd + scaledCopy;
            if (!sad && !luma && !copy && !satd && !scaledCopy) continue;
            // Trial 3 spreads magnitudes over 2^-30..2^30 with both signs, so
            // sums of widened floats round and any change of order shows.
            for (int trial = 0; trial < 4; ++trial) {
                // Pitch and padding change with the trial, so the same size is run at several
                // start positions and row distances.
                Block a(w, h, 1 + 2 * trial, 5 + trial), b(w, h, 3 + trial, 4);
                std::uniform_real_distribution<float> wide(-1e6f, 1e6f), small(0.0f, 1.0f), exponent(-30.0f, 30.0f);
                // The exponent is drawn evenly from -30 to 30, so small magnitudes are as common
                // as large ones; drawing the value itself evenly would make nearly all samples
                // large.
                auto spread = [&] { return (small(rng) < 0.5f ? -1.0f : 1.0f) * std::exp2(exponent(rng)); };
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // Trial 0 uses 0..255 in both blocks, trial 1 makes a range over plus or
                        // minus a million, trial 2 shrinks b below 0.001, and trial 3 spreads
                        // both.
                        a.at(x, y) = trial == 3 ? spread() : trial == 1 ? wide(rng) : small(rng) * 255;
                        b.at(x, y) = trial == 3 ? spread() : trial == 2 ? small(rng) * 1e-3f : small(rng) * 255;
                    }
                if (sad) {
                    // No tolerance here: the faster kernel must add in an order that rounds
                    // exactly as the reference does.
                    ASSERT_EQ(fast.sads[w][h](a.ptr(), a.pitch(), b.ptr(), b.pitch()),
                              ref.sads[w][h](a.ptr(), a.pitch(), b.ptr(), b.pitch()))
                        << Name("sad", w, h) << "_fast trial " << trial;
                }
                if (luma) {
                    ASSERT_EQ(fast.lumas[w][h](a.ptr(), a.pitch()), ref.lumas[w][h](a.ptr(), a.pitch()))
                        << Name("luma", w, h) << "_fast trial " << trial;
                }
                if (satd) {
                    ASSERT_EQ(fast.satds[w][h](a.ptr(), a.pitch(), b.ptr(), b.pitch()),
                              ref.satds[w][h](a.ptr(), a.pitch(), b.ptr(), b.pitch()))
                        << Name("satd", w, h) << "_fast trial " << trial;
                }
                // Both copies land in identical guarded buffers: every byte,
                // inside and around the block, must agree.
                auto sameCopies = [&](COPYFunction f, COPYFunction r, const char *family) {
                    // The two targets need the same extra so that their layouts match for memcmp.
                    // A failed ASSERT in a lambda leaves only the lambda, so the loops around it
                    // go on.
                    Block fastDst(w, h, 2 + trial), refDst(w, h, 2 + trial);
                    f(fastDst.ptr(), fastDst.pitch(), a.ptr(), a.pitch());
                    r(refDst.ptr(), refDst.pitch(), a.ptr(), a.pitch());
                    ASSERT_EQ(std::memcmp(fastDst.data.data(), refDst.data.data(), fastDst.data.size() * 4), 0)
                        << Name(family, w, h) << "_fast trial " << trial;
                };
                if (copy) sameCopies(fast.blits[w][h], ref.blits[w][h], "copy");
                if (scaledCopy) sameCopies(fast.scaledBlits[w][h], ref.scaledBlits[w][h], "scaled_copy");
            }
        }
    // Without a replaced entry nothing above was compared, so the test reports itself as skipped
    // rather than passed.
    if (replaced == 0) GTEST_SKIP() << "no faster kernels on this CPU";
}

// The scaled widening, copy and multi-candidate SAD of the tables of every
// level the CPU runs, reading raw samples, against the one-candidate
// reference on the samples pre-multiplied as std.Expr "x 255 *" stores them
// (one float product), bit for bit: every size, 0 to 9 candidates (whole
// groups of four and every remainder) at scattered, unaligned offsets of
// one padded reference area, on values whose products and sums round;
// nothing is written past the block or beyond count.  The two-plane SAD
// likewise, with a second source and area of another pitch as V: the sum of
// the two references.
TEST(BlockKernels, ScaledKernelsEqualTheReferenceOnPremultipliedSamples) {
    std::mt19937_64 rng(TestSeed() + 4);
    std::uniform_real_distribution<float> small(0.0f, 1.0f), exponent(-30.0f, 30.0f);
    auto spread = [&] { return (small(rng) < 0.5f ? -1.0f : 1.0f) * std::exp2(exponent(rng)); };
    // Like the samples of a real super clip, in 0..1, most of whose
    // products by 255 are inexact.
    auto picture = [&] { return small(rng); };
    // The block is taken by value, so the caller keeps its raw samples and gets a scaled copy with
    // the same pitch and padding. The guard is scaled as well.
    auto premultiplied = [](Block b) {
        for (float &v : b.data) v = v * 255.0f;
        return b;
    };
    const BlockKernelTables &ref = ReferenceBlockKernels();
    for (fh::kit::CpuLevel level : fh::kit::kCpuLevels) {
        if (!fh::kit::CpuRuns(level)) continue;   // a level the CPU lacks is never installed
        const BlockKernelTables *tables = &BlockKernelsUpTo(level);
        const std::string variant =
            level == fh::kit::CpuLevel::Scalar ? "_c" : std::string("_") + fh::kit::CpuLevelName(level);
        // Makes sure the AVX-512 tables really hold entries of their own at these two sizes.
        // Otherwise the pass could repeat the AVX2 kernels and still succeed.
        if (level == fh::kit::CpuLevel::Avx512) {
            const BlockKernelTables &avx2 = BlockKernelsUpTo(fh::kit::CpuLevel::Avx2);
            ASSERT_NE(tables->scaledSadMultis[8][8], avx2.scaledSadMultis[8][8]) << "no AVX-512 entry to check";
            ASSERT_NE(tables->scaledSadPairMultis[4][4], avx2.scaledSadPairMultis[4][4]) << "no AVX-512 entry";
        }
        for (bool pictureLike : {true, false}) {
            const auto sample = [&] { return pictureLike ? picture() : spread(); };
            for (const BlockSize &s : kBlockSizes) {
                // The areas are 11 columns and 9 rows larger than the block because candidate
                // offsets reach 11 and 9, so the farthest candidate still fits exactly. Their
                // pitches are w + 26 and w + 29 floats, which exposes a mix-up of the two planes.
                Block src(s.w, s.h, 1), area(s.w + 11, s.h + 9, 5), srcV(s.w, s.h, 2), areaV(s.w + 11, s.h + 9, 8);
                for (Block *b : {&src, &area, &srcV, &areaV})
                    for (int y = 0; y < b->h; ++y)
                        for (int x = 0; x < b->w; ++x) b->at(x, y) = sample();
                Block scaledSrc = premultiplied(src), scaledArea = premultiplied(area);
                Block scaledSrcV = premultiplied(srcV), scaledAreaV = premultiplied(areaV);
                // The V samples are widened by the reference kernel, while those of the first
                // plane come from the level under test.
                std::vector<double> wideV(size_t(s.w) * s.h);
                ref.scaledWidens[s.w][s.h](wideV.data(), srcV.ptr(), srcV.pitch());

                // The widened block is packed, s.w values per row without a gap. The one extra
                // element holds -7 and shows a write past the end.
                std::vector<double> wide(size_t(s.w) * s.h + 1, -7.0);
                tables->scaledWidens[s.w][s.h](wide.data(), src.ptr(), src.pitch());
                for (int y = 0; y < s.h; ++y)
                    for (int x = 0; x < s.w; ++x)
                        ASSERT_EQ(wide[size_t(y) * s.w + x], double(scaledSrc.at(x, y)))
                            << Name("scaled_widen", s.w, s.h) << variant;
                ASSERT_EQ(wide.back(), -7.0) << Name("scaled_widen", s.w, s.h) << variant;

                // Both targets start with the same guard, so one memcmp checks the block and its
                // surroundings together.
                Block copied(s.w, s.h, 2), expected(s.w, s.h, 2);
                tables->scaledBlits[s.w][s.h](copied.ptr(), copied.pitch(), src.ptr(), src.pitch());
                ref.blits[s.w][s.h](expected.ptr(), expected.pitch(), scaledSrc.ptr(), scaledSrc.pitch());
                ASSERT_EQ(std::memcmp(copied.data.data(), expected.data.data(), copied.data.size() * 4), 0)
                    << Name("scaled_copy", s.w, s.h) << variant;

                // Zero candidates is a valid request, which must leave the output untouched.
                for (int count = 0; count <= 9; ++count) {
                    std::vector<const uint8_t *> refs;
                    std::vector<const uint8_t *> scaledRefs;
                    for (int i = 0; i < count; ++i) {
                        // The first offsets are (3, 0), (8, 7) and (1, 4). As 5 and 12 share no
                        // factor, the nine x offsets all differ, so results written in the wrong
                        // order are likely to show.
                        const int x = (5 * i + 3) % 12, y = (7 * i) % 10;
                        refs.push_back(reinterpret_cast<const uint8_t *>(&area.at(x, y)));
                        scaledRefs.push_back(reinterpret_cast<const uint8_t *>(&scaledArea.at(x, y)));
                    }
                    // A sum of absolute differences is never negative, so -1 marks both a result
                    // that was not written and a write beyond count.
                    std::vector<double> sads(size_t(count) + 1, -1.0);
                    tables->scaledSadMultis[s.w][s.h](wide.data(), refs.data(), area.pitch(), count, sads.data());
                    for (int i = 0; i < count; ++i)
                        ASSERT_EQ(sads[size_t(i)], ref.sads[s.w][s.h](scaledSrc.ptr(), scaledSrc.pitch(),
                                                                      scaledRefs[size_t(i)], scaledArea.pitch()))
                            << Name("scaled_sad_multi", s.w, s.h) << variant << " candidate " << i << " of " << count;
                    ASSERT_EQ(sads[size_t(count)], -1.0)
                        << Name("scaled_sad_multi", s.w, s.h) << variant << " wrote past " << count;

                    // V candidates follow another pattern, starting at (7, 2) where the first
                    // plane starts at (3, 0), so the two pointer lists cannot stand in for each
                    // other.
                    std::vector<const uint8_t *> refsV;
                    for (int i = 0; i < count; ++i)
                        refsV.push_back(reinterpret_cast<const uint8_t *>(&areaV.at((3 * i + 7) % 12, (5 * i + 2) % 10)));
                    std::vector<double> pairs(size_t(count) + 1, -1.0);
                    tables->scaledSadPairMultis[s.w][s.h](wide.data(), wideV.data(), refs.data(), refsV.data(),
                                                          area.pitch(), areaV.pitch(), count, pairs.data());
                    for (int i = 0; i < count; ++i) {
                        const uint8_t *scaledV =
                            reinterpret_cast<const uint8_t *>(&scaledAreaV.at((3 * i + 7) % 12, (5 * i + 2) % 10));
                        // Each plane is summed by itself and the totals are added once. A single
                        // running sum over both planes could round differently and fail the exact
                        // comparison.
                        const double u = ref.sads[s.w][s.h](scaledSrc.ptr(), scaledSrc.pitch(), scaledRefs[size_t(i)],
                                                            scaledArea.pitch());
                        const double v =
                            ref.sads[s.w][s.h](scaledSrcV.ptr(), scaledSrcV.pitch(), scaledV, scaledAreaV.pitch());
                        ASSERT_EQ(pairs[size_t(i)], u + v)
                            << Name("scaled_sad_pair_multi", s.w, s.h) << variant << " candidate " << i << " of " << count;
                    }
                    ASSERT_EQ(pairs[size_t(count)], -1.0)
                        << Name("scaled_sad_pair_multi", s.w, s.h) << variant << " wrote past " << count;
                }
            }
        }
    }
}

TEST(BlockKernels, WorkedExamples) {
    // The 4x4 and 8x4 calls below read only the top left part of the 8x8 blocks.
    Block ones(8, 8), zeros(8, 8), twos(4, 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            ones.at(x, y) = 1.0f;
            zeros.at(x, y) = 0.0f;
        }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) twos.at(x, y) = 2.0f;
    // Sixty-four differences of 1. The extra parentheses keep the comma between the template
    // arguments from splitting the macro's arguments.
    EXPECT_EQ((Sad_C<8, 8>(ones.ptr(), ones.pitch(), zeros.ptr(), zeros.pitch())), 64.0);
    EXPECT_EQ((Luma_C<4, 4>(twos.ptr(), twos.pitch())), 32.0);
    // All-ones difference: each 4x4 row stage gives (0, 4, 0, 0); only
    // position 1 survives the column stage with 16; half of it is 8.
    EXPECT_EQ((Satd_C<4, 4>(ones.ptr(), ones.pitch(), zeros.ptr(), zeros.pitch())), 8.0);
    // 8x4 tile of ones: rows give b0 = 4, b1 = 8, the rest 0: (16 + 32) / 2.
    EXPECT_EQ((Satd_C<8, 4>(ones.ptr(), ones.pitch(), zeros.ptr(), zeros.pitch())), 24.0);
    EXPECT_EQ((Satd_C<8, 8>(ones.ptr(), ones.pitch(), zeros.ptr(), zeros.pitch())), 48.0);
}

TEST(BlockKernels, Satd8x8IsItsTwoTiles) {
    std::mt19937_64 rng(TestSeed() + 1);
    Block a(8, 8), b(8, 8);
    Fill(a, rng, false);
    Fill(b, rng, false);
    const double top = Satd_C<8, 4>(a.ptr(), a.pitch(), b.ptr(), b.pitch());
    // Four rows down is 4 * pitch bytes, since ptr() is a byte pointer. The equality is exact on
    // real data, so the 8x8 kernel has to form one subtotal per tile and add the two.
    const double bottom = Satd_C<8, 4>(a.ptr() + 4 * a.pitch(), a.pitch(), b.ptr() + 4 * b.pitch(), b.pitch());
    EXPECT_EQ((Satd_C<8, 8>(a.ptr(), a.pitch(), b.ptr(), b.pitch())), top + bottom);
}

// Reference DCT-II straight from the definition, with the output scaling.
std::vector<double> DirectDct(Block &b) {
    const int W = b.w, H = b.h;
    // The smallest shift with 2^shift >= W * H: 6 for 8x8 and 7 for 16x8.
    int shift = 0;
    while ((1 << shift) < W * H) ++shift;
    std::vector<double> out(size_t(W) * H);
    for (int v = 0; v < H; ++v)
        for (int u = 0; u < W; ++u) {
            double s = 0;
            // Every output visits the whole block, which is slow but needs no transform library.
            // The factor 4 is 2 per dimension, as in FFTW's unnormalised DCT-II.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    s += 4.0 * b.at(x, y) * std::cos(M_PI * (x + 0.5) * u / W) * std::cos(M_PI * (y + 0.5) * v / H);
            // The term at (0, 0) has its own scale. For an 8x8 block of sixes s is 4 * 64 * 6 =
            // 1536, half of it is 768, and divided by 2^8 this gives 3, half the sample value.
            out[size_t(v) * W + u] = (u == 0 && v == 0) ? s * 0.5 / std::ldexp(1.0, shift + 2)
                                                        : s * 0.7071067811865476 / std::ldexp(1.0, shift);
        }
    return out;
}

TEST(DCTFFTW, ConstantBlockGivesOnlyHalfTheValueAtZero) {
    for (const auto &[w, h] : {std::pair{8, 8}, std::pair{16, 8}, std::pair{4, 4}}) {
        Block in(w, h), out(w, h, 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) in.at(x, y) = 6.0f;
        DCTFFTW dct(w, h, 1);
        // The three added bytes do not make up a whole float, so rows must still land where
        // out.at() looks for them.
        dct.DCTBytes2D(in.ptr(), in.pitch(), out.ptr(), out.pitch() + 3);   // pitch rounded down
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_NEAR(out.at(x, y), (x == 0 && y == 0) ? 3.0 : 0.0, 1e-5) << w << "x" << h << " " << x << "," << y;
        // The samples just left of the first row and just right of the last one must still hold
        // the guard value.
        EXPECT_EQ(out.at(-1, 0), -99.0f);
        EXPECT_EQ(out.at(w, h - 1), -99.0f);
    }
}

TEST(DCTFFTW, MatchesTheDefinitionOnRandomBlocks) {
    std::mt19937_64 rng(TestSeed() + 2);
    // Two of the three sizes are not square, so swapping width and height would show.
    for (const auto &[w, h] : {std::pair{8, 8}, std::pair{16, 8}, std::pair{8, 4}}) {
        Block in(w, h), out(w, h);
        Fill(in, rng, false);
        DCTFFTW dct(w, h, 3);
        EXPECT_EQ(dct.dctMode(), 3);
        dct.DCTBytes2D(in.ptr(), in.pitch(), out.ptr(), out.pitch());
        // Both sides use the same row-major layout, with the horizontal frequency as x.
        const std::vector<double> expected = DirectDct(in);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_NEAR(out.at(x, y), expected[size_t(y) * w + x], 1e-3) << w << "x" << h << " " << x << "," << y;
    }
}

} // namespace
