// The expression compiler and row evaluator on their own: results of every
// operator, stack manipulation, integer rounding and clamping, and the
// messages of malformed expressions.
#include "expr_eval.hpp"
#include "expr_program.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using fh::expr::CompileError;
using fh::expr::Program;

// NaN is unequal to itself, so expected NaN lanes are recognised with std::isnan instead of a
// comparison.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Evaluates expr over lanes of the given clips (one vector per clip, all of one length).
std::vector<float> evaluate(const std::string &expr, const std::vector<std::vector<float>> &clips) {
    // Runs the whole path for one chunk: compile, set up registers, load the clips, execute, and
    // copy the result register. The clip count given to the compiler is the number of vectors.
    Program p = fh::expr::compile(expr, int(clips.size()));
    // The length comes from the first clip, so there must be at least one, even for an expression
    // such as "pi" that reads none. It may not exceed kChunk, the number of lanes filled per
    // register below.
    int n = int(clips[0].size());
    fh::expr::Registers regs(p);
    // Temporaries are filled with an unlikely value, so a register that is read before it is
    // written, or a lane that is skipped, gives a visibly wrong result instead of a lucky zero.
    // Permanent registers are left out, since this would overwrite what they already hold.
    for (int r = 0; r < p.numRegs; ++r)
        if (!fh::expr::isPermanent(p, r))
            for (int i = 0; i < fh::expr::kChunk; ++i) regs.lanes(r)[i] = -12345.0f;
    // The program lists the clips it needs and the register for each, so this loop follows that
    // list and not the clip order.
    for (const fh::expr::Load &l : p.loads) fh::expr::loadFloat(clips[size_t(l.clip)].data(), regs.lanes(l.reg), n);
    fh::expr::execute(p, regs.table(), n);
    const float *out = regs.lanes(p.result);
    // The lanes are copied because out points into regs, which is destroyed on return.
    return std::vector<float>(out, out + n);
}

struct ValueCase {
    const char *expr;
    std::vector<std::vector<float>> clips;
    std::vector<float> expected;
};

class ExprValues : public testing::TestWithParam<ValueCase> {};

// Comparing bit patterns is stricter than ==: it tells 0 from -0 and shows a difference in the
// last bit. NaN has many bit patterns, so there any of them is accepted.
TEST_P(ExprValues, GivesExactFloatResults) {
    const ValueCase &c = GetParam();
    std::vector<float> got = evaluate(c.expr, c.clips);
    // Must stop the test on a mismatch, as the loop below indexes both vectors with one counter.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(c.expected[i]))
            EXPECT_TRUE(std::isnan(got[i])) << c.expr << " lane " << i;
        else
            EXPECT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(c.expected[i]))
                << c.expr << " lane " << i << ": got " << got[i] << ", expected " << c.expected[i];
    }
}

// Inexact inputs. Their expected results are written as the same float operations, such as third *
// 255.0f, so they carry the same single rounding as the evaluator should.
const float third = 1.0f / 3.0f;
const float tenth = 0.1f;

