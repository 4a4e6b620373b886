// The six plane operations against the oracle, on 8-, 10- and 16-bit
// planes, including planes smaller than the window.
#include "morph_oracle.hpp"
#include "plane_ops.hpp"
#include "structuring_element.hpp"
#include "test_seed.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// An instance as KernoCreate builds it, without a host.
struct TestInstance {
    // Declared before d, so it is destroyed after it: d.selem points into this vector, which owns
    // the bytes.
    std::vector<uint8_t> element;
    kerno::KernoInstance d;
    TestInstance(int bits, int shape, int size, kerno::KernelLevel level = kerno::KernelLevel::RunsAvx2) {
        element.assign(*kerno::element_bytes(size), 0);
        kerno::SElemFuncs[shape](element.data(), size);
        d.vi.format = VSVideoFormat{cfGray, stInteger, bits, bits > 8 ? 2 : 1, 0, 0, 1};
        d.selem = element.data();
        d.shape = shape;
        d.size = size;
        d.plan = kerno::make_morph_plan(element.data(), size);
        d.kernels = kerno::init_morph_kernels(level);
    }
    // Runs before the members are destroyed, so the teardown of d meets a null pointer instead of
    // storage that belongs to the vector.
    ~TestInstance() { d.selem = nullptr; }
};

// Test plane with eight spare bytes after each row, so stride and width differ and code that mixes
// them up reads wrong samples. The stride is in bytes and stays even for 16-bit samples (33 wide:
// 33 * 2 + 8 = 74), which keeps each row aligned for uint16_t.
struct Buffer {
    int w, h, bytes;
    ptrdiff_t stride;
    std::vector<uint8_t> data;
    Buffer(int w_, int h_, int bytes_) : w(w_), h(h_), bytes(bytes_), stride(ptrdiff_t(w_ * bytes_ + 8)) {
        data.assign(size_t(stride) * size_t(h), 0);
    }
    int get(int x, int y) const {
        return bytes == 1 ? data[size_t(y * stride + x)]
                          : reinterpret_cast<const uint16_t *>(data.data() + y * stride)[x];
    }
    void set(int x, int y, int v) {
        if (bytes == 1) data[size_t(y * stride + x)] = uint8_t(v);
        else reinterpret_cast<uint16_t *>(data.data() + y * stride)[x] = uint16_t(v);
    }
    oracle::Plane plane() const {
        oracle::Plane p;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.push_back(get(x, y));
        return p;
    }
};

// op indexes FilterFuncs and FilterNames alike: 0 is Dilate, 1 Erode, 3 Close, 4 and 5 the hats.
// The functions take a single stride for both planes, so dst is built with the dimensions of src.
oracle::Plane run(int op, const Buffer &src, const TestInstance &inst) {
    Buffer dst(src.w, src.h, src.bytes);
    kerno::FilterFuncs[op](src.data.data(), dst.data.data(), src.w, src.h, src.stride, &inst.d);
    return dst.plane();
}

struct OracleCase {
    int bits, w, h, shape, size;
};
const OracleCase kOracleCases[] = {
    {8, 40, 30, 0, 5},   {8, 40, 30, 1, 7},  {8, 40, 30, 2, 9},  {8, 37, 21, 2, 4},  {8, 3, 2, 0, 7},
    {8, 1, 1, 2, 5},     {8, 2, 9, 1, 15},   {8, 5, 4, 2, 6},    {10, 33, 17, 0, 3}, {10, 33, 17, 2, 7},
    {10, 4, 3, 1, 9},    {10, 1, 6, 0, 5},   {16, 29, 19, 1, 5}, {16, 29, 19, 2, 11}, {16, 2, 2, 0, 5},
    {16, 6, 1, 2, 8},
};

class OperationsAgainstOracle : public testing::TestWithParam<OracleCase> {};

TEST_P(OperationsAgainstOracle, EveryOperation) {
    const OracleCase c = GetParam();
    const TestInstance inst(c.bits, c.shape, c.size);
    const int max_value = (1 << c.bits) - 1;
    std::mt19937 rng(test_seed() + uint32_t(c.w * 131 + c.h * 7 + c.size));
    Buffer src(c.w, c.h, c.bits > 8 ? 2 : 1);
    // Smooth blobs plus noise, so openings and closings change something.
    std::uniform_int_distribution<int> noise(0, max_value);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) src.set(x, y, (x / 3 + y / 4) % 2 ? noise(rng) : noise(rng) / 8);
    const oracle::Window win = oracle::window_of(inst.element.data(), c.size);
    for (int op = 0; op < kerno::kOperationCount; ++op)
        EXPECT_EQ(run(op, src, inst), oracle::apply(kerno::FilterNames[op], src.plane(), c.w, c.h, win, max_value))
            << kerno::FilterNames[op] << " bits " << c.bits << " plane " << c.w << "x" << c.h << " shape "
            << c.shape << " size " << c.size;
}

