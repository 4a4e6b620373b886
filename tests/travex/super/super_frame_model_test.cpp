// The whole super frame checked against a plain model written here from the
// layout and filter formulas: every sample of every plane (sub-planes,
// levels, borders and the unused zero area) for pel 1, 2 and 4, every sharp
// and every rfilter, with and without an upsampled clip.
#include "super/super_frame_builder.h"

#include "framehost/kit/test_seed.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Line = std::function<float(int)>;

// The sum is formed in double and rounded to float once. CheckOneFrame compares with exact
// equality, so changing the precision or the number of rounding steps in this model can turn a
// matching sample into a mismatch.
float Avg(float p, float q) { return float((double(p) + double(q)) * 0.5); }

// Half-pixel sample x of a line of n samples.
float HalfPel(int sharp, const Line &s, int x, int n) {
    // The four-tap filter stops at n - 4 and later samples fall through to the plain average. With
    // n = 10 it covers x = 1 to 6, x = 0, 7 and 8 are averaged, and x = 9 is copied.
    if (sharp == 1 && x >= 1 && x <= n - 4)
        return float((9.0 * (double(s(x)) + double(s(x + 1))) - (double(s(x - 1)) + double(s(x + 2)))) / 16.0);
    // Six taps reach from x - 2 to x + 3. With n = 10 they cover x = 2 to 5, and the samples on
    // both sides use the two-tap average.
    if (sharp == 2 && x >= 2 && x <= n - 5)
        return float((double(s(x - 2)) - 5.0 * double(s(x - 1)) + 20.0 * double(s(x)) + 20.0 * double(s(x + 1)) -
                      5.0 * double(s(x + 2)) + double(s(x + 3))) /
                     32.0);
    // The last sample has no right neighbour, so it is copied unchanged instead of reading past
    // the line.
    return x + 1 < n ? Avg(s(x), s(x + 1)) : s(x);
}

// Output y of n from 2n inputs, rfilter 1 to 4.
float Halve(int rfilter, const Line &r, int y, int n) {
    // This filter is centred on input 2y and reaches only one sample to each side, so only the
    // first output needs a special case. The last one, y = n - 1, reads up to 2n - 1, which is
    // still inside the input.
    if (rfilter == 1) {
        if (y == 0) return Avg(r(0), r(1));
        return float((double(r(2 * y - 1)) + 2.0 * double(r(2 * y)) + double(r(2 * y + 1))) / 4.0);
    }
    // The wider filters would read before input 0 or past input 2n - 1 at the two ends, so both
    // ends use the average of their own input pair.
    if (y == 0 || y == n - 1) return Avg(r(2 * y), r(2 * y + 1));
    if (rfilter == 2)
        return float((double(r(2 * y - 1)) + 3.0 * double(r(2 * y)) + 3.0 * double(r(2 * y + 1)) +
                      double(r(2 * y + 2))) /
                     8.0);
    // The outermost weights are 1, so each set adds up to its divisor and flat areas keep their
    // value: 2 * (1 + 9 + 22) = 64 and 2 * (1 + 5 + 10) = 32.
    const double outer = rfilter == 3 ? 9 : 5, inner = rfilter == 3 ? 22 : 10, divisor = rfilter == 3 ? 64 : 32;
    return float((double(r(2 * y - 2)) + outer * double(r(2 * y - 1)) + inner * double(r(2 * y)) +
                  inner * double(r(2 * y + 1)) + outer * double(r(2 * y + 2)) + double(r(2 * y + 3))) /
                 divisor);
}

struct Image {
    int width = 0, height = 0;
    std::vector<float> v;
    // Samples start at zero, and the model relies on it: areas it never writes are expected to be
    // zero in the built frame too.
    Image(int w, int h) : width(w), height(h), v(size_t(w) * size_t(h), 0.0f) {}
    // The vector's checked access throws on an index outside the buffer, but an x beyond the width
    // with rows still below it lands silently in the next row.
    float &at(int x, int y) { return v.at(size_t(y) * size_t(width) + size_t(x)); }
};

// One plane's pyramid layout, derived here from the halving rule.
struct PlaneModel {
    // Sizes exclude the border. rowOffset holds one entry more than there are levels, the last
    // being the total number of rows.
    std::vector<int> w, h, rowOffset;
    int hpad, vpad, pel;
};