// Expressions are postfix, and dupN and swapN count from the top of the stack, which is 0. For "x
// y z swap2 - -" the stack 1 10 100 becomes 100 10 1, then 10 - 1 = 9 and 100 - 9 = 91. For "x y z
// dup2 + + +" a second 1 is pushed, and the sum is 112. NaN is not greater than zero, so "x not"
// gives 1 for it.
INSTANTIATE_TEST_SUITE_P(
    Operators, ExprValues,
    testing::Values(
        // Float arithmetic gives the natural single-precision result.
        ValueCase{"x 255 *", {{0.5f, third, tenth, 1.0f}}, {127.5f, third * 255.0f, tenth * 255.0f, 255.0f}},
        ValueCase{"x y +", {{1, tenth, -2}, {2, 0.2f, 2}}, {3, tenth + 0.2f, 0}},
        ValueCase{"x y -", {{1, 5}, {3, 2}}, {-2, 3}},
        ValueCase{"x y /", {{1, 1, -1, 0}, {3, 0, 0, 0}}, {1.0f / 3.0f, kInf, -kInf, kNaN}},
        ValueCase{"x y >", {{1, 2, 3}, {2, 2, 2}}, {0, 0, 1}},
        ValueCase{"x y <", {{1, 2, 3}, {2, 2, 2}}, {1, 0, 0}},
        ValueCase{"x y =", {{1, 2, 3}, {2, 2, 2}}, {0, 1, 0}},
        ValueCase{"x y >=", {{1, 2, 3}, {2, 2, 2}}, {0, 1, 1}},
        ValueCase{"x y <=", {{1, 2, 3}, {2, 2, 2}}, {1, 1, 0}},
        // Truth is "greater than zero".
        ValueCase{"x y and", {{0, 1, 1, -1, 0.5f}, {0, 0, 2, 1, 0.5f}}, {0, 0, 1, 0, 1}},
        ValueCase{"x y or", {{0, 1, 0, -1}, {0, 0, 2, -3}}, {0, 1, 1, 0}},
        ValueCase{"x y xor", {{0, 1, 0, 1, -1}, {0, 0, 2, 3, 1}}, {0, 1, 1, 0, 1}},
        ValueCase{"x not", {{0, 1, -1, kNaN}}, {1, 0, 1, 1}},
        ValueCase{"x y z ?", {{1, 0, -1, 0.25f}, {10, 10, 10, 10}, {20, 20, 20, 20}}, {10, 20, 20, 10}},
        ValueCase{"x y min", {{1, 5, -1}, {2, 2, -3}}, {1, 2, -3}},
        ValueCase{"x y max", {{1, 5, -1}, {2, 2, -3}}, {2, 5, -1}},
        ValueCase{"x abs", {{-2.5f, 0, 3}}, {2.5f, 0, 3}},
        ValueCase{"x sqrt", {{4, 2, -1}}, {2, std::sqrt(2.0f), kNaN}},
        ValueCase{"x exp", {{0, 1}}, {1, std::exp(1.0f)}},
        ValueCase{"x log", {{1, 10, 0}}, {0, std::log(10.0f), -kInf}},
        ValueCase{"x y pow", {{2, 9, 2}, {10, 0.5f, -1}}, {1024, 3, 0.5f}},
        // Constants.
        ValueCase{"-1.5 x *", {{2}}, {-3}},
        ValueCase{"1e2 +3 .5 + +", {{0}}, {103.5f}},
        ValueCase{"pi", {{0, 0}}, {3.14159265f, 3.14159265f}},
        ValueCase{"128", {{7, 8}}, {128, 128}},
        ValueCase{"x", {{7, 8}}, {7, 8}},
        // A constant second operand is taken as an immediate; order still matters.
        ValueCase{"x 4 -", {{1, 10}}, {-3, 6}},
        ValueCase{"4 x -", {{1, 10}}, {3, -6}},
        ValueCase{"x 4 /", {{1, 10}}, {0.25f, 2.5f}},
        ValueCase{"x 2 pow", {{3, -2}}, {9, 4}},
        ValueCase{"x 2 >", {{1, 2, 3}}, {0, 0, 1}},
        ValueCase{"x 0 and x 1 or +", {{5}}, {1}},
        // Stack manipulation.
        ValueCase{"x dup *", {{3, -4}}, {9, 16}},
        ValueCase{"x dup0 *", {{3}}, {9}},
        ValueCase{"x y dup1 - *", {{2}, {7}}, {10}},          // x * (y - x)
        ValueCase{"x y swap -", {{1}, {10}}, {9}},             // y - x
        ValueCase{"x y swap1 -", {{1}, {10}}, {9}},
        ValueCase{"x y z swap2 - -", {{1}, {10}, {100}}, {91}}, // z - (y - x)
        ValueCase{"x y z dup2 + + +", {{1}, {10}, {100}}, {112}},
        ValueCase{"x x x + +", {{2}}, {6}},
        // Clip letters: x y z a b ... w.
        ValueCase{"x y z a + + +", {{1}, {2}, {4}, {8}}, {15}},
        ValueCase{"  x \t y\n- ", {{5}, {2}}, {3}}));

TEST(ExprLetters, NameTwentySixClips) {
    // The order starts at x, y, z and only then goes on with a, so a is clip 3 and w is clip 25.
    // Upper case letters are not clip names.
    const char letters[] = "xyzabcdefghijklmnopqrstuvw";
    for (int i = 0; i < 26; ++i) EXPECT_EQ(fh::expr::clipIndexOfLetter(letters[i]), i) << letters[i];
    EXPECT_EQ(fh::expr::clipIndexOfLetter('X'), -1);
    std::vector<std::vector<float>> clips(26);
    // Clip i holds the value i, so the result of a one-letter expression is the index of the clip
    // that was really read.
    for (int i = 0; i < 26; ++i) clips[size_t(i)] = {float(i)};
    EXPECT_EQ(evaluate("w", clips)[0], 25.0f);
    EXPECT_EQ(evaluate("a", clips)[0], 3.0f);
}

