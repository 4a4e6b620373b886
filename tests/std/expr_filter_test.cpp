// std.Expr through the host: sample formats in and out, rounding and
// clamping, several clips, per-plane expressions, and its refusals.
#include "std_test_clips.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using fh::test::makeClip;
using fh::test::sampleAt;

// A format held as the five arguments that query_format and queryVideoFormatID take, in that
// order. Being plain numbers, it can sit in constants and test tables that are built before any
// core exists.
struct Fmt {
    int cf, st, bits, ssw, ssh;
};

constexpr Fmt kGray8{cfGray, stInteger, 8, 0, 0};
constexpr Fmt kGray10{cfGray, stInteger, 10, 0, 0};
constexpr Fmt kGray16{cfGray, stInteger, 16, 0, 0};
constexpr Fmt kGrayH{cfGray, stFloat, 16, 0, 0};
constexpr Fmt kGrayS{cfGray, stFloat, 32, 0, 0};

class ExprHost : public testing::Test {
protected:
    // The fixture is built anew for each test, so no test sees another's core. Clips and frames
    // are locals of the test body and are gone before this member is destroyed.
    fh::Core core{2};
    VSVideoFormat format(Fmt f) const { return core.query_format(f.cf, f.st, f.bits, f.ssw, f.ssh); }
    // The filter's "format" argument is a numeric id, while makeClip wants the VSVideoFormat
    // itself, so the same Fmt is looked up in two ways.
    uint32_t id(Fmt f) const {
        return fh::api()->queryVideoFormatID(f.cf, f.st, f.bits, f.ssw, f.ssh, core.get());
    }
};

// One row of input samples and the row expected back. The clip is as wide as `values` is long, and
// `expected` is read with the same index, so it needs at least as many entries. An empty `out`
// leaves the "format" argument unset, and the output then has to keep the input's depth.
struct SampleCase {
    const char *label;
    Fmt in;
    std::vector<double> values;  // one row of input samples
    const char *expr;
    std::optional<Fmt> out;
    std::vector<double> expected;
};

class ExprSamples : public ExprHost, public testing::WithParamInterface<SampleCase> {};

TEST_P(ExprSamples, ConvertRoundAndClamp) {
    const SampleCase &c = GetParam();
    int w = int(c.values.size());
    // One row and one frame are enough here: the generator uses only x and picks the sample
    // straight from the table.
    fh::Clip src = makeClip(core, format(c.in), w, 1, 1, [&](int, int x, int, int) { return c.values[size_t(x)]; });
    fh::Map args;
    args.set("clips", std::vector<fh::Clip>{src}).set("expr", c.expr);
    if (c.out) args.set("format", int64_t(id(*c.out)));
    fh::Clip out = core.clip("std", "Expr", args);
    fh::Frame f = out.frame(0);
    // This stops the test before any sample is read when the depth is wrong, since the samples
    // compared below would then belong to another format.
    ASSERT_EQ(f.format().bitsPerSample, (c.out ? *c.out : c.in).bits) << c.label;
    for (int x = 0; x < w; ++x) {
        // A double holds every 8 to 16 bit integer and every half or single float exactly, so the
        // comparison below needs no tolerance.
        double got = sampleAt(f, 0, x, 0);
        EXPECT_EQ(got, c.expected[size_t(x)]) << c.label << " sample " << x;
    }
}

// Rounded to float before it is widened, so storing it in a float clip changes nothing. The plain
// double 1.0 / 3.0 would be rounded on the way in and no longer match the expected product.
const double third = double(1.0f / 3.0f);

