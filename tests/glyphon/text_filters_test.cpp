// Text, ClipInfo, CoreInfo, FrameNum and FrameProps through the host,
// checked on the pixels of the frames they return.
#include "frame_reader.hpp"
#include "text_layout.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <thread>
#include <vector>

namespace {

using glyphon_test::changed_samples;
using glyphon_test::filled_frame;
using glyphon_test::sample;
using glyphon_test::TextReader;

// Differing from both text values matters twice: the reader takes an undrawn cell as the end of a
// line, and every one of a drawn cell's 8 * 16 samples counts as changed.
constexpr uint32_t kBackground = 50; // neither the set nor the clear value of 8-bit text

// GoogleTest builds a new fixture for each test, so every test has a core of its own. Clips and
// frames local to a test are gone before that core is.
class TextFilters : public testing::Test {
protected:
    // CoreInfoShowsTheHostsFigures expects this thread count.
    fh::Core core{4};
    TextReader reader8{235, 16};

    VSVideoFormat gray8() const { return core.query_format(cfGray, stInteger, 8); }

    // Gray has a single plane, so filled_frame reads only the first of the three values.
    fh::Clip gray_clip(int width, int height, int frames = 1) const {
        // One frame serves every frame number.
        const std::vector<fh::Frame> list(size_t(frames), filled_frame(core, gray8(), width, height, {kBackground, 0, 0}));
        return core.clip_from_frames(list);
    }

    fh::Frame text_frame(const fh::Clip &clip, const std::string &text, int alignment, int n = 0) const {
        return core.clip("glyphon", "Text", fh::Map().set("clip", clip).set("text", text).set("alignment", alignment)).frame(n);
    }
};

TEST_F(TextFilters, FrameNumSitsWhereTheAlignmentSays) {
    struct Case {
        // The margin is 16 on each side. Alignment 3 puts one digit at 640 - 16 - 8 = 616 and 480
        // - 16 - 16 = 448; alignment 5 centres "123" at (640 - 24) / 2 = 308 and (480 - 16) / 2 =
        // 232.
        int alignment, n, x, y;
    };
    // 640 x 480; digits are 8 pixels wide, the line 16 high.
    const Case cases[] = {
        {7, 5, 16, 16},   {3, 5, 616, 448},  {1, 0, 16, 448},    {9, 42, 640 - 16 - 16, 16},
        {8, 7, 316, 16},  {5, 123, 308, 232}, {4, 10, 16, 232},  {6, 3, 616, 232}, {2, 999, 308, 448},
    };
    // Long enough for frame 999, the highest number asked for above.
    fh::Clip clip = gray_clip(640, 480, 1000);
    for (const Case &c : cases) {
        fh::Clip out = core.clip("glyphon", "FrameNum", fh::Map().set("clip", clip).set("alignment", c.alignment));
        fh::Frame f = out.frame(c.n);
        const std::string digits = std::to_string(c.n);
        EXPECT_EQ(reader8.line_at(f, c.x, c.y), digits) << "alignment " << c.alignment << ", frame " << c.n;
        // Each digit changes exactly its 128 samples, so this count also proves that nothing was
        // drawn elsewhere.
        EXPECT_EQ(changed_samples(f, clip.frame(c.n), 0), int(digits.size()) * 8 * 16) << "alignment " << c.alignment;
    }
}

TEST_F(TextFilters, FramesDrawnOnSeveralThreadsAtOnce) {
    // Each call draws on its own copy: frames fetched from four threads at
    // once must each show their own number, drawn on an untouched copy.
    fh::Clip clip = gray_clip(96, 48, 200);
    const fh::Frame input = clip.frame(0); // every frame of the clip is this one
    // No alignment is given; the text is then expected at the top left, (16, 16). The 96 x 48
    // frame has room for one line of eight characters, enough for "199".
    fh::Clip out = core.clip("glyphon", "FrameNum", fh::Map().set("clip", clip));
    // One string per thread, so the workers need no lock. The expectations run on the main thread
    // after the join.
    std::vector<std::string> errors(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Thread t takes frames t, t + 4, t + 8 and so on, so neighbouring frames tend to be
            // drawn at the same time and each frame is fetched once.
            for (int n = t; n < 200; n += 4) {
                const fh::Frame f = out.frame(n);
                const std::string digits = std::to_string(n);
                if (reader8.line_at(f, 16, 16) != digits || changed_samples(f, input, 0) != int(digits.size()) * 128)
                    errors[size_t(t)] += " " + digits;
            }
        });
    for (std::thread &th : threads) th.join();
    for (const std::string &e : errors) EXPECT_EQ(e, "") << "frames drawn wrongly";
}

