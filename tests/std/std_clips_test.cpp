// The clip-shaping standard functions through the host: which source frame
// each output frame is, lengths, frame rates, durations and refusals.
#include "std_test_clips.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using fh::test::frameNumberOf;
using fh::test::numberedClip;

class StdClips : public testing::Test {
protected:
    fh::Core core{2};

    // Fetches every frame from first to last, so it suits short clips only. The endless Loop clip
    // below is checked through a single frame instead.
    std::vector<int> frameNumbers(const fh::Clip &c) const {
        std::vector<int> out;
        for (int i = 0; i < c.num_frames(); ++i) out.push_back(frameNumberOf(c.frame(i)));
        return out;
    }
    // Returns the two properties as stored, without reducing them, so a comparison with {1, 24}
    // would fail for an equal but unreduced 2/48.
    static std::pair<int64_t, int64_t> duration(const fh::Frame &f) {
        return {f.prop_int("_DurationNum"), f.prop_int("_DurationDen")};
    }
    // A clip whose frames carry _DurationNum/_DurationDen of 1/25.
    fh::Clip timedClip(int count) const {
        // AssumeFPS writes the duration properties that the rate tests start from. With fpsden
        // left out the rate is 25/1, and each frame lasts 1/25.
        fh::Clip src = numberedClip(core, count);
        return core.clip("std", "AssumeFPS", fh::Map().set("clip", src).set("fpsnum", int64_t(25)));
    }
};

TEST_F(StdClips, BlankClipDefaults) {
    fh::Clip c = core.clip("std", "BlankClip");
    EXPECT_EQ(c.width(), 640);
    EXPECT_EQ(c.height(), 480);
    EXPECT_EQ(c.num_frames(), 240);
    EXPECT_EQ(c.info().fpsNum, 24);
    EXPECT_EQ(c.info().fpsDen, 1);
    EXPECT_EQ(c.format().colorFamily, cfRGB);
    EXPECT_EQ(c.format().bitsPerSample, 8);
    // Frame 239 is the last of the 240, and (639, 479) is the last sample of the third plane, so
    // the far end of the defaults is covered.
    fh::Frame f = c.frame(239);
    EXPECT_EQ(f.at<uint8_t>(2, 639, 479), 0);
    EXPECT_EQ(duration(f), (std::pair<int64_t, int64_t>{1, 24}));
}

TEST_F(StdClips, BlankClipArgumentsAndColours) {
    struct Case {
        int64_t format;
        std::vector<double> color;
        std::vector<double> expected;  // per plane
    };
    // With no colour given, integer chroma sits at half the range, 1 << (bits - 1): 128 for 8 bits
    // and 512 for 10. Float chroma is centred on 0. A single colour value serves every plane, as
    // {16} shows, and 200.4 is rounded to 200 in an integer format.
    const Case cases[] = {
        {pfYUV420P8, {}, {0, 128, 128}},
        {pfYUV420P10, {}, {0, 512, 512}},
        {pfYUV444PS, {}, {0, 0, 0}},
        {pfRGB48, {1000, 2000, 65535}, {1000, 2000, 65535}},
        {pfGray8, {200.4}, {200}},
        {pfYUV444P8, {16}, {16, 16, 16}},
        {pfGrayH, {0.25}, {0.25}},
        {3000010, {}, {0, 128, 128}},  // the same format by its older id
    };
    for (const Case &c : cases) {
        fh::Map args;
        args.set("width", 32).set("height", 16).set("format", c.format).set("length", 3);
        args.set("fpsnum", int64_t(30000)).set("fpsden", int64_t(1001));
        // An empty list stands for an omitted argument, so these cases exercise the default colour
        // rather than an empty array.
        if (!c.color.empty()) args.set("color", c.color);
        fh::Clip clip = core.clip("std", "BlankClip", args);
        ASSERT_EQ(clip.num_frames(), 3);
        EXPECT_EQ(clip.info().fpsNum, 30000);
        fh::Frame f = clip.frame(2);
        // Each plane is sampled at its own bottom right corner. For 4:2:0 at 32x16 the chroma
        // planes are 16x8, so the position is (15, 7) there and (31, 15) in luma.
        for (int p = 0; p < f.format().numPlanes; ++p)
            EXPECT_EQ(fh::test::sampleAt(f, p, f.width(p) - 1, f.height(p) - 1), c.expected[size_t(p)])
                << "format " << c.format << " plane " << p;
    }
}

TEST_F(StdClips, BlankClipTakesItsShapeFromAClip) {
    // The model is 12x6 with 7 frames at 50/2. Only the length is overridden in the first call, so
    // the other values must come from the model; the last check drops the override and gets 7
    // frames.
    fh::Clip model = numberedClip(core, 7, 12, 6, 50, 2);
    fh::Clip c = core.clip("std", "BlankClip", fh::Map().set("clip", model).set("length", 2));
    EXPECT_EQ(c.width(), 12);
    EXPECT_EQ(c.height(), 6);
    EXPECT_EQ(c.num_frames(), 2);
    EXPECT_EQ(c.info().fpsNum, 25);  // reduced
    EXPECT_EQ(c.info().fpsDen, 1);
    EXPECT_EQ(c.format().colorFamily, cfGray);
    EXPECT_EQ(core.clip("std", "BlankClip", fh::Map().set("clip", model)).num_frames(), 7);
}

