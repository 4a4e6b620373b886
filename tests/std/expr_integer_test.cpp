// Integer lanes against the float evaluation they stand in for: which
// programs are admitted on which lanes, and, for many written and random
// programs on random samples (edges included), the stored samples of the
// integer path, reference and fastest level, equal to the float path's.
#include "expr_eval.hpp"
#include "expr_integer.hpp"
#include "expr_program.hpp"

#include "framehost/kit/test_seed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using fh::expr::Lanes;
using fh::expr::ValueRange;

// The plane size bounds the coordinates: X runs from 0 to 639 and Y from 0 to 359. "x X + Y +" on
// 8 bits therefore reaches at most 255 + 639 + 359 = 1253, which int16 holds.
constexpr fh::expr::PlaneShape kPlane{640, 360};

// Only 8 and 16 are known here. Any other number comes back empty, which stands for a float clip
// with no known range.
std::optional<ValueRange> rangeOf(int bits) {
    if (bits == 8) return ValueRange{0, 255};
    if (bits == 16) return ValueRange{0, 65535};
    return std::nullopt;  // float
}

// The length of `bits` is also the clip count given to compile, so a case needs one entry for each
// clip its text names.
Lanes lanesOf(const std::string &text, std::vector<int> bits) {
    std::vector<std::optional<ValueRange>> clips;
    for (int b : bits) clips.push_back(rangeOf(b));
    return fh::expr::lanesFor(fh::expr::compile(text, int(bits.size()), kPlane), clips, kPlane);
}

TEST(ExprIntegerLanes, AdmitsExactlyThePrograms) {
    // What counts is the range of every step, not just of the result. Values must be whole, fit
    // the lane type and stay where float is still exact, which ends at 2^24. "x 255 * y +" on 16
    // bits peaks at 65535 * 256 = 16776960 and is admitted, while a factor of 256 goes past the
    // limit. "1 max" lifts the divisor to 1..255, which is why that remainder is admitted and the
    // bare one is not.
    const struct {
        const char *text;
        std::vector<int> bits;  // per clip: 8, 16, or 32 for float
        Lanes lanes;
    } cases[] = {
        {"x 128 > 255 0 ?", {8}, Lanes::Int16},
        {"x y - abs 10 > 255 0 ?", {8, 8}, Lanes::Int16},
        {"x y + 2 * x y max -", {8, 8}, Lanes::Int16},
        {"x 128 > 255 0 ?", {16}, Lanes::Int32},
        {"x y *", {8, 8}, Lanes::Int32},             // 65025 is past int16
        {"x 128 *", {8}, Lanes::Int16},              // 32640 fits
        {"x 129 *", {8}, Lanes::Int32},
        {"x y *", {16, 16}, Lanes::Float},           // 2^32: float rounds it
        {"x 256 * y +", {16, 16}, Lanes::Float},     // past 2^24
        {"x 255 * y +", {16, 16}, Lanes::Int32},     // 2^24 - 256
        {"x 16777216 +", {8}, Lanes::Float},
        {"x 2 /", {8}, Lanes::Float},
        {"x sqrt", {8}, Lanes::Float},
        {"x 0.5 +", {8}, Lanes::Float},
        {"x pi *", {8}, Lanes::Float},
        {"x N +", {8}, Lanes::Float},
        {"x x.PlaneStatsAverage +", {8}, Lanes::Float},
        {"x y +", {8, 32}, Lanes::Float},
        {"x y %", {8, 8}, Lanes::Float},             // the divisor can be 0
        {"x y 1 max %", {8, 8}, Lanes::Int16},
        {"x -3 %", {16}, Lanes::Int32},
        {"x X + Y +", {8}, Lanes::Int16},
        {"x[-1,0] x[1,0] + x[0,-1] + x[0,1] + 4 - 2 max", {8}, Lanes::Int16},
        {"x bitnot y bitand", {8, 8}, Lanes::Int16},
        {"x 200 bitor y bitxor", {16, 8}, Lanes::Int32},
        {"x y z clamp trunc round floor", {8, 8, 8}, Lanes::Int16},
        {"x y and z or not", {8, 8, 8}, Lanes::Int16},
        {"255", {8}, Lanes::Int16},
        {"100000", {8}, Lanes::Int32},
    };
    // The casts let a failure print the lane kinds as plain numbers.
    for (const auto &c : cases) EXPECT_EQ(int(lanesOf(c.text, c.bits)), int(c.lanes)) << c.text;
}

class ExprIntegerResults : public testing::Test {
protected:
    void SetUp() override {
        // The default seed differs from run to run, so the printed number is needed to repeat a
        // failing run.
        seed = unsigned(fh::kit::TestSeed(std::random_device{}()));
        std::printf("expr integer seed %u (FH_TEST_SEED)\n", seed);
        rng.seed(seed);
    }