TEST_F(TextFilters, LineBreaksAndAlignmentOne) {
    // CR LF and a lone CR both break lines; the final LF leaves an empty
    // fourth line, so the first line starts at 480 - 80.
    fh::Clip clip = gray_clip(640, 480);
    fh::Frame f = text_frame(clip, "a\r\nb\rc\n", 1);
    EXPECT_EQ(reader8.line_at(f, 16, 400), "a");
    EXPECT_EQ(reader8.line_at(f, 16, 416), "b");
    EXPECT_EQ(reader8.line_at(f, 16, 432), "c");
    // Only the three letters change samples. The empty fourth line moves the others up but draws
    // nothing itself.
    EXPECT_EQ(changed_samples(f, clip.frame(0), 0), 3 * 8 * 16);
}

TEST_F(TextFilters, ControlAndCodePageBytes) {
    fh::Clip clip = gray_clip(640, 480);
    fh::Frame f = text_frame(clip, "\t\x81\xE9\x80\x9F\xFF", 7);
    // The tab and 0x81, which Windows-1252 leaves unassigned, show as underscores. Glyph numbers
    // skip that code page's five unassigned bytes: 0x80 comes before them and stays 128, while
    // 0x9F, 0xE9 and 0xFF come after all five and give 159 - 5 = 154, 233 - 5 = 228 and 255 - 5 =
    // 250.
    const int expected[] = {'_', '_', 228, 128, 154, 250};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(reader8.glyph_at(f, 16 + 8 * i, 16), expected[i]) << "character " << i;
}

TEST_F(TextFilters, HundredCharactersWrapAt76On640) {
    std::string text;
    for (int i = 0; i < 100; ++i) text.push_back(char('A' + i % 26));
    fh::Frame f = text_frame(gray_clip(640, 480), text, 7);
    // The margins leave 640 - 32 = 608 pixels, or 76 cells, so the remaining 24 characters go to a
    // second line.
    EXPECT_EQ(reader8.top_left_lines(f), (std::vector<std::string>{text.substr(0, 76), text.substr(76)}));
}

TEST_F(TextFilters, TallTextKeepsTheFirst28Lines) {
    std::string text;
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i) {
        text += std::to_string(i) + "\n";
        // The usable height is 480 - 32 = 448 pixels, which is 28 lines of 16.
        if (i < 28) expected.push_back(std::to_string(i));
    }
    // At alignment 1 the 28 kept lines fill the usable height, so the first one starts at 480 - 16
    // - 448 = 16, just as at alignment 7. That is why one top-left reader serves both.
    for (int alignment : {7, 1}) {
        fh::Clip clip = gray_clip(640, 480);
        fh::Frame f = text_frame(clip, text, alignment);
        EXPECT_EQ(reader8.top_left_lines(f), expected) << "alignment " << alignment;
        // The bottom margin, rows 464 to 479, must stay background: a 29th line would land exactly
        // there.
        for (int y = 16 + 28 * 16; y < 480; ++y)
            for (int x = 0; x < 640; ++x) ASSERT_EQ(sample(f, 0, x, y), kBackground) << "(" << x << ", " << y << ")";
    }
}