// Each round adds 1 and squares, and the stack never holds more than two values. A compiler that
// took a new register for each result would need hundreds, so the small limit shows that finished
// ones are handed out again. The program is only compiled, as the values would soon overflow to
// infinity.
TEST(ExprRegisters, TemporariesAreReused) {
    std::string expr = "x";
    for (int i = 0; i < 200; ++i) expr += " 1 + dup *";
    Program p = fh::expr::compile(expr, 1);
    EXPECT_LE(p.numRegs, 5);
    for (const auto &in : p.code) {
        // Reuse has a limit: the result may not go into a register that the same instruction still
        // reads.
        EXPECT_NE(in.dst, in.a);
        EXPECT_NE(in.dst, in.b);
    }
}

TEST(ExprRegisters, ManyDistinctConstantsCompileAndEvaluate) {
    // 60 000 constants, each its own register, and as many additions.
    std::string expr = "x";
    // The constants run 0, -1, 2, -3 and so on. No two are equal, so the count below holds even if
    // equal constants share a register.
    for (int i = 0; i < 60000; ++i) expr += " " + std::to_string(i % 2 ? -i : i) + " +";
    Program p = fh::expr::compile(expr, 1);
    EXPECT_EQ(p.constants.size(), 60000u);
    // Each constant is the second operand of its addition and must be folded into the instruction
    // as an immediate.
    for (const auto &in : p.code) EXPECT_TRUE(in.bIsImmediate);
    // The sum of i for even i minus the sum for odd i, below 60 000: -30 000.
    EXPECT_EQ(evaluate(expr, {{0.5f}})[0], -29999.5f);
}

// Uses the largest length evaluate() accepts. Lane i must give 2 * i + 1, so lane 10 gives 21; as
// each lane has its own result, a skipped or shifted lane is noticed.
TEST(ExprChunks, EveryLaneOfAFullChunkIsComputed) {
    std::vector<float> x(fh::expr::kChunk);
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(i);
    std::vector<float> got = evaluate("x 2 * 1 +", {x});
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(got[i], float(2 * i + 1)) << i;
}

struct ErrorCase {
    const char *expr;
    // The number of clips the compiler is told about, which decides whether a clip letter is in
    // range.
    int clips;
    const char *message;
};

class ExprErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ExprErrors, AreRefusedWithTheBadToken) {
    const ErrorCase &c = GetParam();
    try {
        fh::expr::compile(c.expr, c.clips);
        // Reached only if nothing was thrown. An exception of another type is not caught here and
        // fails the test as well.
        FAIL() << c.expr << " compiled";
    } catch (const CompileError &e) {
        // One side is made a std::string so that the text is compared and not two pointers.
        EXPECT_EQ(std::string(e.what()), c.message) << c.expr;
    }
}