// Halves go up, not to even: 5 / 2 = 2.5 gives 3 and the constant 77.5 gives 78. Clamping follows
// the output format, so 1023 * 2 stays 1023 in 10 bits, while float keeps -510 and 76500. Half
// floats carry 11 significant bits, so 2049 lies midway between 2048 and 2050 and becomes 2048.
// `swap` exchanges the top two values: "x dup * 200 swap -" is 200 - x * x, which is 191 for x =
// 3.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExprSamples,
    testing::Values(
        SampleCase{"8-bit doubling clamps at 255", kGray8, {0, 100, 127, 128, 255}, "x 2 *", {},
                   {0, 200, 254, 255, 255}},
        SampleCase{"8-bit halves round up", kGray8, {1, 3, 5, 254}, "x 2 /", {}, {1, 2, 3, 127}},
        SampleCase{"8-bit negative clamps at 0", kGray8, {0, 10, 200}, "x 100 -", {}, {0, 0, 100}},
        SampleCase{"10-bit clamps at 1023", kGray10, {0, 511, 600, 1023}, "x 2 *", {}, {0, 1022, 1023, 1023}},
        SampleCase{"16-bit clamps at 65535", kGray16, {1, 40000, 65535}, "x 1.5 *", {}, {2, 60000, 65535}},
        SampleCase{"float is unclamped and exact", kGrayS, {0.5, third, -2, 300}, "x 255 *", {},
                   {127.5, double(float(third) * 255.0f), -510, 76500}},
        SampleCase{"float chain written in place", kGrayS, {1, 2, -0.5}, "x 2 * 1 + x 3 * +", {}, {6, 11, -1.5}},
        SampleCase{"float identity", kGrayS, {0.25, -3}, "x", {}, {0.25, -3}},
        SampleCase{"float constant", kGrayS, {0.25, -3}, "0.5", {}, {0.5, 0.5}},
        SampleCase{"half input, float output", kGrayH, {0.5, -1.25, 1024}, "x 2 *", kGrayS, {1, -2.5, 2048}},
        SampleCase{"float to 8-bit rounds and clamps", kGrayS, {0.4, 0.5, 254.5, 300, -1}, "x", kGray8,
                   {0, 1, 255, 255, 0}},
        SampleCase{"8-bit to 16-bit scale", kGray8, {0, 1, 255}, "x 257 *", kGray16, {0, 257, 65535}},
        SampleCase{"16-bit to half", kGray16, {0, 3, 2049}, "x", kGrayH, {0, 3, 2048}},
        SampleCase{"ternary per sample", kGray8, {10, 128, 200}, "x 128 >= 255 0 ?", {}, {0, 255, 255}},
        SampleCase{"dup and swap", kGray8, {3, 10}, "x dup * 200 swap -", {}, {191, 100}},
        SampleCase{"swap order", kGray8, {3, 10}, "x 20 swap -", {}, {17, 10}},
        SampleCase{"constant only", kGray8, {3, 10}, "77.5", {}, {78, 78}}));

// Every sample of the plane has its own value, as y stays below the step of 7 between columns, so
// a chunk written twice, skipped or shifted shows up. The largest result is 599 * 7 + 2 + 1 =
// 4196, far from the 16-bit limit, so clamping can't hide an error.
TEST_F(ExprHost, WideRowsUseEveryChunk) {
    // Wider than one evaluation chunk with a tail, on several rows.
    int w = 600, h = 3;
    fh::Clip src = makeClip(core, format(kGray16), w, h, 1, [](int, int x, int y, int) { return x * 7 + y; });
    fh::Clip out = core.clip("std", "Expr", fh::Map().set("clips", std::vector<fh::Clip>{src}).set("expr", "x 1 +"));
    fh::Frame f = out.frame(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(f.at<uint16_t>(0, x, y), x * 7 + y + 1) << x << "," << y;
}

TEST_F(ExprHost, PixelAccessStaysInsideTinyAndWidePlanes) {
    // Offsets far past planes narrower and shorter than them, and past
    // the chunk edges of a wide one: clamped or mirrored, never outside.
    auto value = [](int, int x, int y, int) { return double((x * 5 + y * 3) % 200); };
    // Reflects an index at both borders without repeating the edge sample. For size 3 the period
    // is 4: index 3 gives 4 - 3 = 1, and index -7 gives -3, then 1 after the period is added. That
    // addition is needed because % keeps the sign of its left operand. Size 1 returns early, as
    // its period of 0 would be a division by zero.
    auto mirrored = [](int i, int size) {
        if (size == 1) return 0;
        int period = 2 * (size - 1), k = ((i % period) + period) % period;
        return k < size ? k : period - k;
    };
    // The integer and the float format go through the same sizes, with the expected value clamped
    // for the integer one alone.
    for (Fmt f : {kGray8, kGrayS})
        for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{600, 3}}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(f.bits));
            // The lambda ignores the plane and frame number, so the expected values below pass 0
            // for both.
            fh::Clip src = makeClip(core, format(f), w, h, 1, value);
            fh::Clip out = core.clip("std", "Expr", fh::Map().set("clips", std::vector<fh::Clip>{src})
                                                         .set("expr", "x[-7,3]:m x[300,-1] + x[0,-5] -"));
            fh::Frame fr = out.frame(0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Only the access marked `:m` is mirrored; the others stop at the border. x +
                    // 300 can leave the plane only on the right, and y - 1 and y - 5 only at the
                    // top, so one bound is enough for each.
                    double want = value(0, mirrored(x - 7, w), mirrored(y + 3, h), 0) +
                                  value(0, std::min(x + 300, w - 1), std::max(y - 1, 0), 0) -
                                  value(0, x, std::max(y - 5, 0), 0);
                    // The sum can run from -199 to 398. Integer output is cut to 0..255, while
                    // float output must keep the value as it is.
                    if (f.st == stInteger) want = std::clamp(want, 0.0, 255.0);
                    ASSERT_EQ(sampleAt(fr, 0, x, y), want) << x << "," << y;
                }
        }
}