TEST_F(StdClips, BlankClipRefusals) {
    struct Case {
        fh::Map args;
        const char *message;
    };
    // Each entry changes just what is needed to break one rule, with the defaults filling in the
    // rest. The colour cases rely on the default format being 8-bit RGB: it has three planes, so
    // two values fit neither allowed count, and 256 is one past its maximum.
    const Case cases[] = {
        {fh::Map().set("width", 0), "BlankClip: invalid width or height"},
        {fh::Map().set("format", int64_t(pfYUV420P8)).set("width", 33),
         "BlankClip: width and height must be multiples of the format's subsampling"},
        {fh::Map().set("length", 0), "BlankClip: invalid length"},
        {fh::Map().set("fpsnum", int64_t(25)).set("fpsden", int64_t(0)), "BlankClip: invalid frame rate"},
        {fh::Map().set("format", int64_t(77)), "BlankClip: invalid format 77"},
        {fh::Map().set("color", std::vector<double>{1, 2}), "BlankClip: color must have one value or one per plane (3)"},
        {fh::Map().set("color", std::vector<double>{256, 0, 0}),
         "BlankClip: color value 256 out of range for the format"},
    };
    for (const Case &c : cases) EXPECT_EQ(core.error_of("std", "BlankClip", c.args), c.message);
}