    // Samples of `bits` (8 or 16), a fifth of them at the edges of the range.
    std::vector<uint16_t> samples(int bits, int n) {
        const uint16_t top = bits == 8 ? 255 : 65535;
        // For 16 bits the middle pair is 32767 and 32768, on both sides of the largest int16; for
        // 8 bits it is 127 and 128.
        const uint16_t edges[] = {0, 1, top, uint16_t(top - 1), uint16_t(top / 2), uint16_t(top / 2 + 1)};
        std::vector<uint16_t> v(static_cast<size_t>(n));
        for (uint16_t &x : v) x = rng() % 5 == 0 ? edges[rng() % std::size(edges)] : uint16_t(rng() % (top + 1u));
        return v;
    }

    unsigned seed = 0;
    std::mt19937 rng;
};

// One chunk of a row as the filter evaluates it: clips converted to lanes,
// X and Y filled, the program run, the result stored; outBits 8 or 16 with
// the format's largest value.
struct Chunk {
    // Samples are kept in 16-bit words whatever the depth of the clip; evaluate narrows them to
    // bytes before it calls loadU8.
    std::vector<std::vector<uint16_t>> clips;
    std::vector<int> bits;
    // The chunk starts at column x0 of row y and holds n lanes.
    int x0 = 0, y = 0, n = 0;
    // Kept apart because outBits picks the storage word and maxValue the clamp: 10-bit output is
    // stored in 16-bit words with a limit of 1023.
    int outBits = 8, maxValue = 255;
};

// The chunk evaluated with one kernel set on lanes of T: float lanes with
// expr::Kernels, integer lanes with expr::IntegerKernels<T>.
template <typename T, typename K>
std::vector<uint16_t> evaluate(const K &k, const fh::expr::Program &p, const Chunk &c) {
    fh::expr::RegisterFile<T> regs(p);
    std::vector<std::vector<T>> lanes(c.clips.size(), std::vector<T>(size_t(c.n)));
    for (size_t i = 0; i < c.clips.size(); ++i) {
        if (c.bits[i] == 16) {
            k.loadU16(c.clips[i].data(), lanes[i].data(), c.n);
            continue;
        }
        // Lossless, since samples() keeps 8-bit clips at 255 or below. Any depth other than 16
        // takes this branch.
        const std::vector<uint8_t> bytes(c.clips[i].begin(), c.clips[i].end());
        k.loadU8(bytes.data(), lanes[i].data(), c.n);
    }
    for (const fh::expr::Load &l : p.loads) regs.point(l.reg, lanes[size_t(l.clip)].data());
    for (const fh::expr::InputValue &in : p.inputs)
        for (int i = 0; i < c.n; ++i) regs.lanes(in.reg)[i] = T(in.kind == fh::expr::Input::X ? c.x0 + i : c.y);
    k.execute(p, regs.table(), c.n);
    std::vector<uint16_t> out(size_t(c.n) + 8, 0xA5A5);  // the tail shows stray writes
    if (c.outBits == 16) {
        k.storeU16(regs.lanes(p.result), out.data(), c.n, c.maxValue);
    } else {
        // Bytes are stored in a buffer of their own and then widened, so both output depths can be
        // compared as one type.
        std::vector<uint8_t> bytes(size_t(c.n));
        k.storeU8(regs.lanes(p.result), bytes.data(), c.n, c.maxValue);
        std::copy(bytes.begin(), bytes.end(), out.begin());
    }
    return out;
}

// A random program over x, y, z, X, Y and integral constants, built from
// the ops integer lanes may take (and, now and then, one they may not).
std::string randomProgram(std::mt19937 &rng) {
    // Constants such as 40000 and 65535 push some programs from int16 to int32 or on to float
    // lanes.
    static const char *const kLeaves[] = {"x", "y", "z", "x", "y", "X", "Y", "0", "1", "2", "3", "7", "10",
                                          "128", "255", "-1", "-5", "1000", "40000", "65535"};
    // Each entry leaves the stack depth as it was; "dup *" squares the top value.
    static const char *const kUnary[] = {"abs", "not", "bitnot", "trunc", "round", "floor", "dup *", "dup +"};
    // Each entry, also one of several words, takes two values and leaves one, as the depth count
    // below assumes. "3 max %" and "-7 min %" keep the divisor away from 0, so a remainder can be
    // admitted.
    static const char *const kBinary[] = {"+", "-", "*", ">", "<", "=", ">=", "<=", "and", "or", "xor", "min",
                                          "max", "bitand", "bitor", "bitxor", "%", "3 max %", "-7 min %", "swap -",
                                          "/", "pow"};
    std::string text = kLeaves[rng() % std::size(kLeaves)];
    int depth = 1;
    const int steps = 1 + int(rng() % 12);
    // After the planned steps the loop goes on until one value is left, as compile demands of a
    // program. It ends because with `grow` false each turn lowers the depth.
    for (int s = 0; s < steps || depth > 1; ++s) {
        const bool grow = s < steps;
        const unsigned pick = rng() % 10;
        if (grow && depth < 4 && pick < 4) {
            text += std::string(" ") + kLeaves[rng() % std::size(kLeaves)];
            ++depth;
        } else if (depth >= 3 && pick < 6) {
            // The ternary takes three values and returns one, hence the depth of at least 3 and
            // the drop by 2.
            text += " ?";
            depth -= 2;
        } else if (depth >= 2) {
            text += std::string(" ") + kBinary[rng() % std::size(kBinary)];
            --depth;
        } else {
            text += std::string(" ") + kUnary[rng() % std::size(kUnary)];
        }
    }
    return text;
}