// Expressions the integer lanes take, through the whole filter (rows
// padded for offsets, two clips, X and Y, 8 to 16 bits in and out), give
// the pictures of the same expression kept on the float lanes by a final
// scaling that changes no value (0.5 * 2 *: a constant that is not integral).
TEST_F(ExprHost, IntegerLanesGiveTheFloatLanesPictures) {
    // Each row should be a program that lanesFor admits to integer lanes. One that falls back to
    // float would compare the float path with itself and pass without testing anything. The
    // optional third member asks for another output depth, so storing is covered both with and
    // without a change of format.
    const struct {
        const char *expr;
        Fmt in;
        std::optional<Fmt> out;
    } cases[] = {
        {"x 128 > 255 0 ?", kGray8, {}},
        {"x y - abs 10 > 255 0 ?", kGray8, {}},
        {"x[-1,-1] x[2,0]:m + x[0,3] - 2 * y min", kGray8, {}},
        {"x X + Y - y max", kGray10, {}},
        {"x y * 300 -", kGray8, kGray16},
        {"x 3 % y bitand x bitnot bitxor", kGray16, {}},
        {"x 40000 - abs y - Y *", kGray16, kGray10},
    };
    const int w = 300, h = 5;  // a chunk and a tail per row
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expr);
        // The largest sample of the input depth, 1023 for 10 bits. The shift holds only for
        // integer inputs, which is what the table has.
        const double top = double((1 << c.in.bits) - 1);
        const auto samples = [top](int seed) {
            return [top, seed](int, int x, int y, int) {
                // A hash of position and seed, in unsigned arithmetic so that it may wrap. It
                // gives the same sample each time it is asked, and the two seeds give two unlike
                // clips.
                const uint32_t v = uint32_t(x * 7919 + y * 104729 + seed) * 2654435761u;
                // About one sample in five is exactly 0 or `top`, where clamping and comparisons
                // change their result. The others are spread over the whole range, as the
                // remainder is taken by top + 1.
                return (v >> 7) % 5 == 0 ? top * ((v >> 3) & 1) : double((v >> 8) % uint32_t(top + 1));
            };
        };
        const std::vector<fh::Clip> clips{makeClip(core, format(c.in), w, h, 1, samples(1)),
                                          makeClip(core, format(c.in), w, h, 1, samples(2))};
        // Both runs share the same clips and output format, so the text of the expression is the
        // only difference between them.
        const auto run = [&](const std::string &expr) {
            fh::Map args;
            args.set("clips", clips).set("expr", expr);
            if (c.out) args.set("format", int64_t(id(*c.out)));
            return core.clip("std", "Expr", args).frame(0);
        };
        // The appended factors multiply to 1 and are powers of two, so for values of this size
        // they move only the exponent and no digit is lost.
        const fh::Frame integer = run(c.expr), floating = run(std::string(c.expr) + " 0.5 * 2 *");
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(sampleAt(integer, 0, x, y), sampleAt(floating, 0, x, y)) << x << "," << y;
    }
}

