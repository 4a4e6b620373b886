// Replace through the host: frames come from the clip the intervals name,
// with their properties, and every clip is released on success and failure.
#include "framehost/host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

// A clip of 16 x 16 frames whose samples are 10 * id + n (mod 256) and whose
// properties name the clip and the frame; counts its releases.
struct CountedSource {
    // The source owns one reference to each frame and gives it back in its destructor.
    std::vector<const VSFrame *> frames;
    // Points to the fixture's counter, which has to outlive the source. It is atomic because the
    // host may release a source on another thread.
    std::atomic<int> *freed;
    ~CountedSource() {
        for (const VSFrame *f : frames) fh::api()->freeFrame(f);
        ++*freed;
    }
};

// The frames are ready from the start, so the first activation answers at once and requests
// nothing. The caller takes ownership of the returned frame, so it gets a reference of its own;
// handing out the stored one would let it be freed twice.
const VSFrame *VS_CC counted_get(int n, int reason, void *inst, void **, VSFrameContext *, VSCore *, const VSAPI *vsapi) {
    if (reason != arInitial) return nullptr;
    return vsapi->addFrameRef(static_cast<CountedSource *>(inst)->frames[size_t(n)]);
}

// Ends the ownership that source() gave away with src.release(), and through the destructor raises
// the counter.
void VS_CC counted_free(void *inst, VSCore *, const VSAPI *) { delete static_cast<CountedSource *>(inst); }

class Replace : public testing::Test {
protected:
    // Declared before the core, which may release sources as it goes.
    std::atomic<int> freed{0};
    // Number of sources created. A test has no leak when freed reaches this value.
    int made = 0;
    fh::Core core{4};

    // variable: the clip declares no format and no size (its frames still have them).
    fh::Clip source(int id, int frames = 12, int width = 16, int height = 16, int bits = 8, bool variable = false) {
        const VSVideoFormat format = core.query_format(cfGray, stInteger, bits);
        auto src = std::make_unique<CountedSource>();
        // Set before any frame is made, so the destructor has a valid counter even if a later step
        // throws.
        src->freed = &freed;
        for (int n = 0; n < frames; ++n) {
            fh::Frame f = core.new_frame(format, width, height);
            // The loop runs over bytes, not samples, so with 16 bits both bytes of a sample get
            // the value: 26 is stored as 0x1A1A. Clip 2 holds 26 in frame 6.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width * format.bytesPerSample; ++x) f.write_row<uint8_t>(0, y)[x] = uint8_t(10 * id + n);
            fh::api()->mapSetInt(f.props_rw(), "Source", id, maReplace);
            fh::api()->mapSetInt(f.props_rw(), "Index", n, maReplace);
            // The reference moves from the wrapper to the source, which frees it later.
            src->frames.push_back(f.release());
        }
        // Zero-initialised, so a variable clip keeps a zero format and size, which is how
        // VapourSynth declares them as not constant.
        VSVideoInfo vi{};
        if (!variable) {
            vi.format = format;
            vi.width = width;
            vi.height = height;
        }
        vi.fpsNum = 25;
        vi.fpsDen = 1;
        vi.numFrames = frames;
        // The host now owns the source and releases it through counted_free. fmParallel is fine
        // because counted_get only reads the frame list, which no longer changes. There are no
        // dependencies, as the source has no input clips.
        VSNode *node = fh::api()->createVideoFilter2("Counted", &vi, counted_get, counted_free, fmParallel, nullptr, 0,
                                                     src.release(), core.get());
        ++made;
        return fh::Clip::adopt(node);
    }

    // Interval strings are matched to clips by position, so they are appended in the order given.
    // An empty string still takes up its place, while a list that is too short leaves the last
    // clips without one.
    static fh::Map args(const fh::Clip &clip, const std::vector<fh::Clip> &clips, const std::vector<std::string> &intervals) {
        fh::Map m;
        m.set("clip", clip).set("clips", clips);
        for (const std::string &s : intervals) m.append("intervals", s);
        return m;
    }
};

// "[6:12:2]" gives clip 2 the frames 6, 8 and 10. Index must equal n throughout: a replacement
// frame comes from the same position in its clip, not from a count that begins at the interval.
// Frame 6 therefore has Source 2, Index 6 and the sample 10 * 2 + 6 = 26, which checks properties
// and pixels separately.
TEST_F(Replace, TakesEachFrameFromItsClipWithItsProperties) {
    fh::Clip a = source(0), b = source(1), c = source(2);
    fh::Clip out = core.clip("sp", "Replace", args(a, {b, c}, {"[0:3]", "[6:12:2]"}));
    const int expected[12] = {1, 1, 1, 0, 0, 0, 2, 0, 2, 0, 2, 0};
    for (int n = 0; n < 12; ++n) {
        fh::Frame f = out.frame(n);
        EXPECT_EQ(f.prop_int("Source"), expected[n]) << "frame " << n;
        EXPECT_EQ(f.prop_int("Index"), n) << "frame " << n;
        EXPECT_EQ(f.at<uint8_t>(0, 15, 15), 10 * expected[n] + n) << "frame " << n;
    }
    const VSVideoInfo &vi = out.info();
    EXPECT_EQ(vi.numFrames, 12);
    EXPECT_EQ(vi.width, 16);
    EXPECT_EQ(vi.fpsNum, 25);
}