// Level sizes are always derived from the luma size and luma pads, even for chroma, which is
// divided only when stored. That keeps the planes in step at every level.
PlaneModel Layout(int W, int H, int hpad, int vpad, int xr, int yr, int pel, int levels, bool chroma) {
    PlaneModel m;
    m.pel = pel;
    m.hpad = chroma ? hpad / xr : hpad;
    m.vpad = chroma ? vpad / yr : vpad;
    int lw = W, lh = H, rows = 0;
    for (int l = 0; l < levels; l++) {
        if (l > 0) {
            // Halving counts in chroma samples and rounds up only if the border is at least one
            // chroma sample wide. Width 45 with pad 8 and xr 2 gives 2 * ((1 + 22) / 2) = 22, then
            // 12, then 6. Going from 22 to 12 needs 24 input columns, so the last two come from
            // the border.
            lw = xr * (((hpad >= xr ? 1 : 0) + lw / xr) / 2);
            lh = yr * (((vpad >= yr ? 1 : 0) + lh / yr) / 2);
        }
        m.w.push_back(chroma ? lw / xr : lw);
        m.h.push_back(chroma ? lh / yr : lh);
        m.rowOffset.push_back(rows);
        // Level 0 stores pel * pel sub-planes below one another, each with its own top and bottom
        // border. Lower levels store a single one.
        rows += (l == 0 ? pel * pel : 1) * (m.h.back() + 2 * m.vpad);
    }
    m.rowOffset.push_back(rows);
    return m;
}

// Sub-plane k of level l: sample (x, y) relative to its top-left corner.
float &Cell(Image &img, const PlaneModel &m, int l, int k, int x, int y) {
    // k is only meaningful for level 0; on lower levels it must be 0, or the row would fall into
    // the next level.
    return img.at(x, m.rowOffset[size_t(l)] + k * (m.h[size_t(l)] + 2 * m.vpad) + y);
}

void Pad(Image &img, const PlaneModel &m, int l, int k) {
    const int w = m.w[size_t(l)], h = m.h[size_t(l)];
    for (int y = 0; y < h + 2 * m.vpad; y++)
        for (int x = 0; x < w + 2 * m.hpad; x++) {
            // Clamping to the picture area makes each border sample a copy of the nearest edge
            // sample. Picture samples map to themselves, so working in place is independent of the
            // loop order.
            const int cx = std::min(std::max(x, m.hpad), m.hpad + w - 1);
            const int cy = std::min(std::max(y, m.vpad), m.vpad + h - 1);
            Cell(img, m, l, k, x, y) = Cell(img, m, l, k, cx, cy);
        }
}

void Reduce(Image &img, const PlaneModel &m, int from, int rfilter) {
    const int w = m.w[size_t(from + 1)], h = m.h[size_t(from + 1)];
    // Coordinates are relative to the picture area, so reads past its right or bottom edge return
    // whatever the border holds at that moment.
    auto src = [&](int x, int y) { return Cell(img, m, from, 0, m.hpad + x, m.vpad + y); };
    Image out(w, h);
    if (rfilter == 0) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                out.at(x, y) = float((double(src(2 * x, 2 * y)) + double(src(2 * x + 1, 2 * y)) +
                                      double(src(2 * x + 1, 2 * y + 1)) + double(src(2 * x, 2 * y + 1))) /
                                     4.0);
    } else {
        Image t(2 * w, h);  // the vertical step, rounded to float
        // Rows are halved first and columns second. The order matters for exact results because
        // the intermediate image is rounded to float.
        for (int y = 0; y < h; y++)
            for (int c = 0; c < 2 * w; c++) t.at(c, y) = Halve(rfilter, [&](int k) { return src(c, k); }, y, h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) out.at(x, y) = Halve(rfilter, [&](int k) { return t.at(k, y); }, x, w);
    }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) Cell(img, m, from + 1, 0, m.hpad + x, m.vpad + y) = out.at(x, y);
}