TEST_F(ExprHost, SeveralClipsOfDifferentDepths) {
    // Adding 10 per frame makes the frame number readable from the samples, which the test of
    // frame 4 below depends on.
    fh::Clip a = makeClip(core, format(kGray8), 4, 2, 3, [](int, int x, int, int n) { return x + 10 * n; });
    fh::Clip b = makeClip(core, format(kGray16), 4, 2, 5, [](int, int x, int, int) { return 1000 + x; });
    fh::Clip c = makeClip(core, format(kGrayS), 4, 2, 3, [](int, int, int, int) { return 0.5; });
    fh::Clip out = core.clip("std", "Expr",
                             fh::Map().set("clips", std::vector<fh::Clip>{a, b, c}).set("expr", "y x - z +"));
    EXPECT_EQ(out.num_frames(), 5);  // the longest input
    EXPECT_EQ(out.format().bitsPerSample, 8);  // the first clip's format
    // The expression is b - a + 0.5. In frame 1 that is 1000 + x - (x + 10) + 0.5 = 990.5 for each
    // x, which 8-bit output cuts to 255.
    fh::Frame f1 = out.frame(1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(f1.at<uint8_t>(0, x, 0), 255) << "clamped";
    fh::Clip out16 = core.clip("std", "Expr",
                               fh::Map()
                                   .set("clips", std::vector<fh::Clip>{a, b, c})
                                   .set("expr", "y x - z +")
                                   .set("format", int64_t(id(kGray16))));
    // Frame 4 reads the last frame (2) of the shorter clips.
    fh::Frame f4 = out16.frame(4);
    // b - a + 0.5 is 1000 + x - (x + 20) + 0.5 = 980.5. The half rounds up to 981, hence the + 1
    // in the expected value.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(f4.at<uint16_t>(0, x, 0), 1000 + x - (x + 20) + 1) << x;
}

TEST_F(ExprHost, OneExpressionPerPlaneRepeatsTheLastAndEmptyCopies) {
    VSVideoFormat yuv = core.query_format(cfYUV, stInteger, 8, 1, 1);
    // The planes start at 10, 20 and 30 and each row rises by less than 10, so a sample taken from
    // the wrong plane can't pass for the right one.
    fh::Clip src = makeClip(core, yuv, 8, 4, 1, [](int p, int x, int, int) { return 10 * (p + 1) + x; });
    auto run = [&](std::vector<std::string> exprs) {
        fh::Map args;
        args.set("clips", std::vector<fh::Clip>{src});
        // append keeps the earlier entries, so the list reaches the filter in plane order; set
        // would leave only the last one.
        for (const std::string &e : exprs) args.append("expr", e);
        return core.clip("std", "Expr", args).frame(0);
    };
    fh::Frame one = run({"x 1 +"});
    fh::Frame two = run({"x 1 +", "x 2 +"});
    fh::Frame copy = run({"", "x 3 +"});
    for (int p = 0; p < 3; ++p) {
        // Column 1 exists in every plane: with both subsampling shifts at 1, the second and third
        // planes are 4 by 2.
        int x = 1;
        int orig = 10 * (p + 1) + x;
        EXPECT_EQ(one.at<uint8_t>(p, x, 0), orig + 1) << "plane " << p;
        // With two expressions the second also serves plane 2, so its sample 31 becomes 33, while
        // plane 0 goes from 11 to 12.
        EXPECT_EQ(two.at<uint8_t>(p, x, 0), orig + (p == 0 ? 1 : 2)) << "plane " << p;
        EXPECT_EQ(copy.at<uint8_t>(p, x, 0), orig + (p == 0 ? 0 : 3)) << "plane " << p;
    }
}

// The registers and rows a request evaluates with are reused by later and
// concurrent requests: every frame must see only its own samples, number
// and property, whatever ran before it or beside it.
TEST_F(ExprHost, FramesEvaluatedTogetherAndInTurnKeepTheirOwnValues) {
    constexpr int kFrames = 24, kW = 70, kH = 5;
    // 17 and 97 share no factor and there are only 24 frames, so no two frames carry the same
    // picture. A row left over from another frame therefore can't go unnoticed.
    auto value = [](int, int x, int y, int i) { return double((x * 3 + y * 11 + i * 17) % 97); };
    for (Fmt f : {kGray8, kGrayS}) {
        SCOPED_TRACE(f.bits);
        std::vector<fh::Frame> frames;
        for (int i = 0; i < kFrames; ++i) {
            frames.push_back(fh::test::makeFrame(core, format(f), kW, kH, value, i));
            // The property must be written while the frame is still held here, before the clip is
            // made from the list. It is twice the frame number, so it differs from N in every
            // frame but the first.
            fh::api()->mapSetInt(frames.back().props_rw(), "Weight", i * 2, maReplace);
        }
        fh::Clip src = core.clip_from_frames(frames);
        fh::Clip out = core.clip("std", "Expr", fh::Map().set("clips", std::vector<fh::Clip>{src})
                                                     .set("expr", "x[2,-1] x + N + x.Weight -"));
        // Returns a result instead of asserting, because it runs on worker threads, which count
        // misses and leave the assertion to the main thread.
        auto check = [&](int i) {
            fh::Frame fr = out.frame(i);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    // N adds i and the property takes away 2 * i, which leaves -i. Taking either
                    // from another frame changes the sum. It can drop below zero, for example 0 +
                    // 0 - 23, so integer output needs the lower clamp.
                    double want =
                        value(0, std::min(x + 2, kW - 1), std::max(y - 1, 0), i) + value(0, x, y, i) + i - 2 * i;
                    if (f.st == stInteger) want = std::clamp(want, 0.0, 255.0);
                    if (sampleAt(fr, 0, x, y) != want) return false;
                }
            return true;
        };
        std::vector<std::thread> threads;
        std::vector<int> wrong(4, 0);
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                // Each thread has its own start and stride: thread 0 goes 0, 1, 2, thread 1 goes
                // 5, 7, 9. Different frames are thus requested side by side, and strides that
                // divide 24 come back to frames already asked for. No lock is needed, as each
                // thread writes only its own counter.
                for (int k = 0; k < kFrames; ++k) wrong[size_t(t)] += !check((k * (t + 1) + t * 5) % kFrames);
            });
        // The counters may be read only after every thread has ended.
        for (std::thread &t : threads) t.join();
        EXPECT_EQ(wrong, std::vector<int>(4, 0));
        // A second pass on one thread, from the last frame down, covers reuse in an order the
        // threads did not follow.
        for (int i = kFrames - 1; i >= 0; --i) EXPECT_TRUE(check(i)) << "frame " << i;
    }
}

