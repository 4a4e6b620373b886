// The interpolation kernels: what they compute on pictures that show which
// samples were read, and every table entry against the reference, bit for
// bit, over the whole guarded output buffer.  TRAVEX_TEST_SEED selects the
// seed of the random data.
#include "flow/flow_inter_kernels.hpp"
#include "../test_seed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr FlowInterKind kKinds[] = {FlowInterKind::Inter, FlowInterKind::Extra, FlowInterKind::Simple};
constexpr int kPels[] = {1, 2, 4};

const char *KindName(FlowInterKind k) {
    return k == FlowInterKind::Inter ? "RealFlowInter" : k == FlowInterKind::Extra ? "RealFlowInterExtra"
                                                                                  : "RealFlowInterSimple";
}

// A finest-clip plane: width × height pixels at pel, with a border of pad
// pixels on every side; value(column, row) in finest samples from the
// content origin.
struct RefPlane {
    int pel, width, height, pad;
    ptrdiff_t pitch;   // samples
    std::vector<float> data;
    RefPlane(int pel_, int w, int h, int pad_, int extraPitch = 3)
        : pel(pel_), width(w), height(h), pad(pad_), pitch(ptrdiff_t(pel_) * (w + 2 * pad_) + extraPitch),
          data(size_t(pitch) * pel_ * (h + 2 * pad_)) {}
    const uint8_t *origin() const {
        return reinterpret_cast<const uint8_t *>(data.data() + ptrdiff_t(pel) * pad * pitch + ptrdiff_t(pel) * pad);
    }
    float &at(int column, int row) { return data[size_t(ptrdiff_t(row + pel * pad) * pitch + column + pel * pad)]; }
    void Fill(const std::function<float(int, int)> &f) {
        for (int row = -pel * pad; row < pel * (height + pad); row++)
            for (int column = -pel * pad; column < pel * (width + pad); column++) at(column, row) = f(column, row);
    }
};

// The pixel planes of one kernel call, and its output with a guard band.
struct KernelCase {
    int width, height, pel;
    ptrdiff_t fieldPitch;
    RefPlane F, B;
    std::vector<int> VXB, VXF, VYB, VYF, VXBB, VXFF, VYBB, VYFF;
    std::vector<double> mB, mF;
    ptrdiff_t dstPitch;   // samples
    std::vector<float> dst;
    static constexpr int kGuard = 2;   // rows and columns around the output

    KernelCase(int w, int h, int pel_, int pad = 2)
        : width(w), height(h), pel(pel_), fieldPitch(w + 5), F(pel_, w, h, pad), B(pel_, w, h, pad, 7),
          dstPitch(w + 2 * kGuard + 1), dst(size_t(dstPitch) * (h + 2 * kGuard), -77.0f) {
        for (auto *v : {&VXB, &VXF, &VYB, &VYF, &VXBB, &VXFF, &VYBB, &VYFF}) v->assign(size_t(fieldPitch) * h, 0);
        mB.assign(size_t(fieldPitch) * h, 0.0);
        mF.assign(size_t(fieldPitch) * h, 0.0);
    }
    FlowInterPlanes planes(int time256) {
        FlowInterPlanes p;
        p.dst = reinterpret_cast<uint8_t *>(dst.data() + kGuard * dstPitch + kGuard);
        p.dstPitch = dstPitch * 4;
        p.prefB = B.origin();
        p.prefF = F.origin();
        p.refPitch = F.pitch * 4;
        p.VXB = VXB.data(), p.VXF = VXF.data(), p.VYB = VYB.data(), p.VYF = VYF.data();
        p.VXBB = VXBB.data(), p.VXFF = VXFF.data(), p.VYBB = VYBB.data(), p.VYFF = VYFF.data();
        p.mB = mB.data(), p.mF = mF.data();
        p.fieldPitch = fieldPitch;
        p.width = width, p.height = height, p.time256 = time256;
        p.lastColumn = width - 1 + F.pad;
        return p;
    }
    float out(int x, int y) const { return dst[size_t((y + kGuard) * dstPitch + x + kGuard)]; }
    void Run(FlowInterKind kind, int time256) {
        FindFlowInter(ReferenceFlowInterKernels(), kind, pel)(planes(time256));
    }
};

// Both frames share one pitch: the cases give B a different spare so that
// only F's counts; make them equal.
KernelCase MakeCase(int w, int h, int pel, int pad = 2) {
    KernelCase c(w, h, pel, pad);
    c.B = RefPlane(pel, w, h, pad, 3);
    return c;
}