// Positions count from 1 and include white space: in "x  y z +" the two blanks put z at character
// 6. Errors about what is left on the stack belong to no single token and so have no position.
// dupN and swapN need N + 1 values, so "x y dup2" fails with two, while dropN and sortN need N. An
// unprintable character is written as an escape in the message.
INSTANTIATE_TEST_SUITE_P(
    Malformed, ExprErrors,
    testing::Values(
        ErrorCase{"x foo +", 1, "Expr: failed to convert 'foo' to float (at character 3)"},
        ErrorCase{"Z", 1, "Expr: failed to convert 'Z' to float (at character 1)"},
        ErrorCase{"1..2", 1, "Expr: failed to convert '1..2' to float (at character 1)"},
        ErrorCase{"+-1", 1, "Expr: failed to convert '+-1' to float (at character 1)"},
        ErrorCase{"x 2x *", 1, "Expr: failed to convert '2x' to float (at character 3)"},
        ErrorCase{"x dupa", 1, "Expr: failed to convert 'dupa' to float (at character 3)"},
        ErrorCase{"x swap-1", 1, "Expr: failed to convert 'swap-1' to float (at character 3)"},
        ErrorCase{"x sort", 1, "Expr: failed to convert 'sort' to float (at character 3)"},
        ErrorCase{"x \x01", 1, "Expr: failed to convert '\\x01' to float (at character 3)"},
        ErrorCase{"+", 1, "Expr: insufficient values on the stack for '+' (at character 1)"},
        ErrorCase{"x sqrt +", 1, "Expr: insufficient values on the stack for '+' (at character 8)"},
        ErrorCase{"x y ?", 2, "Expr: insufficient values on the stack for '?' (at character 5)"},
        ErrorCase{"not", 1, "Expr: insufficient values on the stack for 'not' (at character 1)"},
        ErrorCase{"dup", 1, "Expr: insufficient values on the stack for 'dup' (at character 1)"},
        ErrorCase{"x swap", 1, "Expr: insufficient values on the stack for 'swap' (at character 3)"},
        ErrorCase{"x y dup2", 2, "Expr: insufficient values on the stack for 'dup2' (at character 5)"},
        ErrorCase{"x y swap2", 2, "Expr: insufficient values on the stack for 'swap2' (at character 5)"},
        ErrorCase{"x drop2", 1, "Expr: insufficient values on the stack for 'drop2' (at character 3)"},
        ErrorCase{"x y sort3", 2, "Expr: insufficient values on the stack for 'sort3' (at character 5)"},
        ErrorCase{"x 0 clamp", 1, "Expr: insufficient values on the stack for 'clamp' (at character 5)"},
        ErrorCase{"v!", 1, "Expr: insufficient values on the stack for 'v!' (at character 1)"},
        ErrorCase{"x v@ +", 1, "Expr: 'v@' loads variable 'v' before it is stored (at character 3)"},
        ErrorCase{"x[1]", 1, "Expr: 'x[1]' is not a pixel access (such as x[-1,0], x[1,1]:c or x[0,2]:m) (at character 1)"},
        ErrorCase{"x[1,a]", 1, "Expr: 'x[1,a]' is not a pixel access (such as x[-1,0], x[1,1]:c or x[0,2]:m) (at character 1)"},
        ErrorCase{"x[1,0]:q", 1, "Expr: 'x[1,0]:q' is not a pixel access (such as x[-1,0], x[1,1]:c or x[0,2]:m) (at character 1)"},
        ErrorCase{"x[0,2000]", 1, "Expr: 'x[0,2000]': pixel offsets must be between -1024 and 1024 (at character 1)"},
        ErrorCase{"y[0,1]", 1, "Expr: 'y[0,1]' refers to clip 2, but only 1 clip is given (at character 1)"},
        ErrorCase{"x.", 1, "Expr: 'x.' is not a frame property (such as x.PlaneStatsAverage) (at character 1)"},
        ErrorCase{"x.1a", 1, "Expr: 'x.1a' is not a frame property (such as x.PlaneStatsAverage) (at character 1)"},
        ErrorCase{"z.Prop", 2, "Expr: 'z.Prop' refers to clip 3, but only 2 clips are given (at character 1)"},
        ErrorCase{"x y", 2, "Expr: the expression leaves 2 values on the stack, it must leave exactly 1"},
        ErrorCase{"x dup dup", 1, "Expr: the expression leaves 3 values on the stack, it must leave exactly 1"},
        ErrorCase{"x 1 drop2", 1, "Expr: the expression leaves 0 values on the stack, it must leave exactly 1"},
        ErrorCase{"y", 1, "Expr: 'y' refers to clip 2, but only 1 clip is given (at character 1)"},
        ErrorCase{"x  y z +", 2, "Expr: 'z' refers to clip 3, but only 2 clips are given (at character 6)"}));

TEST(ExprBlank, OnlyWhitespaceIsBlank) {
    EXPECT_TRUE(fh::expr::isBlank(""));
    EXPECT_TRUE(fh::expr::isBlank(" \t\n"));
    EXPECT_FALSE(fh::expr::isBlank(" x "));
}

struct StoreCase {
    float value;
    // Selects the store function as well as the maximum: 8 uses storeU8, anything else storeU16.
    int bits;
    int expected;
};

class ExprIntegerStore : public testing::TestWithParam<StoreCase> {};