TEST_F(TextFilters, FramesTooSmallForOneCellStayUnchanged) {
    struct Case {
        int width, height;
        int changed; // samples of the first plane
    };
    // One cell with its margins needs 16 + 8 + 16 = 40 by 16 + 16 + 16 = 48 pixels. At 47 x 63
    // there is still room for just one cell, since 15 / 8 and 31 / 16 both round down to 1.
    const Case cases[] = {{39, 480, 0}, {640, 47, 0}, {8, 8, 0}, {1, 1, 0}, {40, 48, 8 * 16}, {47, 63, 8 * 16}};
    for (const Case &c : cases) {
        fh::Clip clip = gray_clip(c.width, c.height);
        // FrameNum has a single digit to draw here, while the much longer text of ClipInfo has to
        // be cut to one cell.
        for (const char *fn : {"FrameNum", "ClipInfo"}) {
            fh::Frame f = core.clip("glyphon", fn, fh::Map().set("clip", clip)).frame(0);
            EXPECT_EQ(changed_samples(f, clip.frame(0), 0), c.changed) << fn << " on " << c.width << "x" << c.height;
        }
    }
}

// Sample values are raw bits, as stored in the frame. The backgrounds differ from the set, clear
// and neutral values of their format; otherwise a drawn sample could pass for an unchanged one.
struct FormatCase {
    const char *name;
    int family, sample_type, bits, ssw, ssh;
    uint32_t background[3];
    uint32_t set, clear;
    bool chroma_glyph; // RGB: every plane gets the glyph
    uint32_t neutral;  // chroma area of a cell otherwise
};

uint32_t float_bits(float v) { return std::bit_cast<uint32_t>(v); }

// Adds the format parameter to the fixture, so each format runs as a test of its own with a fresh
// core.
class TextFormats : public TextFilters, public testing::WithParamInterface<FormatCase> {};

TEST_P(TextFormats, WritesTheFormatsValues) {
    const FormatCase &c = GetParam();
    const VSVideoFormat format = core.query_format(c.family, c.sample_type, c.bits, c.ssw, c.ssh);
    // Both the 64 x 64 size and the cell's position at 16 divide by 4, the largest subsampling
    // step used below.
    fh::Frame in = filled_frame(core, format, 64, 64, {c.background[0], c.background[1], c.background[2]});
    fh::Clip clip = core.clip_from_frames({in});
    fh::Frame f = text_frame(clip, "X", 7);

    // Built from the values of this format, so the glyph is recognised only if every sample of the
    // cell is exactly the set or the clear value.
    TextReader reader(c.set, c.clear);
    EXPECT_EQ(reader.glyph_at(f, 16, 16), 'X');
    EXPECT_EQ(changed_samples(f, in, 0), 8 * 16);
    // Gray formats have one plane and skip this loop.
    for (int p = 1; p < format.numPlanes; ++p) {
        if (c.chroma_glyph) {
            EXPECT_EQ(reader.glyph_at(f, 16, 16, p), 'X') << "plane " << p;
            EXPECT_EQ(changed_samples(f, in, p), 8 * 16) << "plane " << p;
            continue;
        }
        // The cell's place and size on the subsampled plane: for YUV410P8 this is 2 x 4 samples at
        // (4, 4), for YUV420P8 it is 4 x 8 at (8, 8).
        const int x0 = 16 >> c.ssw, y0 = 16 >> c.ssh, w = 8 >> c.ssw, h = 16 >> c.ssh;
        for (int y = 0; y < f.height(p); ++y)
            for (int x = 0; x < f.width(p); ++x) {
                const bool in_area = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
                ASSERT_EQ(sample(f, p, x, y), in_area ? c.neutral : c.background[p]) << "plane " << p << " (" << x << ", " << y << ")";
            }
    }
}