INSTANTIATE_TEST_SUITE_P(Planes, OperationsAgainstOracle, testing::ValuesIn(kOracleCases), [](const auto &info) {
    const OracleCase &c = info.param;
    return "b" + std::to_string(c.bits) + "_" + std::to_string(c.w) + "x" + std::to_string(c.h) + "_shape" +
           std::to_string(c.shape) + "_size" + std::to_string(c.size);
});

// Radius 2 around (6, 5) covers columns 4-8 and rows 3-7. Eroding that square leaves 200 only
// where the whole 5x5 window fits inside it, which is (6, 5) alone. The erosion starts from the
// expected square, not from the dilated result, so each direction is checked by itself.
TEST(PlaneOps, DilatedPixelBecomesTheElementAndErodesBack) {
    const TestInstance inst(8, 0, 5);
    Buffer src(12, 11, 1);
    src.set(6, 5, 200);
    const oracle::Plane dilated = run(0, src, inst);
    Buffer square(12, 11, 1);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 4 && x <= 8 && y >= 3 && y <= 7;
            EXPECT_EQ(dilated[size_t(y * 12 + x)], inside ? 200 : 0) << x << "," << y;
            square.set(x, y, inside ? 200 : 0);
        }
    EXPECT_EQ(run(1, square, inst), src.plane());
}

TEST(PlaneOps, ColumnZeroMirrorsWithoutRepeatingTheEdge) {
    // r = 2: column 0 considers columns 2, 1, 0, 1, 2 and never 3.
    const TestInstance inst(8, 0, 5);
    // With a single row, every vertical offset reflects to row 0 and only the columns matter.
    Buffer at2(8, 1, 1), at3(8, 1, 1);
    at2.set(2, 0, 50);
    at3.set(3, 0, 50);
    EXPECT_EQ(run(0, at2, inst)[0], 50);
    EXPECT_EQ(run(0, at3, inst)[0], 0);
}

// The running minimum starts at 2^bits - 1: for 10 bits, min(1023, 2000) gives 1023, while 700
// passes unchanged. A constant plane keeps the border and the shape out of the result.
TEST(PlaneOps, ErosionStartsFromTheLargestSampleOfTheDepth) {
    struct Row {
        int bits, fill, want;
    };
    // Samples above 2^bits - 1 cannot survive an erosion.
    for (const Row row : {Row{10, 2000, 1023}, Row{10, 700, 700}, Row{16, 65535, 65535}, Row{8, 255, 255}}) {
        const TestInstance inst(row.bits, 2, 5);
        Buffer src(9, 7, row.bits > 8 ? 2 : 1);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) src.set(x, y, row.fill);
        for (int v : run(1, src, inst)) ASSERT_EQ(v, row.want) << "bits " << row.bits << " fill " << row.fill;
    }
}

// Opening or closing a constant plane returns it, so the subtraction leaves 0. The fill is about a
// third of the range (85 at 8 bits), away from both 0 and the maximum, the values where the
// running extremes start.
TEST(PlaneOps, HatsOfAConstantPlaneAreZero) {
    for (int bits : {8, 10, 16}) {
        const TestInstance inst(bits, 1, 7);
        Buffer src(13, 9, bits > 8 ? 2 : 1);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x) src.set(x, y, (1 << bits) / 3);
        for (int op : {4, 5})
            for (int v : run(op, src, inst)) ASSERT_EQ(v, 0) << kerno::FilterNames[op] << " bits " << bits;
    }
}

// A steady stream of planes allocates nothing: the second Close of a plane
// (a span-path element, both passes) finds the workspace of the first, with
// every buffer where it was.
TEST(PlaneOps, RepeatedPlanesReuseTheWorkspace) {
    for (int bits : {8, 16}) {
        const TestInstance inst(bits, 1, 15);
        Buffer src(70, 20, bits > 8 ? 2 : 1);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 70; ++x) src.set(x, y, (x * 7 + y * 3) % 50);
        const oracle::Plane first = run(3, src, inst);
        // Collects the addresses of the workspace's buffers. The workspace is held only inside the
        // lambda, and the comparison relies on it being back for the next run. Rows live in rows16
        // or rows8 depending on the sample size, so only the one in use is looked at.
        auto buffers = [&] {
            const auto work = inst.d.workspaces.Take();
            const void *rows = bits > 8 ? static_cast<const void *>(work->rows16.data()) : work->rows8.data();
            return std::vector<const void *>{work->plane.data(), work->scratch.data(), work->row_at.data(),
                                             work->column_at.data(), rows};
        };
        const std::vector<const void *> before = buffers();
        // An unused buffer could be null both times and compare equal, so null is ruled out first.
        for (const void *p : before) ASSERT_NE(p, nullptr) << "bits " << bits;
        EXPECT_EQ(run(3, src, inst), first);
        EXPECT_EQ(buffers(), before) << "bits " << bits;
    }
}

} // namespace