// Repeats part of the grammar through the real argument path. "[10:12:5:2]" begins at 12, which is
// not below its end, and so selects nothing without an error; "[0:12:5:2]" takes 2 and 7. In the
// last case the surplus string is not a valid interval and must still cause no failure.
TEST_F(Replace, SelectionsThroughThePlugin) {
    struct Case {
        std::vector<std::string> intervals;
        std::vector<int> sources; // of the first 12 frames
    };
    const Case cases[] = {
        {{"[0:12]"}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {{""}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{"[ 2 : 5 ]"}, {0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {{"[10:12:5:2]"}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{"[0:12:5:2]"}, {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {{"[5:10:1:-5]"}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}},
        {{"[0:1][11:12]", "not parsed: no clip for it"}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        fh::Clip a = source(0), b = source(1);
        fh::Clip out = core.clip("sp", "Replace", args(a, {b}, c.intervals));
        for (int n = 0; n < 12; ++n) EXPECT_EQ(out.frame(n).prop_int("Source"), c.sources[size_t(n)]) << c.intervals[0] << " frame " << n;
    }
}

TEST_F(Replace, FreeReleasesEveryClip) {
    // No frames are requested: the host may release the references its
    // workers held for a request a little after the frame was delivered.
    {
        fh::Clip a = source(0), b = source(1), c = source(2);
        // "[0:3]" and "[3:4]" touch without colliding, since the end is exclusive. The argument
        // map is a temporary that is gone after this statement, so its references do not hide a
        // missing one in the output.
        fh::Clip out = core.clip("sp", "Replace", args(a, {b, c}, {"[0:3]", "[3:4]"}));
        // With the local handles emptied, the output is what must keep the three sources alive.
        a = fh::Clip();
        b = fh::Clip();
        c = fh::Clip();
        EXPECT_EQ(freed.load(), 0) << "the output holds its clips";
    }
    // The output left scope with the block, so by now all three sources must have been destroyed.
    EXPECT_EQ(freed.load(), made);
}

// An end equal to the frame count is allowed: 100 is exclusive, so the last frame taken is 99.
// ASSERT stops at the first wrong frame instead of reporting up to a hundred.
TEST_F(Replace, AHundredFramesAllFromTheReplacement) {
    fh::Clip a = source(0, 100), b = source(1, 100);
    fh::Clip out = core.clip("sp", "Replace", args(a, {b}, {"[0:100]"}));
    for (int n = 0; n < 100; ++n) ASSERT_EQ(out.frame(n).prop_int("Source"), 1) << "frame " << n;
}

// Failures are provoked at different stages, some after part of the work is done. In "later clip
// fails" the first clip has claimed its frames before the second string is refused. The clip
// number in "missing string" counts from 0, so 1 is the second replacement.
TEST_F(Replace, EveryFailureReleasesEveryClip) {
    struct Case {
        const char *name;
        // Number of replacement clips, 1 or 2; the main clip is not counted.
        int clips;
        std::vector<std::string> intervals;
        std::string error;
        // The defaults match the other clips, so a row names just the values up to the one that
        // differs.
        int frames = 100, width = 16, height = 16, bits = 8; // of the second replacement clip
        bool variable = false;
    };
    const Case cases[] = {
        {"past the end", 1, {"[0:101]"}, "Splicor: intervals specify wrong frame number"},
        {"at the end", 1, {"[100:101]"}, "Splicor: intervals specify wrong frame number"},
        {"negative", 1, {"[-2:3]"}, "Splicor: intervals specify wrong frame number"},
        {"twice", 2, {"[0:10]", "[5:6]"}, "Splicor: frame number 5 specified twice"},
        {"trailing blank", 1, {"[0:10] "}, "Splicor: intervals parsing error"},
        {"no brackets", 1, {"0:10"}, "Splicor: intervals parsing error"},
        {"trailing text", 1, {"[0:10]x"}, "Splicor: intervals parsing error"},
        {"no digits", 1, {"[:5]"}, "Splicor: intervals parsing error"},
        {"start after end", 1, {"[10:5:0]"}, "Splicor: intervals start must be smaller than or equal to end"},
        {"every 0", 1, {"[0:10:0]"}, "Splicor: intervals every must be larger than 0"},
        {"missing string", 2, {"[0:10]"}, "Splicor: error while getting intervals for 1 of nodes"},
        {"later clip fails", 2, {"[0:10]", "[10:5]"}, "Splicor: intervals start must be smaller than or equal to end"},
        {"other length", 2, {"", ""}, "Splicor: all clips must be same format", 99},
        {"other width", 2, {"", ""}, "Splicor: all clips must be same format", 100, 18},
        {"other height", 2, {"", ""}, "Splicor: all clips must be same format", 100, 16, 14},
        {"other format", 2, {"", ""}, "Splicor: all clips must be same format", 100, 16, 16, 16},
        {"variable clip", 2, {"", ""}, "Splicor: clips with constant format and dimensions are allowed", 100, 16, 16, 8, true},
    };
    for (const Case &c : cases) {
        // Reset for each case, so that a clip lost in one case is not blamed on the next.
        freed = 0;
        made = 0;
        {
            // The handles live in this inner block because they hold references themselves; the
            // count is right only after they are gone.
            fh::Clip a = source(0, 100);
            std::vector<fh::Clip> clips{source(1, 100)};
            if (c.clips == 2) clips.push_back(source(2, c.frames, c.width, c.height, c.bits, c.variable));
            EXPECT_EQ(core.error_of("sp", "Replace", args(a, clips, c.intervals)), c.error) << c.name;
        }
        // made is 2 or 3 here, depending on the case. A lower count means the failing call kept a
        // reference.
        EXPECT_EQ(freed.load(), made) << c.name << ": a clip was not released";
    }
}

} // namespace