// The half-float backgrounds 0x3800, 0x3400 and 0xB400 are 0.5, 0.25 and -0.25. The closing lambda
// names each test after its format; GoogleTest wants those names unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, TextFormats,
    testing::Values(
        FormatCase{"YUV420P8", cfYUV, stInteger, 8, 1, 1, {50, 60, 70}, 235, 16, false, 128},
        FormatCase{"YUV420P10", cfYUV, stInteger, 10, 1, 1, {200, 300, 400}, 940, 64, false, 512},
        FormatCase{"YUV422P16", cfYUV, stInteger, 16, 1, 0, {1000, 2000, 3000}, 60160, 4096, false, 32768},
        FormatCase{"YUV410P8", cfYUV, stInteger, 8, 2, 2, {50, 60, 70}, 235, 16, false, 128},
        FormatCase{"Gray32", cfGray, stInteger, 32, 0, 0, {7, 0, 0}, 235u << 24, 16u << 24, false, 0},
        FormatCase{"GrayS", cfGray, stFloat, 32, 0, 0, {float_bits(0.5f), 0, 0}, float_bits(235.0f / 255), float_bits(16.0f / 255), false, 0},
        FormatCase{"YUV444PS", cfYUV, stFloat, 32, 0, 0, {float_bits(0.5f), float_bits(0.25f), float_bits(-0.25f)},
                   float_bits(235.0f / 255), float_bits(16.0f / 255), false, 0},
        FormatCase{"YUV420PH", cfYUV, stFloat, 16, 1, 1, {0x3800, 0x3400, 0xB400}, 0x3B5F, 0x2C04, false, 0},
        FormatCase{"RGB24", cfRGB, stInteger, 8, 0, 0, {50, 60, 70}, 235, 16, true, 0},
        FormatCase{"RGBS", cfRGB, stFloat, 32, 0, 0, {float_bits(0.5f), float_bits(0.5f), float_bits(0.5f)},
                   float_bits(235.0f / 255), float_bits(16.0f / 255), true, 0}),
    [](const testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.name); });

TEST_F(TextFilters, FramePropsListsEveryKeyInOrder) {
    fh::Frame in = filled_frame(core, gray8(), 640, 480, {kBackground, 0, 0});
    VSMap *props = in.props_rw();
    const VSAPI *api = fh::api();
    api->mapSetInt(props, "Alpha", 1, maAppend);
    api->mapSetInt(props, "Alpha", -2, maAppend);
    api->mapSetFloat(props, "Beta", 0.5, maAppend);
    api->mapSetFloat(props, "Beta", -1.25, maAppend);
    // These two sit on either side of the length limit: 100 bytes are printed in full and 101 are
    // replaced by a notice.
    const std::string exact(100, 'd'), too_long(101, 'e');
    api->mapSetData(props, "Gamma", "hello", -1, dtUtf8, maAppend);
    api->mapSetData(props, "Gamma", "world", -1, dtUtf8, maAppend);
    api->mapSetData(props, "Exact", exact.data(), int(exact.size()), dtUtf8, maAppend);
    api->mapSetData(props, "Long", too_long.data(), int(too_long.size()), dtUtf8, maAppend);
    fh::Clip other = gray_clip(16, 16);
    // A clip has no printable value, so its line is the key with nothing after it. The blank after
    // the colon is still a drawn cell, which is why the expected line ends in a space.
    api->mapSetNode(props, "Clip", other.get(), maAppend);
    api->mapSetInt(props, "Big", INT64_MIN, maAppend);

    fh::Clip clip = core.clip_from_frames({in});
    fh::Frame f = core.clip("glyphon", "FrameProps", fh::Map().set("clip", clip)).frame(0);

    // The key and its value make 7 + 100 = 107 characters, which wrap into lines of 76 and 31.
    const std::string exact_line = "Exact: " + exact;
    // The keys come out in alphabetical order, not in the order they were set above: Big was added
    // last and is listed third. Several values of one key share a line, separated by spaces.
    const std::vector<std::string> expected{
        "Frame properties:", "Alpha: 1 -2", "Beta: 0.500000 -1.250000", "Big: -9223372036854775808", "Clip: ",
        exact_line.substr(0, 76), exact_line.substr(76), "Gamma: hello world", "Long: <property too long>"};
    EXPECT_EQ(reader8.top_left_lines(f), expected);
    // Drawing keeps the properties of the input frame.
    EXPECT_EQ(f.prop_int("Alpha", 1), -2);
}