TEST(FlowInterKernels, TableHoldsThePelsOneTwoAndFour) {
    for (const FlowInterKernelTable *t : {&FlowInterKernels(), &ReferenceFlowInterKernels()})
        for (FlowInterKind kind : kKinds)
            for (int pel = -1; pel <= 5; pel++)
                EXPECT_EQ(FindFlowInter(*t, kind, pel) != nullptr, pel == 1 || pel == 2 || pel == 4)
                    << KindName(kind) << " pel " << pel;
    EXPECT_EQ(&FlowInterKernels(), &FlowInterKernels()) << "the table is filled once";
}

// Motionless samples (even finest rows at pel 2) hold f and b; the samples
// an odd vertical displacement reaches hold wF and wB.  What each mask
// setting lets through.
TEST(FlowInterKernels, MasksChooseBetweenWarpedAndMotionlessSamples) {
    const double f = 0.25, b = 0.75, wF = 0.5, wB = 0.875;
    struct Row {
        FlowInterKind kind;
        double mF, mB;
        int t, vy;   // vy: odd displacements on both sides at this t
        double expected;
    } rows[] = {
        // Masks 0: 255/256 of the time-weighted warped samples.
        {FlowInterKind::Inter, 0, 0, 77, 5, 255.0 / 256 * (179 * wF + 77 * wB) / 256},
        // Masks 255: a cross-fade of the motionless samples, (255/256)² of it.
        {FlowInterKind::Inter, 255, 255, 77, 5, (255.0 / 256) * (255.0 / 256) * (179 * f + 77 * b) / 256},
        {FlowInterKind::Extra, 0, 0, 200, 5, (200 * wB + 56 * wF) * 255 / 65536},
        // t = 128, mF 255, mB 0: almost the backward sample.
        {FlowInterKind::Simple, 255, 0, 128, 3, (wF + wB) / 2 + (wB - wF) * 255 / 512},
        {FlowInterKind::Simple, 0, 0, 128, 3, (wF + wB) / 2},
    };
    for (const Row &r : rows) {
        KernelCase c = MakeCase(8, 6, 2);
        c.F.Fill([&](int, int row) { return float(row % 2 == 0 ? f : wF); });
        c.B.Fill([&](int, int row) { return float(row % 2 == 0 ? b : wB); });
        for (size_t i = 0; i < c.VYF.size(); i++) {
            c.VYF[i] = c.VYB[i] = c.VYFF[i] = c.VYBB[i] = r.vy;
            c.mF[i] = r.mF;
            c.mB[i] = r.mB;
        }
        c.Run(r.kind, r.t);
        for (int x = 0; x < 8; x++)
            EXPECT_NEAR(c.out(x, 2), r.expected, 1e-6) << KindName(r.kind) << " mF " << r.mF << " mB " << r.mB;
    }
}

// A ramp whose value is its column (and 1000 times its row) shows which
// sample each pixel read.  t·v >> 8 is a floor: t = 128, v = −3 moves by −2.
TEST(FlowInterKernels, DisplacementsAreFlooredAndScaledByTime) {
    for (int pel : kPels) {
        KernelCase c = MakeCase(8, 4, pel, 4);
        c.F.Fill([](int column, int row) { return float(column + 1000 * row); });
        c.B.Fill([](int, int) { return 0.0f; });
        for (size_t i = 0; i < c.VXF.size(); i++) c.VXF[i] = -3, c.VYF[i] = 5;
        // Simple at t = 128 with equal masks gives (A + B) / 2, and B is 0.
        c.Run(FlowInterKind::Simple, 128);
        for (int x = 2; x < 8; x++) {
            const int column = pel * x - 2, row = 2 * pel + 2;   // floor(−1.5), floor(2.5)
            EXPECT_EQ(c.out(x, 2), float(column + 1000 * row) / 2) << "pel " << pel << " x " << x;
        }
        // t = 64 (not the special branch): 64·−3 >> 8 = −1, 64·5 >> 8 = 1;
        // masks 0 give 192·255·A / 65536.
        c.Run(FlowInterKind::Simple, 64);
        const double a = (pel * 5 - 1) + 1000.0 * (pel * 2 + 1);
        EXPECT_EQ(c.out(5, 2), float(192 * (255 * a) / 65536)) << "pel " << pel;
    }
}