void Refine(Image &img, const PlaneModel &m, int sharp) {
    // The sub-planes are filtered over the whole padded area, so level 0 must already have its
    // border, and the edge rules of HalfPel apply at the outer edge of the border.
    const int W = m.w[0] + 2 * m.hpad, H = m.h[0] + 2 * m.vpad;
    auto cell = [&](int k, int x, int y) -> float & { return Cell(img, m, 0, k, x, y); };
    auto horizontal = [&](int to, int from) {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) cell(to, x, y) = HalfPel(sharp, [&](int i) { return cell(from, i, y); }, x, W);
    };
    auto vertical = [&](int to, int from) {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) cell(to, x, y) = HalfPel(sharp, [&](int i) { return cell(from, x, i); }, y, H);
    };
    auto diagonal = [&](int to, int from) {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                // On the last column or row the four-sample average shrinks to the two samples
                // that exist, and in the bottom right corner to a copy.
                const bool right = x + 1 < W, down = y + 1 < H;
                float v;
                if (right && down)
                    v = float((double(cell(from, x, y)) + double(cell(from, x + 1, y)) + double(cell(from, x, y + 1)) +
                               double(cell(from, x + 1, y + 1))) /
                              4.0);
                else if (down)
                    v = Avg(cell(from, x, y), cell(from, x, y + 1));
                else if (right)
                    v = Avg(cell(from, x, y), cell(from, x + 1, y));
                else
                    v = cell(from, x, y);
                cell(to, x, y) = v;
            }
    };
    // Quarter position `to` = average of `a` read (dx, dy) further and `b`,
    // wherever the shifted read stays inside the plane.
    auto quarter = [&](int to, int a, int dx, int dy, int b) {
        // Cells whose shifted read would leave the plane are not written and stay zero. For
        // sub-plane 3, that is the whole last column.
        for (int y = 0; y + dy < H; y++)
            for (int x = 0; x + dx < W; x++) cell(to, x, y) = Avg(cell(a, x + dx, y + dy), cell(b, x, y));
    };
    if (m.pel == 2) {
        horizontal(1, 0);
        vertical(2, 0);
        // With sharp 0 the centre position is one four-sample average, rounded once. Otherwise it
        // is the horizontal filter run over the vertical half-pel plane, so that plane has to be
        // finished first.
        if (sharp == 0) diagonal(3, 0); else horizontal(3, 2);
    } else if (m.pel == 4) {
        // Sub-plane numbers are 4 * vertical + horizontal quarter offset, so 2, 8 and 10 are the
        // half-pel positions. They come first because the quarter positions are averaged from
        // them.
        horizontal(2, 0);
        vertical(8, 0);
        if (sharp == 0) diagonal(10, 0); else horizontal(10, 8);
        quarter(1, 0, 0, 0, 2);
        quarter(9, 8, 0, 0, 10);
        quarter(4, 0, 0, 0, 8);
        quarter(6, 2, 0, 0, 10);
        // From here some inputs are themselves quarter positions: 5 and 7 need 4 and 6, while 13
        // and 15 need 12 and 14. Moving these calls ahead of their inputs would average zeros.
        quarter(5, 4, 0, 0, 6);
        quarter(3, 0, 1, 0, 2);
        quarter(11, 8, 1, 0, 10);
        quarter(12, 0, 0, 1, 8);
        quarter(14, 2, 0, 1, 10);
        quarter(13, 12, 0, 0, 14);
        quarter(7, 4, 1, 0, 6);
        quarter(15, 12, 1, 0, 14);
    }
}

void ImportUpsampled(Image &img, const PlaneModel &m, const Image &up, bool padded) {
    const int pel = m.pel;
    // Sub-plane 0 is the source picture itself and is not taken from the clip. For pel 4, k = 6
    // gives qy = 1 and qx = 2, so sample (x, y) comes from (4x + 2, 4y + 1).
    for (int k = 1; k < pel * pel; k++) {
        const int qy = k / pel, qx = k % pel;
        // A padded clip already contains the border samples and fills the sub-plane from its
        // corner. An unpadded one fills only the picture area, and Pad then adds the border.
        const int x0 = padded ? 0 : m.hpad, y0 = padded ? 0 : m.vpad;
        const int cols = padded ? m.w[0] + 2 * m.hpad : m.w[0], rows = padded ? m.h[0] + 2 * m.vpad : m.h[0];
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < cols; x++) Cell(img, m, 0, k, x0 + x, y0 + y) = const_cast<Image &>(up).at(pel * x + qx, pel * y + qy);
        if (!padded) Pad(img, m, 0, k);
    }
}

struct Geometry {
    const char *label;
    int width, height, hpad, vpad, levels;
};

struct Frame {
    std::vector<Image> planes;
};