TEST_F(TextFilters, ClipInfoDescribesTheClip) {
    std::vector<fh::Frame> frames(3, filled_frame(core, gray8(), 640, 480, {kBackground, 0, 0}));
    // Two different numbers for the frame rate show that numerator and denominator are each
    // printed on the right line.
    fh::Clip clip = core.clip_from_frames(frames, 30000, 1001);
    fh::Frame f = core.clip("glyphon", "ClipInfo", fh::Map().set("clip", clip)).frame(2);
    const std::vector<std::string> expected{"Clip info:", "Width: 640 px", "Height: 480 px", "Length: 3",
                                            "FpsNum: 30000", "FpsDen: 1001", "Format: Gray8"};
    EXPECT_EQ(reader8.top_left_lines(f), expected);
}

TEST_F(TextFilters, ClipInfoOfAClipWithoutConstantFormat) {
    // A clip that declares neither format nor size; its frames have both.
    fh::Clip fixed = gray_clip(640, 480, 2);
    // A copy, so clearing the format and size below leaves the description of fixed as it is.
    VSVideoInfo vi = fixed.info();
    vi.format = VSVideoFormat{};
    vi.width = 0;
    vi.height = 0;
    // The filter instance. It holds its own handle on the source clip, so the clip lives as long
    // as the filter does.
    struct Forward {
        fh::Clip clip;
    };
    // The host calls this first with arInitial, where the source frame is requested, and again
    // with arAllFramesReady once it can be fetched. The frame goes on untouched, and its reference
    // passes to the host. Without captures the lambda converts to the plain function pointer the
    // API takes.
    auto get = [](int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *, const VSAPI *vsapi) -> const VSFrame * {
        VSNode *node = static_cast<Forward *>(inst)->clip.get();
        if (reason == arInitial) vsapi->requestFrameFilter(n, node, ctx);
        if (reason == arAllFramesReady) return vsapi->getFrameFilter(n, node, ctx);
        return nullptr;
    };
    // Runs when the host destroys the filter; deleting the instance also releases its clip handle.
    auto free = [](void *inst, VSCore *, const VSAPI *) { delete static_cast<Forward *>(inst); };
    VSFilterDependency dep{fixed.get(), rpStrictSpatial};
    // The new Forward belongs to the filter from here on, and adopt takes over the returned node.
    // Parallel calls are fine because get only reads the instance.
    fh::Clip variable = fh::Clip::adopt(
        fh::api()->createVideoFilter2("Variable", &vi, get, free, fmParallel, &dep, 1, new Forward{fixed}, core.get()));
    ASSERT_TRUE(variable);

    fh::Frame f = core.clip("glyphon", "ClipInfo", fh::Map().set("clip", variable)).frame(1);
    // The length and the frame rate are still known, since only format and size were cleared; 25/1
    // is what gray_clip ends up with when no rate is passed. The text itself is laid out although
    // the clip declares a size of 0 x 0.
    const std::vector<std::string> expected{"Clip info:", "Width: may vary", "Height: may vary", "Length: 2",
                                            "FpsNum: 25", "FpsDen: 1", "Format: may vary"};
    EXPECT_EQ(reader8.top_left_lines(f), expected);
}