TEST_F(ExprHost, KeepsTheFirstClipsProperties) {
    fh::Frame f = fh::test::makeFrame(core, format(kGray8), 4, 2, [](int, int, int, int) { return 1; });
    // Set on the frame before the clip is built from it, so that the source clip already carries
    // the property.
    fh::api()->mapSetInt(f.props_rw(), "Marker", 42, maReplace);
    fh::Clip src = core.clip_from_frames({f});
    fh::Clip out = core.clip("std", "Expr", fh::Map().set("clips", std::vector<fh::Clip>{src}).set("expr", "x"));
    EXPECT_EQ(out.frame(0).prop_int("Marker"), 42);
}

TEST_F(ExprHost, RefusesBadInput) {
    fh::Clip gray = makeClip(core, format(kGray8), 4, 2, 1, [](int, int, int, int) { return 0; });
    fh::Clip wide = makeClip(core, format(kGray8), 8, 2, 1, [](int, int, int, int) { return 0; });
    // The same 4 by 2 size as `gray`, so pairing them is refused for the planes and subsampling
    // alone, while `wide` differs in its dimensions alone.
    fh::Clip yuv = makeClip(core, core.query_format(cfYUV, stInteger, 8, 1, 1), 4, 2, 1,
                            [](int, int, int, int) { return 0; });
    // The core can describe this format and a clip of it can be made; it is the filter that must
    // refuse it.
    fh::Clip gray32 = makeClip(core, core.query_format(cfGray, stInteger, 32), 4, 2, 1,
                               [](int, int, int, int) { return 0; });
    // A format of 0 means that the argument is not passed. The message is compared as a whole, so
    // a change of wording in the filter has to be made here too.
    struct Case {
        std::vector<fh::Clip> clips;
        std::vector<std::string> exprs;
        int64_t format;
        const char *message;
    };
    // One clip more than the limit of 26 named in the message.
    std::vector<fh::Clip> many(27, gray);
    // Positions in the messages count from 1: in "x foo +" the word foo starts at character 3. The
    // last row mixes a computed plane with a copied one, and copying can't turn 8-bit samples into
    // 16-bit ones.
    const Case cases[] = {
        {{gray}, {"x foo +"}, 0, "Expr: failed to convert 'foo' to float (at character 3)"},
        {{gray}, {"x +"}, 0, "Expr: insufficient values on the stack for '+' (at character 3)"},
        {{gray}, {"x x"}, 0, "Expr: the expression leaves 2 values on the stack, it must leave exactly 1"},
        {{gray}, {"y"}, 0, "Expr: 'y' refers to clip 2, but only 1 clip is given (at character 1)"},
        {{gray}, {"x", "x"}, 0, "Expr: more expressions given than there are planes"},
        {{gray, wide}, {"x y +"}, 0, "Expr: all inputs must have the same number of planes, subsampling and dimensions"},
        {{gray, yuv}, {"x y +"}, 0, "Expr: all inputs must have the same number of planes, subsampling and dimensions"},
        {{gray32}, {"x"}, 0, "Expr: only 8-16 bit integer and 16/32 bit float input is supported"},
        {many, {"x"}, 0, "Expr: at most 26 input clips are allowed"},
        {{gray}, {"x"}, 12345, "Expr: invalid output format 12345"},
        {{gray}, {"x"}, int64_t(pfYUV420P8), "Expr: the output format must have the same number of planes and "
                                            "subsampling as the input"},
        {{yuv}, {"x", ""}, int64_t(pfYUV420P16), "Expr: plane 1 has an empty expression, which copies it from the "
                                                 "first clip; that needs the output format to be the first clip's"},
    };
    for (const Case &c : cases) {
        fh::Map args;
        args.set("clips", c.clips);
        for (const std::string &e : c.exprs) args.append("expr", e);
        if (c.format) args.set("format", c.format);
        EXPECT_EQ(core.error_of("std", "Expr", args), c.message);
    }
}