TEST_F(ExprIntegerResults, IntegerLanesStoreWhatFloatLanesStore) {
    std::vector<std::string> programs = {
        "x 128 > 255 0 ?", "x y - abs 10 > 255 0 ?", "x y + 2 * x y max -", "x 129 *", "x y *",
        "x 255 * y +", "x y 1 max %", "x -3 %", "x X + Y +", "x bitnot y bitand", "x 200 bitor y bitxor",
        "x y z clamp", "x y and z or not", "x y z ?", "255", "100000", "x 300 - abs", "x y - 2 * 128 +",
        "x y z sort3 - -", "x 40000 - y *",
    };
    for (int i = 0; i < 3000; ++i) programs.push_back(randomProgram(rng));

    const fh::expr::Kernels &ref = fh::expr::referenceKernels(), &fast = fh::expr::fastestKernels();
    // Indexed by the value of Lanes. The printout at the end reads 0, 1 and 2 as float, int16 and
    // int32.
    int admitted[3] = {};
    for (const std::string &text : programs) {
        // The mixed choice gives the clips different ranges within one program. All texts are
        // compiled for three clips, even those that read only one.
        const std::vector<int> bitsChoices[] = {{8, 8, 8}, {16, 16, 16}, {8, 16, 8}};
        for (const std::vector<int> &bits : bitsChoices) {
            std::vector<std::optional<ValueRange>> ranges;
            for (int b : bits) ranges.push_back(rangeOf(b));
            const fh::expr::Program p = fh::expr::compile(text, 3, kPlane);
            const Lanes lanes = fh::expr::lanesFor(p, ranges, kPlane);
            admitted[int(lanes)]++;
            // Such programs have no integer path to compare, but they are still counted.
            if (lanes == Lanes::Float) continue;
            // 16 int16 lanes fill a 256-bit vector, so 15, 16 and 17 lie just below, at and just
            // above it; 1 is all tail.
            for (int n : {1, 15, 16, 17, fh::expr::kChunk}) {
                Chunk c;
                c.bits = bits;
                for (int b : bits) c.clips.push_back(samples(b, n));
                c.n = n;
                // Keeps the whole chunk inside the plane, since the lanes were chosen for X of at
                // most 639. With n = 16, x0 runs from 0 to 624.
                c.x0 = int(rng() % unsigned(kPlane.width - n + 1));
                c.y = int(rng() % unsigned(kPlane.height));
                const int outputs[][2] = {{8, 255}, {16, 1023}, {16, 65535}};
                const auto &o = outputs[rng() % 3];
                c.outBits = o[0];
                c.maxValue = o[1];
                // The float reference sets the expected samples for both integer levels.
                const std::vector<uint16_t> want = evaluate<float>(ref, p, c);
                const auto check = [&](const std::vector<uint16_t> &got, const char *level) {
                    // Runs over the 8 words past the last lane too. That is why the message limits
                    // the index with which it looks up the clip sample.
                    for (size_t i = 0; i < want.size(); ++i)
                        ASSERT_EQ(got[i], want[i])
                            << "\"" << text << "\" on " << (lanes == Lanes::Int16 ? "int16" : "int32") << " lanes, "
                            << level << ", clips of " << bits[0] << "/" << bits[1] << "/" << bits[2] << " bits, lane "
                            << i << " of " << n << " (x " << c.clips[0][std::min(i, size_t(n - 1))] << "), out "
                            << c.outBits << " bits max " << c.maxValue << ", seed " << seed;
                };
                if (lanes == Lanes::Int16) {
                    check(evaluate<int16_t>(ref.i16, p, c), "reference");
                    check(evaluate<int16_t>(fast.i16, p, c), "fastest");
                } else {
                    check(evaluate<int32_t>(ref.i32, p, c), "reference");
                    check(evaluate<int32_t>(fast.i32, p, c), "fastest");
                }
            }
        }
    }
    // The counts are of pairs of program and depth choice, three for each text, and not of
    // programs.
    std::printf("lanes: float %d, int16 %d, int32 %d\n", admitted[0], admitted[1], admitted[2]);
    // The random programs must reach both integer widths often enough to mean something.
    EXPECT_GT(admitted[int(Lanes::Int16)], 300);
    EXPECT_GT(admitted[int(Lanes::Int32)], 300);
}

TEST_F(ExprIntegerResults, FastestKernelsAreOtherCode) {
    const fh::expr::Kernels &ref = fh::expr::referenceKernels(), &fast = fh::expr::fastestKernels();
    // Equal pointers mean that the fastest set is the reference itself. Otherwise the integer
    // entries must differ too, or the comparison above would run the same code twice.
    if (fast.execute == ref.execute) GTEST_SKIP() << "no faster kernels on this CPU";
    EXPECT_NE(fast.i16.execute, ref.i16.execute);
    EXPECT_NE(fast.i32.execute, ref.i32.execute);
    EXPECT_NE(fast.i16.storeU8, ref.i16.storeU8);
}

} // namespace