class SuperFrameModel : public ::testing::Test {
protected:
    void SetUp() override {
        // The seed is kept in a member so that the tests can print it with a failure. The images
        // depend on the order of the RandomImage calls, so reordering those changes the data a
        // given seed produces.
        seed_ = unsigned(fh::kit::TestSeed(std::random_device{}()));
        rng_.seed(seed_);
    }
    Image RandomImage(int w, int h) {
        // The range goes beyond 0 to 1 on both sides, so a builder that clamped samples would be
        // noticed.
        std::uniform_real_distribution<float> value(-1.0f, 2.0f);
        Image img(w, h);
        for (float &v : img.v) v = value(rng_);
        return img;
    }
    unsigned seed_ = 0;
    std::mt19937 rng_;
};

// 4:2:0 super frame from source planes through BuildSuperFrame, and the
// model's expectation; compares every sample of the frame.
void CheckOneFrame(const Geometry &g, int pel, int sharp, int rfilter, const std::vector<Image> &src,
                   const std::vector<Image> *upsampled, bool upPadded, const std::string &label, int mode = 7) {
    const int xr = 2, yr = 2;
    int superWidth = g.width + 2 * g.hpad;
    const PlaneModel luma = Layout(g.width, g.height, g.hpad, g.vpad, xr, yr, pel, g.levels, false);
    int superHeight = luma.rowOffset.back();
    // Both dimensions are made even so that chroma is exactly half. For 45 wide with pad 8, 61
    // becomes 62, leaving one unused luma column that must read as zero.
    superWidth += superWidth % 2;
    superHeight += superHeight % 2;
    const int planeWidth[3] = {superWidth, superWidth / 2, superWidth / 2};
    const int planeRows[3] = {superHeight, superHeight / 2, superHeight / 2};

    // What the filter writes, into planes with a pitch wider than the rows.
    std::vector<std::vector<float>> out(3);
    WritePlane output[3];
    ReadPlane source[3], up[3];
    for (int p = 0; p < 3; p++) {
        const int pitchFloats = planeWidth[p] + 5;
        // The fill value lies outside the range of the random samples and is not zero, so a sample
        // the builder fails to write or clear shows up as a mismatch.
        out[size_t(p)].assign(size_t(pitchFloats) * size_t(planeRows[p]), 99.0f);
        output[p] = {reinterpret_cast<uint8_t *>(out[size_t(p)].data()), ptrdiff_t(pitchFloats) * 4, planeRows[p]};
        source[p] = {reinterpret_cast<const uint8_t *>(src[size_t(p)].v.data()), ptrdiff_t(src[size_t(p)].width) * 4};
        if (upsampled)
            up[p] = {reinterpret_cast<const uint8_t *>((*upsampled)[size_t(p)].v.data()),
                     ptrdiff_t((*upsampled)[size_t(p)].width) * 4};
    }
    const SuperFrameLayout layout{{g.width, g.height, g.hpad, g.vpad, pel, mode, g.levels, xr, yr}, sharp, rfilter};
    BuildSuperFrame(layout, source, output, upsampled ? up : nullptr, upPadded);

    for (int p = 0; p < 3; p++) {
        const PlaneModel m = Layout(g.width, g.height, g.hpad, g.vpad, xr, yr, pel, g.levels, p > 0);
        Image img(planeWidth[p], planeRows[p]);
        // A plane outside the mode stays cleared.
        if ((mode >> p) & 1) {
            Image &source = const_cast<Image &>(src[size_t(p)]);
            for (int y = 0; y < m.h[0]; y++)
                for (int x = 0; x < m.w[0]; x++) Cell(img, m, 0, 0, m.hpad + x, m.vpad + y) = source.at(x, y);
            // Each new level is padded before the next pass, because the next reduction may read
            // into its border.
            for (int l = 0; l + 1 < g.levels; l++) {
                Reduce(img, m, l, rfilter);
                Pad(img, m, l + 1, 0);
            }
            // Level 0 is padded only after the reductions, and the order affects the result.
            // Height 35 becomes 18 at level 1, which reads 36 rows; the last one is a border row
            // that is still zero at that point. Padding earlier would change the expected bottom
            // row.
            Pad(img, m, 0, 0);
            if (upsampled && pel > 1)
                ImportUpsampled(img, m, (*upsampled)[size_t(p)], upPadded);
            else
                Refine(img, m, sharp);
        }

        const int pitchFloats = planeWidth[p] + 5;
        int mismatches = 0;
        // At most three mismatches are reported per plane, since one wrong filter could otherwise
        // flood the log. The five extra floats of pitch are not compared.
        for (int y = 0; y < planeRows[p] && mismatches < 3; y++)
            for (int x = 0; x < planeWidth[p] && mismatches < 3; x++) {
                const float got = out[size_t(p)][size_t(y) * size_t(pitchFloats) + size_t(x)];
                if (got != img.at(x, y)) {
                    ADD_FAILURE() << label << ": plane " << p << " row " << y << " column " << x << " is " << got
                                  << ", expected " << img.at(x, y);
                    mismatches++;
                }
            }
    }
}