TEST_F(ExprHost, AcceptsFormatIdsOfBothApiVersions) {
    fh::Clip gray = makeClip(core, format(kGray8), 4, 2, 1, [](int, int, int, int) { return 7; });
    // Two different ids have to lead to the same 16-bit gray output. The sample stays 7 because a
    // change of format converts the type and does not rescale.
    for (int64_t gray16 : {int64_t(pfGray16), int64_t(1000011)}) {
        fh::Clip out = core.clip("std", "Expr",
                                 fh::Map().set("clips", std::vector<fh::Clip>{gray}).set("expr", "x").set("format", gray16));
        EXPECT_EQ(out.format().bitsPerSample, 16) << gray16;
        EXPECT_EQ(out.frame(0).at<uint16_t>(0, 0, 0), 7);
    }
}

TEST_F(ExprHost, ToolkitScalingCall) {
    // The motion toolkit scales float super clips this way.
    fh::Clip src = makeClip(core, format(kGrayS), 16, 4, 2, [](int, int x, int y, int n) {
        return double(float(x + y * 16 + n) / 255.0f);
    });
    fh::Map args;
    // The arguments are filled through the C API instead of the Map helpers, so the filter sees
    // them as a plugin would pass them. A length of -1 tells mapSetData to measure the
    // null-terminated string.
    fh::api()->mapSetNode(args.get(), "clips", src.get(), maAppend);
    fh::api()->mapSetData(args.get(), "expr", "x 255 *", -1, dtUtf8, maReplace);
    fh::Clip out = core.clip("std", "Expr", args);
    fh::Frame f = out.frame(1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            // The same float division as in the generator, with n = 1 for frame 1. The widening to
            // double and back on the way into the clip loses nothing.
            float v = float(x + y * 16 + 1) / 255.0f;
            // Comparing bit patterns demands the very float that a single multiplication gives,
            // with no allowance for a different rounding.
            EXPECT_EQ(std::bit_cast<uint32_t>(f.at<float>(0, x, y)), std::bit_cast<uint32_t>(v * 255.0f));
        }
}

} // namespace
