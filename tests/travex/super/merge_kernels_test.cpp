// Every entry of the merge table the AVX2 installer replaced against the
// scalar reference, bit for bit over the whole padded output, and the
// reference against the interleaving it stands for.
#include "super/merge_kernels.hpp"
#include "../test_seed.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPad = 3;  // words around the output, which must stay untouched
// A write outside the expected area shows up as a word that no longer holds this value.
constexpr uint32_t kFill = 0xdeadbeefu;

// pel·pel sub-planes one after another, one odd pitch, raw words (NaN
// payloads included, since the merge copies bits), starting `offset` words
// into the buffer so the rows are not aligned.
struct SubPlanes {
    int pel, width, height;
    ptrdiff_t pitchWords;
    std::vector<uint32_t> words;
    const uint8_t *planes[16];
    // The buffer holds offset + pitchWords · height · pel² words, and planes[k] points into it at
    // sub-plane k. The pointers refer to this object's own vector, so a copy would still point at
    // the source's words. Entries of planes from pel² on are left unset.
    SubPlanes(int pel, int width, int height, int offset, std::mt19937_64 &rng)
        : pel(pel), width(width), height(height), pitchWords(width + 5),
          words(size_t(offset) + size_t(pitchWords) * size_t(height) * size_t(pel * pel)) {
        for (uint32_t &w : words) w = uint32_t(rng());
        for (int k = 0; k < pel * pel; k++)
            planes[k] = reinterpret_cast<const uint8_t *>(words.data() + offset + k * pitchWords * height);
    }
    // Word at sub-plane k, row i, column j; memcpy keeps the exact bits where a float read could
    // alter or mis-compare a NaN.
    uint32_t at(int k, int i, int j) const {
        uint32_t w;
        std::memcpy(&w, planes[k] + 4 * (i * pitchWords + j), 4);
        return w;
    }
};

struct Output {
    ptrdiff_t pitchWords;
    std::vector<uint32_t> words;
    // One word more than the two borders makes the pitch differ from the padded width: width 9
    // gives 9 + 6 + 1 = 16 words.
    Output(int width, int height)
        : pitchWords(width + 2 * kPad + 1), words(size_t(pitchWords) * size_t(height + 2 * kPad), kFill) {}
    uint8_t *origin() { return reinterpret_cast<uint8_t *>(words.data() + kPad * pitchWords + kPad); }
    ptrdiff_t pitch() const { return pitchWords * 4; }
    uint32_t at(int y, int x) const { return words[size_t((y + kPad) * pitchWords + x + kPad)]; }
};

// Pitches go in as bytes, while width and height are those of one sub-plane, not of the output.
void Merge(MergeFunction f, const SubPlanes &s, Output &out) {
    f(out.origin(), out.pitch(), s.planes, s.pitchWords * 4, s.width, s.height);
}

// An AVX2 register holds eight 32-bit words, so these widths fall just below, on and just above
// whole registers, and 1 and 7 leave only a remainder.
const int kWidths[] = {1, 7, 8, 9, 15, 16, 17, 63, 64, 65};

TEST(MergeKernels, ReferenceInterleavesTheSubPlanes) {
    std::mt19937_64 rng(TestSeed());
    for (int log2 = 0; log2 < 3; log2++) {
        const int pel = 1 << log2;
        const SubPlanes s(pel, 9, 3, 1, rng);
        Output out(pel * s.width, pel * s.height);
        Merge(ReferenceMergeKernels().merge[log2], s, out);
        for (int y = -kPad; y < pel * s.height + kPad; y++)
            for (int x = -kPad; x < pel * s.width + kPad; x++) {
                const bool inside = y >= 0 && y < pel * s.height && x >= 0 && x < pel * s.width;
                // For pel 2, output (x 3, y 1) must be sub-plane 2 · 1 + 1 = 3 at row 0, column 1.
                const uint32_t expected = inside ? s.at(pel * (y % pel) + x % pel, y / pel, x / pel) : kFill;
                ASSERT_EQ(out.at(y, x), expected) << "pel " << pel << " at (" << x << ", " << y << ")";
            }
    }
}

TEST(MergeKernels, Avx2EntriesMatchTheReference) {
    if (!fh::kit::CpuRuns(fh::kit::CpuLevel::Avx2)) GTEST_SKIP() << "no AVX2";
    const MergeKernelTable &reference = ReferenceMergeKernels();
    const MergeKernelTable fast = MergeKernels(fh::kit::CpuLevel::Avx2);
    std::mt19937_64 rng(TestSeed());
    for (int log2 : {1, 2}) {
        const int pel = 1 << log2;
        // Without this check an entry that was not installed would be compared with itself and
        // pass.
        ASSERT_NE(fast.merge[log2], reference.merge[log2]) << "pel " << pel << " was not replaced";
        for (int width : kWidths)
            for (int height : {1, 4})
                for (int offset : {0, 1}) {
                    const SubPlanes s(pel, width, height, offset, rng);
                    Output expected(pel * width, pel * height), actual(pel * width, pel * height);
                    Merge(reference.merge[log2], s, expected);
                    Merge(fast.merge[log2], s, actual);
                    // Comparing the whole vectors covers the border and the spare word of each row
                    // as well as the merged area.
                    EXPECT_EQ(actual.words, expected.words)
                        << "merge_pel" << pel << "_avx2_w" << width << "_h" << height << "_offset" << offset;
                }
    }
}

} // namespace