// The odd size in the first entry makes reductions read past the picture. The odd pads in the
// second are truncated to 1 and 2 for chroma, leaving unused chroma columns and rows. Without a
// border, the third never rounds level sizes up.
const Geometry kGeometries[] = {
    {"45x35 pad 8, all levels", 45, 35, 8, 8, 4},
    {"40x22 odd pads 3/5", 40, 22, 3, 5, 3},
    {"26x18 no border", 26, 18, 0, 0, 3},
};

TEST_F(SuperFrameModel, EveryPelSharpAndRfilter) {
    SCOPED_TRACE("seed " + std::to_string(seed_) + " (set FH_TEST_SEED to repeat)");
    for (const Geometry &g : kGeometries) {
        const std::vector<Image> src = {RandomImage(g.width, g.height), RandomImage(g.width / 2, g.height / 2),
                                        RandomImage(g.width / 2, g.height / 2)};
        for (int pel : {1, 2, 4})
            for (int sharp = 0; sharp <= 2; sharp++)
                for (int rfilter = 0; rfilter <= 4; rfilter++) {
                    std::ostringstream label;
                    label << g.label << ", pel " << pel << ", sharp " << sharp << ", rfilter " << rfilter;
                    CheckOneFrame(g, pel, sharp, rfilter, src, nullptr, false, label.str());
                }
    }
}

TEST_F(SuperFrameModel, LumaOnlyModeLeavesChromaCleared) {
    SCOPED_TRACE("seed " + std::to_string(seed_) + " (set FH_TEST_SEED to repeat)");
    const Geometry &g = kGeometries[0];
    const std::vector<Image> src = {RandomImage(g.width, g.height), RandomImage(g.width / 2, g.height / 2),
                                    RandomImage(g.width / 2, g.height / 2)};
    // Mode 1 has only the luma bit set. Random chroma sources are still passed in, so copying them
    // by mistake would differ from the expected zeros.
    for (int pel : {1, 2, 4}) CheckOneFrame(g, pel, 2, 2, src, nullptr, false, "mode 1, pel " + std::to_string(pel), 1);
}

TEST_F(SuperFrameModel, SubPixelCopiesFromAnUpsampledClip) {
    SCOPED_TRACE("seed " + std::to_string(seed_) + " (set FH_TEST_SEED to repeat)");
    for (const Geometry &g : kGeometries)
        for (int pel : {2, 4})
            for (bool padded : {false, true}) {
                // A padded clip covers the border on both sides at pel times the resolution, so
                // its size grows by twice the pad before scaling.
                const int extraW = padded ? 2 * g.hpad : 0, extraH = padded ? 2 * g.vpad : 0;
                const std::vector<Image> src = {RandomImage(g.width, g.height), RandomImage(g.width / 2, g.height / 2),
                                                RandomImage(g.width / 2, g.height / 2)};
                const std::vector<Image> up = {RandomImage(pel * (g.width + extraW), pel * (g.height + extraH)),
                                               RandomImage(pel * (g.width + extraW) / 2, pel * (g.height + extraH) / 2),
                                               RandomImage(pel * (g.width + extraW) / 2, pel * (g.height + extraH) / 2)};
                std::ostringstream label;
                label << g.label << ", pel " << pel << (padded ? ", padded" : ", unpadded") << " upsampled clip";
                // The sharp value has no influence on the expected samples here, as the clip
                // replaces Refine, but rfilter still shapes the lower levels.
                CheckOneFrame(g, pel, 2, 2, src, &up, padded, label.str());
            }
}

} // namespace