TEST_F(TextFilters, CoreInfoShowsTheHostsFigures) {
    fh::Clip clip = gray_clip(640, 480);
    VSCoreInfo info{};
    fh::api()->getCoreInfo(core.get(), &info);
    fh::Frame f = core.clip("glyphon", "CoreInfo", fh::Map().set("clip", clip)).frame(0);

    // The version string goes through the filters' own text steps, so the test holds for whatever
    // text and line count the host reports. Sanitising comes first because the lines from
    // split_text are views into this string.
    std::string version = info.versionString;
    glyphon::sanitise_text(version);
    std::vector<std::string> expected;
    for (std::string_view line : glyphon::split_text(version, 640 - 32, 480 - 32)) expected.emplace_back(line);
    expected.push_back("Threads: " + std::to_string(info.numThreads));
    expected.push_back("Maximum framebuffer cache size: " + std::to_string(info.maxFramebufferSize) + " bytes");

    std::vector<std::string> lines = reader8.top_left_lines(f);
    // The expected list leaves out the last line, which is checked on its own. Stopping here on a
    // wrong count keeps lines.end() - 1 and lines.back() valid.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), expected);
    // Memory use can change between two calls, so only the wording around the number is compared.
    EXPECT_EQ(lines.back().rfind("Used framebuffer cache size: ", 0), 0u) << lines.back();
    EXPECT_TRUE(lines.back().ends_with(" bytes")) << lines.back();
    EXPECT_EQ(info.numThreads, 4);
}

TEST_F(TextFilters, OutputKeepsTheClipDescription) {
    const VSVideoFormat yuv = core.query_format(cfYUV, stInteger, 8, 1, 1);
    std::vector<fh::Frame> frames(4, filled_frame(core, yuv, 96, 64, {1, 2, 3}));
    fh::Clip clip = core.clip_from_frames(frames, 24, 1);
    for (const char *fn : {"Text", "ClipInfo", "CoreInfo", "FrameNum", "FrameProps"}) {
        fh::Map args;
        args.set("clip", clip);
        // Text is the only one of the five given a text argument.
        if (std::string(fn) == "Text") args.set("text", "hi");
        fh::Clip out = core.clip("glyphon", fn, args);
        const VSVideoInfo &vi = out.info();
        EXPECT_EQ(vi.width, 96) << fn;
        EXPECT_EQ(vi.height, 64) << fn;
        EXPECT_EQ(vi.numFrames, 4) << fn;
        EXPECT_EQ(vi.fpsNum, 24) << fn;
        EXPECT_EQ(vi.format.subSamplingW, 1) << fn;
        EXPECT_EQ(vi.format.colorFamily, cfYUV) << fn;
    }
}

TEST_F(TextFilters, AlignmentOutsideOneToNineIsRefused) {
    fh::Clip clip = gray_clip(64, 64);
    // The last two are far beyond an int, but their low 32 bits are 0 and 10, so they are refused
    // like the plain 0 and 10.
    const int64_t bad[] = {0, 10, -1, -7, int64_t(1) << 32, (int64_t(1) << 32) + 10};
    for (const char *fn : {"Text", "ClipInfo", "CoreInfo", "FrameNum", "FrameProps"}) {
        // Builds a fresh argument map for each call, with the text added only for the function
        // that takes it.
        auto args = [&](int64_t alignment) {
            fh::Map m;
            m.set("clip", clip).set("alignment", alignment);
            if (std::string(fn) == "Text") m.set("text", "x");
            return m;
        };
        for (int64_t a : bad)
            EXPECT_EQ(core.error_of("glyphon", fn, args(a)),
                      std::string(fn) + ": alignment must be between 1 and 9 (think numpad)")
                << fn << " alignment " << a;
        // Only the low 32 bits count.
        EXPECT_EQ(core.error_of("glyphon", fn, args((int64_t(1) << 32) + 9)), "") << fn;
        // An empty string means the call raised no error; 1 is the lower end of the accepted
        // range.
        EXPECT_EQ(core.error_of("glyphon", fn, args(1)), "") << fn;
    }
}

} // namespace