TEST_F(StdClips, SelectEvery) {
    struct Case {
        int frames, cycle;
        std::vector<int64_t> offsets;
        std::vector<int> expected;
    };
    // Every cycle contributes the listed offsets in the order given, repeats included. With 10
    // frames, cycle 3 and offsets {0, 2}, the cycles start at 0, 3, 6 and 9. The last one yields 9
    // but not 11, giving 7 frames. With cycle 4 and offsets {3, 0}, the last cycle would need
    // frame 11 first, so frame 8 is dropped too.
    const Case cases[] = {
        {10, 2, {0}, {0, 2, 4, 6, 8}},
        {10, 2, {1}, {1, 3, 5, 7, 9}},
        {10, 3, {0, 2}, {0, 2, 3, 5, 6, 8, 9}},
        {10, 4, {3, 0}, {3, 0, 7, 4}},  // the partial last cycle stops at offset 3
        {5, 5, {4, 4}, {4, 4}},
        {4, 1, {0}, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        fh::Clip src = numberedClip(core, c.frames);
        fh::Clip out = core.clip("std", "SelectEvery",
                                 fh::Map().set("clip", src).set("cycle", c.cycle).set("offsets", c.offsets));
        EXPECT_EQ(frameNumbers(out), c.expected) << "cycle " << c.cycle;
    }
}

TEST_F(StdClips, SelectEveryAdjustsRateAndDuration) {
    fh::Clip src = timedClip(12);
    // Three of every four frames are kept, so each one must last 4/3 as long for the running time
    // to hold: 1/25 * 4/3 = 4/75. The rate is the reciprocal, 75/4.
    fh::Map args = fh::Map().set("clip", src).set("cycle", 4).set("offsets", std::vector<int64_t>{0, 1, 3});
    fh::Clip out = core.clip("std", "SelectEvery", args);
    EXPECT_EQ(out.info().fpsNum, 75);  // 25 * 3 / 4
    EXPECT_EQ(out.info().fpsDen, 4);
    EXPECT_EQ(duration(out.frame(1)), (std::pair<int64_t, int64_t>{4, 75}));
    // With modify_duration off, the selected frame keeps the 1/25 it had in the source.
    fh::Clip same = core.clip("std", "SelectEvery", fh::Map(args).set("modify_duration", 0));
    EXPECT_EQ(duration(same.frame(1)), (std::pair<int64_t, int64_t>{1, 25}));
    // The toolkit passes a single offset as a plain integer.
    fh::Clip one = core.clip("std", "SelectEvery",
                             fh::Map().set("clip", src).set("cycle", 4).set("offsets", int64_t(2)));
    EXPECT_EQ(frameNumbers(one), (std::vector<int>{2, 6, 10}));
}

TEST_F(StdClips, SelectEveryRefusals) {
    // The source has only 3 frames, which the last refusal depends on: offset 5 is valid within a
    // cycle of 8, but the clip ends before frame 5, so nothing would be selected. Offset 2 in a
    // cycle of 2 fails earlier, since offsets run from 0 to cycle - 1.
    fh::Clip src = numberedClip(core, 3);
    EXPECT_EQ(core.error_of("std", "SelectEvery", fh::Map().set("clip", src).set("cycle", 0).set("offsets", int64_t(0))),
              "SelectEvery: invalid cycle");
    EXPECT_EQ(core.error_of("std", "SelectEvery", fh::Map().set("clip", src).set("cycle", 2).set("offsets", int64_t(2))),
              "SelectEvery: invalid offset 2");
    EXPECT_EQ(core.error_of("std", "SelectEvery", fh::Map().set("clip", src).set("cycle", 8).set("offsets", int64_t(5))),
              "SelectEvery: the clip is too short to select any frame");
}

TEST_F(StdClips, Interleave) {
    fh::Clip a = numberedClip(core, 3);
    // Adding 100 to the samples marks the frames of b, so a number read from the output tells both
    // the source clip and the frame: 101 is frame 1 of b.
    fh::Clip b = core.clip("std", "Expr", fh::Map().set("clips", std::vector<fh::Clip>{numberedClip(core, 2)}).set("expr", "x 100 +"));
    // Without extend the output stops with the shorter clip. Two rounds of two clips give 4
    // frames, and frame 2 of a is left out.
    fh::Clip out = core.clip("std", "Interleave", fh::Map().set("clips", std::vector<fh::Clip>{a, b}));
    EXPECT_EQ(frameNumbers(out), (std::vector<int>{0, 100, 1, 101}));
    EXPECT_EQ(out.info().fpsNum, 50);
    // With extend the longer clip sets the number of rounds. In the third round b has no frame 2,
    // so its last frame, 101, is repeated.
    fh::Clip extended = core.clip("std", "Interleave", fh::Map().set("clips", std::vector<fh::Clip>{a, b}).set("extend", 1));
    EXPECT_EQ(frameNumbers(extended), (std::vector<int>{0, 100, 1, 101, 2, 101}));
}

TEST_F(StdClips, InterleaveDurationsAndMismatch) {
    fh::Clip a = timedClip(2), b = timedClip(2), c = timedClip(2);
    // Three clips share the time one had, so the rate is 25 * 3 = 75 and each duration 1/25 / 3 =
    // 1/75. Output frame 4 is frame 1 of b, as 4 / 3 = 1 and 4 % 3 = 1.
    fh::Clip out = core.clip("std", "Interleave", fh::Map().set("clips", std::vector<fh::Clip>{a, b, c}));
    EXPECT_EQ(out.num_frames(), 6);
    EXPECT_EQ(out.info().fpsNum, 75);
    EXPECT_EQ(duration(out.frame(4)), (std::pair<int64_t, int64_t>{1, 75}));
    fh::Clip kept = core.clip("std", "Interleave",
                              fh::Map().set("clips", std::vector<fh::Clip>{a, b}).set("modify_duration", 0));
    EXPECT_EQ(duration(kept.frame(1)), (std::pair<int64_t, int64_t>{1, 25}));

    fh::Clip wide = numberedClip(core, 2, 16, 4);
    EXPECT_EQ(core.error_of("std", "Interleave", fh::Map().set("clips", std::vector<fh::Clip>{a, wide})),
              "Interleave: the clips' formats, dimensions or frame rates don't match (clip 2)");
    fh::Clip mixed = core.clip("std", "Interleave",
                               fh::Map().set("clips", std::vector<fh::Clip>{a, wide}).set("mismatch", 1));
    // A width of 0 marks a clip whose dimensions vary. The real size is then known only from each
    // frame, and frame 1 comes from the wide clip.
    EXPECT_EQ(mixed.width(), 0);
    EXPECT_EQ(mixed.frame(1).width(), 16);
    // Interleaving one clip changes nothing, so the same node is expected back, not a filter
    // wrapped around it. Comparing the pointers checks this.
    fh::Clip single = core.clip("std", "Interleave", fh::Map().set("clips", std::vector<fh::Clip>{a}));
    EXPECT_EQ(single.get(), a.get());
}

TEST_F(StdClips, AssumeFpsAndCache) {
    fh::Clip src = numberedClip(core, 4);
    // 60000/2002 is given unreduced on purpose of the check: both terms are divided by 2. The
    // stored duration is the reciprocal of the reduced rate, 1001/30000, while the picture content
    // and order stay as they were.
    fh::Clip out = core.clip("std", "AssumeFPS",
                             fh::Map().set("clip", src).set("fpsnum", int64_t(60000)).set("fpsden", int64_t(2002)));
    EXPECT_EQ(out.info().fpsNum, 30000);
    EXPECT_EQ(out.info().fpsDen, 1001);
    EXPECT_EQ(frameNumbers(out), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(duration(out.frame(2)), (std::pair<int64_t, int64_t>{1001, 30000}));
    // The model differs in length and size as well, but only its rate is taken over.
    fh::Clip model = numberedClip(core, 1, 8, 4, 48, 1);
    fh::Clip like = core.clip("std", "AssumeFPS", fh::Map().set("clip", src).set("src", model));
    EXPECT_EQ(like.info().fpsNum, 48);

    // The rate must come from exactly one place: neither source given is refused, and so are both
    // together.
    EXPECT_EQ(core.error_of("std", "AssumeFPS", fh::Map().set("clip", src)), "AssumeFPS: need a src clip or fpsnum");
    EXPECT_EQ(core.error_of("std", "AssumeFPS", fh::Map().set("clip", src).set("src", model).set("fpsnum", int64_t(2))),
              "AssumeFPS: cannot specify both a src clip and fpsnum/fpsden");
    EXPECT_EQ(core.error_of("std", "AssumeFPS", fh::Map().set("clip", src).set("fpsnum", int64_t(0))),
              "AssumeFPS: invalid frame rate");

    // Cache hands its input straight back, so the result is the same node.
    fh::Clip cached = core.clip("std", "Cache", fh::Map().set("clip", out));
    EXPECT_EQ(cached.get(), out.get());
}

TEST_F(StdClips, TrimAndSplice) {
    fh::Clip src = numberedClip(core, 10);
    struct Case {
        fh::Map args;
        std::vector<int> expected;
    };
    // The last frame is inclusive, so first 2 with last 4 gives three frames. An omitted first
    // means 0, and an omitted end means the end of the clip. Last 9 is the highest index valid for
    // 10 frames.
    const Case cases[] = {
        {fh::Map().set("first", 7), {7, 8, 9}},
        {fh::Map().set("first", 2).set("last", 4), {2, 3, 4}},
        {fh::Map().set("first", 1).set("length", 2), {1, 2}},
        {fh::Map().set("last", 1), {0, 1}},
        {fh::Map().set("last", 9), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    // The cases are const, so the source clip is added to a copy of each map.
    for (const Case &c : cases)
        EXPECT_EQ(frameNumbers(core.clip("std", "Trim", fh::Map(c.args).set("clip", src))), c.expected);

    // first 5 with length 6 ends at frame 10, one past the end. The same start with the largest
    // 64-bit length must give the same message, although first + length does not fit in 64 bits.
    // last and length both fix the end, so giving the two together is refused.
    const std::pair<fh::Map, const char *> refusals[] = {
        {fh::Map().set("first", -1), "Trim: invalid first frame specified (less than 0)"},
        {fh::Map().set("first", 10), "Trim: first frame beyond the clip's end"},
        {fh::Map().set("first", 5).set("last", 4), "Trim: invalid last frame specified (last is less than first)"},
        {fh::Map().set("last", 10), "Trim: last frame beyond the clip's end"},
        {fh::Map().set("first", 5).set("length", 6), "Trim: last frame beyond the clip's end"},
        {fh::Map().set("first", 5).set("length", std::numeric_limits<int64_t>::max()), "Trim: last frame beyond the clip's end"},
        {fh::Map().set("length", 0), "Trim: invalid length specified (less than 1)"},
        {fh::Map().set("last", 3).set("length", 2), "Trim: both last frame and length specified"},
    };
    for (const auto &[args, message] : refusals)
        EXPECT_EQ(core.error_of("std", "Trim", fh::Map(args).set("clip", src)), message);

    // head is frames 0 and 1, tail is frames 8 and 9. Listing tail twice below shows that one clip
    // may appear more than once in a splice.
    fh::Clip head = core.clip("std", "Trim", fh::Map().set("clip", src).set("last", 1));
    fh::Clip tail = core.clip("std", "Trim", fh::Map().set("clip", src).set("first", 8));
    fh::Clip joined = core.clip("std", "Splice", fh::Map().set("clips", std::vector<fh::Clip>{tail, head, tail}));
    EXPECT_EQ(frameNumbers(joined), (std::vector<int>{8, 9, 0, 1, 8, 9}));
    fh::Clip wide = numberedClip(core, 2, 16, 4);
    EXPECT_EQ(core.error_of("std", "Splice", fh::Map().set("clips", std::vector<fh::Clip>{src, wide})),
              "Splice: the clips' formats or dimensions don't match (clip 2)");
    // head supplies output frames 0 and 1, so frame 3 is the second frame of the wide clip and
    // keeps its own width.
    fh::Clip mixed = core.clip("std", "Splice", fh::Map().set("clips", std::vector<fh::Clip>{head, wide}).set("mismatch", 1));
    EXPECT_EQ(mixed.num_frames(), 4);
    EXPECT_EQ(mixed.frame(3).width(), 16);
}

TEST_F(StdClips, ShufflePlanes) {
    VSVideoFormat yuv420 = core.query_format(cfYUV, stInteger, 8, 1, 1);
    // The value encodes its origin: 10 per plane plus the frame number, with 100 added for clip b.
    // A sample of 11 is therefore plane 1 of frame 1 in a.
    fh::Clip a = fh::test::makeClip(core, yuv420, 8, 4, 2, [](int p, int, int, int n) { return 10 * p + n; });
    fh::Clip b = fh::test::makeClip(core, yuv420, 8, 4, 2, [](int p, int, int, int n) { return 100 + 10 * p + n; });

    fh::Clip u = core.clip("std", "ShufflePlanes",
                           fh::Map().set("clips", std::vector<fh::Clip>{a}).set("planes", int64_t(1)).set("colorfamily", int64_t(cfGray)));
    // A chroma plane taken out as gray keeps its subsampled size, so the 8x4 source gives a 4x2
    // clip.
    EXPECT_EQ(u.width(), 4);
    EXPECT_EQ(u.height(), 2);
    EXPECT_EQ(u.frame(1).at<uint8_t>(0, 3, 1), 11);

    // Luma of b with the chroma of a; planes of one clip in another order.
    fh::Clip mix = core.clip("std", "ShufflePlanes",
                             fh::Map()
                                 .set("clips", std::vector<fh::Clip>{b, a})
                                 .set("planes", std::vector<int64_t>{0, 1, 2})
                                 .set("colorfamily", int64_t(cfYUV)));
    // Two clips fill three planes here: the last one given also serves the planes after it, so
    // plane 2 comes from a and reads 20. In b it would be 120.
    fh::Frame m = mix.frame(0);
    EXPECT_EQ(m.at<uint8_t>(0, 0, 0), 100);
    EXPECT_EQ(m.at<uint8_t>(1, 0, 0), 10);
    EXPECT_EQ(m.at<uint8_t>(2, 0, 0), 20);
    EXPECT_EQ(mix.format().subSamplingW, 1);

    fh::Clip swapped = core.clip("std", "ShufflePlanes",
                                 fh::Map()
                                     .set("clips", std::vector<fh::Clip>{a})
                                     .set("planes", std::vector<int64_t>{0, 2, 1})
                                     .set("colorfamily", int64_t(3000000)));  // the older constant
    // Output plane 1 was asked for as source plane 2, whose value in frame 0 is 20.
    EXPECT_EQ(swapped.frame(0).at<uint8_t>(1, 0, 0), 20);

    // Two gray clips made from the luma of a and b act as full-size colour planes. The RGB clip
    // takes its middle plane from g1, so frame 1 reads 100 + 1 = 101 there.
    fh::Clip g0 = core.clip("std", "ShufflePlanes", fh::Map().set("clips", std::vector<fh::Clip>{a}).set("planes", int64_t(0)).set("colorfamily", int64_t(cfGray)));
    fh::Clip g1 = core.clip("std", "ShufflePlanes", fh::Map().set("clips", std::vector<fh::Clip>{b}).set("planes", int64_t(0)).set("colorfamily", int64_t(cfGray)));
    fh::Clip rgb = core.clip("std", "ShufflePlanes",
                             fh::Map()
                                 .set("clips", std::vector<fh::Clip>{g0, g1, g0})
                                 .set("planes", std::vector<int64_t>{0, 0, 0})
                                 .set("colorfamily", int64_t(cfRGB)));
    EXPECT_EQ(rgb.format().colorFamily, cfRGB);
    EXPECT_EQ(rgb.frame(1).at<uint8_t>(1, 7, 3), 101);

    // The source is 4:2:0, with an 8x4 luma plane and 4x2 chroma planes. Taking planes 0, 1 and 2
    // as RGB therefore mixes sizes, and taking plane 1 as luma with plane 0 as chroma makes the
    // chroma larger than the luma. The index 3 is one past the last plane, 2.
    const std::pair<fh::Map, const char *> refusals[] = {
        {fh::Map().set("clips", std::vector<fh::Clip>{a}).set("planes", int64_t(3)).set("colorfamily", int64_t(cfGray)),
         "ShufflePlanes: plane 3 does not exist in clip 1"},
        {fh::Map().set("clips", std::vector<fh::Clip>{a}).set("planes", std::vector<int64_t>{0, 1}).set("colorfamily", int64_t(cfYUV)),
         "ShufflePlanes: 3 plane indices are needed"},
        {fh::Map().set("clips", std::vector<fh::Clip>{a}).set("planes", std::vector<int64_t>{0, 1, 2}).set("colorfamily", int64_t(cfRGB)),
         "ShufflePlanes: RGB planes must all have the same dimensions"},
        {fh::Map().set("clips", std::vector<fh::Clip>{a}).set("planes", std::vector<int64_t>{1, 0, 0}).set("colorfamily", int64_t(cfYUV)),
         "ShufflePlanes: the chroma planes must be the luma's size divided by a power of 2"},
        {fh::Map().set("clips", std::vector<fh::Clip>{a}).set("planes", int64_t(0)).set("colorfamily", int64_t(7)),
         "ShufflePlanes: colorfamily must be Gray, RGB or YUV"},
    };
    for (const auto &[args, message] : refusals) EXPECT_EQ(core.error_of("std", "ShufflePlanes", args), message);
}

TEST_F(StdClips, StackHorizontalAndVertical) {
    VSVideoFormat yuv420 = core.query_format(cfYUV, stInteger, 16, 1, 1);
    // Samples encode plane, row and column as 1000 * p + 10 * y + x. The offsets 500 in b and 700
    // in c tell the clips apart across a seam.
    fh::Clip a = fh::test::makeClip(core, yuv420, 4, 2, 1, [](int p, int x, int y, int) { return 1000 * p + 10 * y + x; });
    fh::Clip b = fh::test::makeClip(core, yuv420, 6, 2, 3, [](int p, int x, int y, int) { return 500 + 1000 * p + 10 * y + x; });
    fh::Clip h = core.clip("std", "StackHorizontal", fh::Map().set("clips", std::vector<fh::Clip>{a, b}));
    EXPECT_EQ(h.width(), 10);
    // The output is as long as the longest input. Clip a has a single frame, so output frame 2
    // still shows that frame on the left.
    EXPECT_EQ(h.num_frames(), 3);
    fh::Frame fhz = h.frame(2);
    // Column 3 is the last of a, and column 4 is column 0 of b: 500 + 10 * 1 + 0 = 510. In the
    // chroma planes the seam lies at column 2 instead.
    EXPECT_EQ(fhz.at<uint16_t>(0, 3, 1), 13);
    EXPECT_EQ(fhz.at<uint16_t>(0, 4, 1), 510);
    EXPECT_EQ(fhz.at<uint16_t>(1, 2, 0), 1500);  // chroma: a is 2 wide

    fh::Clip c = fh::test::makeClip(core, yuv420, 4, 4, 1, [](int p, int x, int y, int) { return 700 + 1000 * p + 10 * y + x; });
    fh::Clip v = core.clip("std", "StackVertical", fh::Map().set("clips", std::vector<fh::Clip>{a, c}));
    EXPECT_EQ(v.height(), 6);
    fh::Frame fv = v.frame(0);
    // Luma row 2 is row 0 of c, hence 703. In chroma a is only 1 row high, so row 2 of plane 2 is
    // row 1 of c: 700 + 2000 + 10 + 1 = 2711.
    EXPECT_EQ(fv.at<uint16_t>(0, 3, 1), 13);
    EXPECT_EQ(fv.at<uint16_t>(0, 3, 2), 703);
    EXPECT_EQ(fv.at<uint16_t>(2, 1, 2), 2711);

    // Only the dimension along the seam must agree: a and b have equal heights but widths 4 and 6,
    // while a and c have equal widths but heights 2 and 4.
    EXPECT_EQ(core.error_of("std", "StackVertical", fh::Map().set("clips", std::vector<fh::Clip>{a, b})),
              "StackVertical: clip 2 must have the first clip's format and width");
    EXPECT_EQ(core.error_of("std", "StackHorizontal", fh::Map().set("clips", std::vector<fh::Clip>{a, c})),
              "StackHorizontal: clip 2 must have the first clip's format and height");
}

TEST_F(StdClips, VariableFormatClipsAreRefusedWherePixelsAreRead) {
    VSVideoFormat yuv = core.query_format(cfYUV, stInteger, 8, 1, 1);
    fh::Clip gray = numberedClip(core, 2);
    fh::Clip color = fh::test::makeClip(core, yuv, 8, 4, 2, [](int, int, int, int) { return 0; });
    fh::Clip variable = core.clip("std", "Interleave",
                                  fh::Map().set("clips", std::vector<fh::Clip>{gray, color}).set("mismatch", 1));
    // The later checks mean nothing unless the interleaved clip really has no fixed format, so the
    // test stops here if it has one.
    ASSERT_EQ(variable.format().colorFamily, cfUndefined);
    const std::vector<fh::Clip> clips{variable, variable};
    struct Case {
        const char *function;
        fh::Map args;
        const char *message;
    };
    const Case cases[] = {
        {"Expr", fh::Map().set("clips", clips).set("expr", "x"),
         "Expr: only clips with constant format and dimensions are allowed"},
        {"StackHorizontal", fh::Map().set("clips", clips),
         "StackHorizontal: only clips with constant format and dimensions are allowed"},
        {"ShufflePlanes", fh::Map().set("clips", clips).set("planes", int64_t(0)).set("colorfamily", int64_t(cfGray)),
         "ShufflePlanes: only clips with constant format and dimensions are allowed"},
        {"PlaneStats", fh::Map().set("clipa", variable),
         "PlaneStats: only clips with constant format and dimensions are allowed"},
    };
    // These messages carry no frame number, because the call itself is refused, before any frame
    // is requested.
    for (const Case &c : cases) EXPECT_EQ(core.error_of("std", c.function, c.args), c.message) << c.function;
    // Functions that only pick frames pass variable clips through.
    fh::Clip picked = core.clip("std", "SelectEvery",
                                fh::Map().set("clip", variable).set("cycle", 2).set("offsets", int64_t(1)));
    // The variable clip alternates gray and colour frames. Cycle 2 with offset 1 picks frame 1, a
    // colour one, and trimming from frame 2 starts at a gray one.
    EXPECT_EQ(picked.frame(0).format().colorFamily, cfYUV);
    EXPECT_EQ(core.clip("std", "Trim", fh::Map().set("clip", variable).set("first", 2)).frame(0).format().colorFamily,
              cfGray);
}

// A clip that declares one size and serves frames of another, as a faulty
// filter upstream might.
struct LyingSource {
    // Holds the one frame served for every request. The filter owns this object, and deleting it
    // in lyingFree gives up the frame reference.
    fh::Frame frame;
};

const VSFrame *VS_CC lyingGetFrame(int, int reason, void *inst, void **, VSFrameContext *, VSCore *, const VSAPI *vsapi) {
    // This source has no inputs to wait for, so it answers at the initial activation and returns
    // null for other reasons.
    if (reason != arInitial) return nullptr;
    // The host takes ownership of the returned reference. Adding one per call keeps the stored
    // frame alive for the next request.
    return vsapi->addFrameRef(static_cast<LyingSource *>(inst)->frame.get());
}

void VS_CC lyingFree(void *inst, VSCore *, const VSAPI *) { delete static_cast<LyingSource *>(inst); }

TEST_F(StdClips, FramesThatContradictTheirClipAreRefused) {
    VSVideoFormat gray = core.query_format(cfGray, stInteger, 8);
    // The info declares 64x32 while the frame made below is 8x4. The format is the same in both,
    // so only the size contradicts the clip.
    VSVideoInfo vi{};
    vi.format = gray;
    vi.width = 64;
    vi.height = 32;
    vi.fpsNum = 25;
    vi.fpsDen = 1;
    vi.numFrames = 2;
    // Plain new is paired with the delete in lyingFree, since the host carries the instance as an
    // untyped pointer. Requests may run in parallel because lyingGetFrame only reads the instance.
    auto *src = new LyingSource{fh::test::makeFrame(core, gray, 8, 4, [](int, int, int, int) { return 1; })};
    fh::Clip liar = fh::Clip::adopt(
        fh::api()->createVideoFilter2("Liar", &vi, lyingGetFrame, lyingFree, fmParallel, nullptr, 0, src, core.get()));
    // Has the size that the other clip declares, so the checks made on clip info pass and the
    // mismatch shows up only when frames arrive.
    fh::Clip honest = fh::test::makeClip(core, gray, 64, 32, 2, [](int, int, int, int) { return 2; });
    struct Case {
        const char *function;
        fh::Map args;
        const char *message;
    };
    // The position of the bad clip varies between entries, so the clip number in the message,
    // which counts from 1, is checked as well.
    const Case cases[] = {
        {"Expr", fh::Map().set("clips", std::vector<fh::Clip>{honest, liar}).set("expr", "x y +"),
         "frame 1 of std.Expr: frame 1 of clip 2 does not have the clip's format and size"},
        {"StackHorizontal", fh::Map().set("clips", std::vector<fh::Clip>{liar, honest}),
         "frame 1 of std.StackHorizontal: frame 1 of clip 1 does not have the clip's format and size"},
        {"PlaneStats", fh::Map().set("clipa", honest).set("clipb", liar),
         "frame 1 of std.PlaneStats: frame 1 of clip 2 does not have the clip's format and size"},
        {"ShufflePlanes", fh::Map().set("clips", std::vector<fh::Clip>{liar}).set("planes", int64_t(0)).set("colorfamily", int64_t(cfGray)),
         "frame 1 of std.ShufflePlanes: frame 1 of clip 1 does not have the clip's format and size"},
        // Invert's frames come from an Expr it makes: the error names the function called.
        {"Invert", fh::Map().set("clip", liar), "frame 1 of std.Invert: Expr: frame 1 of clip 1 does not have the clip's format and size"},
    };
    for (const Case &c : cases) {
        // Creating the filter must succeed here; the error is read from the request for frame 1.
        fh::Clip out = core.clip("std", c.function, c.args);
        EXPECT_EQ(out.frame_error(1), c.message) << c.function;
    }
}

TEST_F(StdClips, ReverseAndLoop) {
    fh::Clip src = numberedClip(core, 4);
    EXPECT_EQ(frameNumbers(core.clip("std", "Reverse", fh::Map().set("clip", src))), (std::vector<int>{3, 2, 1, 0}));
    fh::Clip twice = core.clip("std", "Loop", fh::Map().set("clip", src).set("times", 2));
    EXPECT_EQ(frameNumbers(twice), (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}));
    // With times left out the clip repeats up to the greatest length a clip can have. Checking its
    // last frame, 2147483646 % 4 = 2, covers the index arithmetic at the limit.
    fh::Clip endless = core.clip("std", "Loop", fh::Map().set("clip", src));
    EXPECT_EQ(endless.num_frames(), INT32_MAX);
    EXPECT_EQ(frameNumberOf(endless.frame(INT32_MAX - 1)), (INT32_MAX - 1) % 4);
    // One repetition is the clip itself, so the same node is expected.
    EXPECT_EQ(core.clip("std", "Loop", fh::Map().set("clip", src).set("times", 1)).get(), src.get());
    // Refused counts lie at both ends. With 4 frames, 1 << 30 gives 2^32, which fits in 64 bits
    // but not in a clip length. (1 << 62) + 1 gives 2^64 + 4, which cut to 64 bits would look like
    // a valid length of 4, so a check made after the multiplication is not enough.
    EXPECT_EQ(core.error_of("std", "Loop", fh::Map().set("clip", src).set("times", -1)),
              "Loop: cannot repeat a clip a negative number of times");
    // Counts whose product with the length passes 64 bits are too long as well.
    for (int64_t times : {int64_t(1) << 30, (int64_t(1) << 62) + 1, INT64_MAX})
        EXPECT_EQ(core.error_of("std", "Loop", fh::Map().set("clip", src).set("times", times)),
                  "Loop: the resulting clip is too long")
            << times;
}

TEST_F(StdClips, PlaneStats) {
    struct Case {
        int cf, st, bits;
        double lo, hi;
    };
    // The float values are exact in 16 bits as well as in 32, which lets the minimum and maximum
    // be compared with plain equality.
    const Case cases[] = {{cfGray, stInteger, 8, 10, 250}, {cfGray, stInteger, 10, 0, 1023},
                          {cfGray, stFloat, 32, -0.5, 0.75}, {cfGray, stFloat, 16, -0.5, 0.75}};
    for (const Case &c : cases) {
        VSVideoFormat f = core.query_format(c.cf, c.st, c.bits);
        // Half the samples lo, half hi; the other clip is all lo.
        fh::Clip a = fh::test::makeClip(core, f, 4, 2, 1, [&](int, int x, int, int) { return x < 2 ? c.lo : c.hi; });
        fh::Clip b = fh::test::makeClip(core, f, 4, 2, 1, [&](int, int, int, int) { return c.lo; });
        fh::Frame s = core.clip("std", "PlaneStats", fh::Map().set("clipa", a).set("clipb", b)).frame(0);
        // Average and difference are scaled to the format's full range, 255 or 1023 for these
        // integer formats, while float results stay as they are.
        double scale = c.st == stInteger ? double((1 << c.bits) - 1) : 1.0;
        // Minimum and maximum are raw sample values, not scaled, and their property type follows
        // the sample type: integer for integer clips, float for float clips.
        if (c.st == stInteger) {
            EXPECT_EQ(s.prop_int("PlaneStatsMin"), int64_t(c.lo));
            EXPECT_EQ(s.prop_int("PlaneStatsMax"), int64_t(c.hi));
        } else {
            EXPECT_EQ(s.prop_float("PlaneStatsMin"), c.lo);
            EXPECT_EQ(s.prop_float("PlaneStatsMax"), c.hi);
        }
        // For 8 bits with 10 and 250 the average is 130 / 255. The difference is the mean absolute
        // one: half the samples differ by 240 and half by 0, so it is 120 / 255.
        EXPECT_DOUBLE_EQ(s.prop_float("PlaneStatsAverage"), (c.lo + c.hi) / 2 / scale) << c.bits;
        EXPECT_DOUBLE_EQ(s.prop_float("PlaneStatsDiff"), (c.hi - c.lo) / 2 / scale) << c.bits;
    }
    VSVideoFormat yuv = core.query_format(cfYUV, stInteger, 8, 1, 1);
    // Each plane has its own constant, so a minimum of 42 proves that plane 2 was measured.
    fh::Clip y = fh::test::makeClip(core, yuv, 8, 4, 1, [](int p, int, int, int) { return 40 + p; });
    fh::Frame s = core.clip("std", "PlaneStats", fh::Map().set("clipa", y).set("plane", 2).set("prop", "P")).frame(0);
    EXPECT_EQ(s.prop_int("PMin"), 42);
    // Without a second clip there is nothing to compare, so no Diff property is written. The given
    // prefix replaces the default one instead of adding a second set.
    EXPECT_FALSE(s.has_prop("PDiff"));
    EXPECT_FALSE(s.has_prop("PlaneStatsMin"));
    EXPECT_EQ(core.error_of("std", "PlaneStats", fh::Map().set("clipa", y).set("plane", 3)),
              "PlaneStats: invalid plane specified");
    fh::Clip other = numberedClip(core, 1);
    EXPECT_EQ(core.error_of("std", "PlaneStats", fh::Map().set("clipa", y).set("clipb", other)),
              "PlaneStats: both clips must have the same format and dimensions");
}

TEST_F(StdClips, SetFrameProp) {
    fh::Clip src = timedClip(2);
    fh::Clip ints = core.clip("std", "SetFrameProp",
                              fh::Map().set("clip", src).set("prop", "Mark").set("intval", std::vector<int64_t>{4, 5}));
    // Both array values are stored under one key, in order. The frame number check shows that the
    // picture came through unchanged.
    fh::Frame fi = ints.frame(1);
    EXPECT_EQ(fi.prop_int("Mark", 0), 4);
    EXPECT_EQ(fi.prop_int("Mark", 1), 5);
    EXPECT_EQ(frameNumberOf(fi), 1);
    fh::Clip floats = core.clip("std", "SetFrameProp",
                                fh::Map().set("clip", src).set("prop", "Mark").set("floatval", std::vector<double>{0.5}));
    EXPECT_EQ(floats.frame(0).prop_float("Mark"), 0.5);
    fh::Map dataArgs = fh::Map().set("clip", src).set("prop", "Name");
    // The string holds a zero byte, and its explicit length keeps it whole. A stored size of 3
    // shows that the value was not cut at that byte.
    dataArgs.append("data", std::string("a\0b", 3));
    fh::Frame fd = core.clip("std", "SetFrameProp", dataArgs).frame(0);
    int err = 0;
    EXPECT_EQ(fh::api()->mapGetDataSize(fd.props(), "Name", 0, &err), 3);
    // Deletion applies to the output frame only; the source must still have the property
    // afterwards, as frames may be shared between filters.
    fh::Clip removed = core.clip("std", "SetFrameProp",
                                 fh::Map().set("clip", src).set("prop", "_DurationNum").set("delete", 1));
    EXPECT_FALSE(removed.frame(0).has_prop("_DurationNum"));
    EXPECT_TRUE(src.frame(0).has_prop("_DurationNum"));  // the source frame is untouched

    // Exactly one action is required, so both none and two at once are refused.
    EXPECT_EQ(core.error_of("std", "SetFrameProp", fh::Map().set("clip", src).set("prop", "A")),
              "SetFrameProp: one of delete, intval, floatval and data must be passed");
    EXPECT_EQ(core.error_of("std", "SetFrameProp",
                            fh::Map().set("clip", src).set("prop", "A").set("delete", 1).set("intval", int64_t(1))),
              "SetFrameProp: only one of delete, intval, floatval and data can be passed");
}

TEST_F(StdClips, PropertyNamesTheHostCannotStoreAreRefused) {
    fh::Clip src = timedClip(1);
    const char *tail = " is not a valid frame property name (letters, digits and _, not starting with a digit)";
    struct Case {
        std::string name;
        std::string quoted;
    };
    // The explicit length of 10 keeps the zero byte and what follows it. A name cut at that byte
    // would be Mark, which is valid and would slip through the check. The second member is how the
    // name must appear in the message, with unprintable characters escaped.
    const Case cases[] = {{std::string("Mark\0Extra", 10), "'Mark\\x00Extra'"},
                          {"two words", "'two words'"},
                          {"1st", "'1st'"},
                          {"line\nbreak", "'line\\nbreak'"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(core.error_of("std", "SetFrameProp", fh::Map().set("clip", src).set("prop", c.name).set("intval", 1)),
                  "SetFrameProp: " + c.quoted + tail);
        // PlaneStats adds suffixes to the given prefix and reports the first full name, the one
        // ending in Min. The expected text drops the closing quote and puts Min' in its place:
        // 'two words' becomes 'two wordsMin'.
        EXPECT_EQ(core.error_of("std", "PlaneStats", fh::Map().set("clipa", src).set("prop", c.name)),
                  "PlaneStats: " + c.quoted.substr(0, c.quoted.size() - 1) + "Min'" + tail);
    }
}

} // namespace