// With pel 1, column x + 1 takes column x's vector; a vector clamped for x
// reaches one column past the picture at x + 1.  Without a border that
// column is not there: the sample is held to the last column.
TEST(FlowInterKernels, PelOneSimpleHoldsTheSharedVectorInsideARowWithoutBorder) {
    const int w = 6, h = 3;
    for (const FlowInterKernelTable *table : {&ReferenceFlowInterKernels(), &FlowInterKernels()}) {
        // Exactly w samples per row, nothing after the last row.
        std::vector<float> f(size_t(w) * h), b(size_t(w) * h, 0.0f), dst(size_t(w) * h, -1.0f);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) f[size_t(y * w + x)] = float(x + 10 * y);
        std::vector<int> vx(size_t(w) * h), zero(size_t(w) * h, 0);
        std::vector<double> masks(size_t(w) * h, 0.0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) vx[size_t(y * w + x)] = 2 * (w - 1 - x);   // the clamp's largest
        FlowInterPlanes p;
        p.dst = reinterpret_cast<uint8_t *>(dst.data());
        p.dstPitch = w * 4;
        p.prefF = reinterpret_cast<const uint8_t *>(f.data());
        p.prefB = reinterpret_cast<const uint8_t *>(b.data());
        p.refPitch = w * 4;
        p.VXF = vx.data(), p.VYF = zero.data(), p.VXB = zero.data(), p.VYB = zero.data();
        p.mF = masks.data(), p.mB = masks.data();
        p.fieldPitch = w;
        p.width = w, p.height = h, p.time256 = 128;
        p.lastColumn = w - 1;
        FindFlowInter(*table, FlowInterKind::Simple, 1)(p);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const int v = vx[size_t(y * w + (x & ~1))] >> 1;
                const int column = std::min(x + v, w - 1);
                EXPECT_EQ(dst[size_t(y * w + x)], float(column + 10 * y) / 2) << x << "," << y;
            }
    }
}

// Random vectors inside the picture, as the clamping resizer gives them.
// Samples of kind 1 take a few values and those of kind 2 are signed
// zeros, so that the medians meet equal operands of different bits and the
// sign of a zero result shows.
void RandomCase(KernelCase &c, std::mt19937_64 &rng, int kind) {
    std::uniform_real_distribution<float> sample(-1.0f, 2.0f);
    const float few[] = {0.0f, -0.0f, 0.5f, 1.0f};
    std::uniform_int_distribution<int> pick(0, kind == 2 ? 1 : 3);
    const auto value = [&](int, int) { return kind == 0 ? sample(rng) : few[pick(rng)]; };
    c.F.Fill(value);
    c.B.Fill(value);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) {
            const size_t i = size_t(y * c.fieldPitch + x);
            const auto inside = [&](int pos, int size) {
                return std::uniform_int_distribution<int>(-pos * c.pel, (size - pos) * c.pel - 1)(rng);
            };
            for (auto *v : {&c.VXB, &c.VXF, &c.VXBB, &c.VXFF}) (*v)[i] = inside(x, c.width);
            for (auto *v : {&c.VYB, &c.VYF, &c.VYBB, &c.VYFF}) (*v)[i] = inside(y, c.height);
            // Masks: often 0 or 255 exactly, as the occlusion masks are.
            for (auto *m : {&c.mB, &c.mF}) {
                const double r = unit(rng);
                (*m)[i] = r < 0.3 ? 0.0 : r < 0.4 ? 255.0 : unit(rng) * 255;
            }
        }
}

TEST(FlowInterKernels, FasterEntriesEqualTheReference) {
    std::mt19937_64 rng(TestSeed() + 11);
    const FlowInterKernelTable &fast = FlowInterKernels(), &ref = ReferenceFlowInterKernels();
    for (FlowInterKind kind : kKinds)
        for (int pel : kPels) {
            const FlowInterFunction f = FindFlowInter(fast, kind, pel), r = FindFlowInter(ref, kind, pel);
            if (f == r) continue;
            const std::string name = std::string(KindName(kind)) + "_pel" + std::to_string(pel) + "_fast";
            // Without a border the pel-1 positions past the last column are held.
            for (int pad : {0, 3})
            for (int samples : {0, 1, 2})
            for (int width : {1, 3, 4, 5, 7, 8, 9, 16, 17, 31})
                for (int t : {0, 1, 77, 127, 128, 129, 255, 256}) {
                    KernelCase c = MakeCase(width, 5, pel, pad);
                    RandomCase(c, rng, samples);
                    const FlowInterPlanes planes = c.planes(t);
                    r(planes);
                    const std::vector<float> expected = c.dst;
                    std::fill(c.dst.begin(), c.dst.end(), -77.0f);
                    f(planes);
                    ASSERT_EQ(std::memcmp(expected.data(), c.dst.data(), c.dst.size() * 4), 0)
                        << name << " width " << width << " t " << t << " pad " << pad << " samples " << samples;
                }
        }
}

} // namespace