TEST_P(ExprIntegerStore, RoundsToNearestAndClamps) {
    const StoreCase &c = GetParam();
    // The largest sample for the depth, for example (1 << 10) - 1 = 1023. Up to 16 bits it is
    // exact as a float.
    float maxValue = float((1 << c.bits) - 1);
    // Lane 0 alone and in the middle of a full chunk, so a vectorised body
    // and its tail both see the value.
    std::vector<float> src(fh::expr::kChunk + 3, 0.0f);
    src[0] = c.value;
    src[fh::expr::kChunk / 2] = c.value;
    src.back() = c.value;
    int n = int(src.size());
    if (c.bits == 8) {
        // 77 is expected by none of the cases, so a lane that was not written is noticed. Lane 1
        // has a zero source and must change from 77 to 0.
        std::vector<uint8_t> dst(src.size(), 77);
        fh::expr::storeU8(src.data(), dst.data(), n, maxValue);
        EXPECT_EQ(dst[0], c.expected) << c.value;
        EXPECT_EQ(dst[fh::expr::kChunk / 2], c.expected) << c.value;
        EXPECT_EQ(dst.back(), c.expected) << c.value;
        EXPECT_EQ(dst[1], 0);
    } else {
        // Depths from 9 to 16 bits share this type, so the clamp must come from maxValue: 5000 at
        // 10 bits fits in a uint16_t and still has to become 1023.
        std::vector<uint16_t> dst(src.size(), 77);
        fh::expr::storeU16(src.data(), dst.data(), n, maxValue);
        EXPECT_EQ(dst[0], c.expected) << c.value;
        EXPECT_EQ(dst[fh::expr::kChunk / 2], c.expected) << c.value;
        EXPECT_EQ(dst.back(), c.expected) << c.value;
    }
}

// Halves go up, not to the even neighbour: 0.5 gives 1 and 2.5 gives 3. 0.49999997f is the float
// just below one half; adding 0.5 in single precision rounds to 1.0, so adding and truncating
// would give 1 where 0 is expected. NaN is stored as 0, and the infinities go to the two ends of
// the range.
INSTANTIATE_TEST_SUITE_P(
    Values, ExprIntegerStore,
    testing::Values(StoreCase{0.0f, 8, 0}, StoreCase{0.49999997f, 8, 0}, StoreCase{0.5f, 8, 1},
                    StoreCase{1.5f, 8, 2}, StoreCase{2.5f, 8, 3}, StoreCase{127.49f, 8, 127},
                    StoreCase{254.5f, 8, 255}, StoreCase{255.4f, 8, 255}, StoreCase{300.0f, 8, 255},
                    StoreCase{-0.4f, 8, 0}, StoreCase{-300.0f, 8, 0}, StoreCase{kNaN, 8, 0},
                    StoreCase{kInf, 8, 255}, StoreCase{-kInf, 8, 0}, StoreCase{1022.5f, 10, 1023},
                    StoreCase{1023.7f, 10, 1023}, StoreCase{5000.0f, 10, 1023}, StoreCase{510.5f, 9, 511},
                    StoreCase{4095.49f, 12, 4095}, StoreCase{65534.5f, 16, 65535}, StoreCase{1e9f, 16, 65535},
                    StoreCase{kInf, 16, 65535}, StoreCase{kNaN, 16, 0}));

// Values far outside 0 to 1 and infinity must pass through unchanged. NaN is left out of the input
// because the vector comparison would fail on it.
TEST(ExprFloatStore, IsUnclamped) {
    std::vector<float> src = {-5.0f, 1e30f, kInf};
    std::vector<float> dst(3);
    fh::expr::storeFloat(src.data(), dst.data(), 3);
    EXPECT_EQ(dst, src);
}

// Samples keep their integer value and are not scaled to 0 to 1, so 255 loads as 255.0. A float
// represents every 16-bit integer exactly, which makes the equality check valid up to 65535.
TEST(ExprLoads, ConvertIntegerSamplesExactly) {
    std::vector<uint8_t> u8 = {0, 1, 128, 255};
    std::vector<uint16_t> u16 = {0, 1, 1023, 65535};
    std::vector<float> got(4);
    fh::expr::loadU8(u8.data(), got.data(), 4);
    EXPECT_EQ(got, (std::vector<float>{0, 1, 128, 255}));
    fh::expr::loadU16(u16.data(), got.data(), 4);
    EXPECT_EQ(got, (std::vector<float>{0, 1, 1023, 65535}));
}

} // namespace
