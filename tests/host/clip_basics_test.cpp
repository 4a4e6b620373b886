// Frames through the simplest clip: sizes, planes, the frame-number rules
// and the errors a request can give.
#include "framehost/host.hpp"

#include <gtest/gtest.h>

namespace {
using fh::api;

// Builds the frames that most clip tests here start from, then wraps them in a clip and requests
// them by number. Each frame carries its position in the property "index", so a test can tell
// which frame came back without reading pixels. Each byte is frame + plane + column, cut to 8
// bits, the same on every row. The remaining tests call the API directly to see how it refuses bad
// sizes, missing video info and unusable libraries.
std::vector<fh::Frame> numbered_frames(const fh::Core &core, const VSVideoFormat &fmt, int count, int w, int h) {
    std::vector<fh::Frame> frames;
    for (int i = 0; i < count; i++) {
        fh::Frame f = core.new_frame(fmt, w, h);
        for (int p = 0; p < fmt.numPlanes; p++)
            for (int y = 0; y < f.height(p); y++)
                for (int x = 0; x < f.width(p) * fmt.bytesPerSample; x++) f.write_row<uint8_t>(p, y)[x] = uint8_t(i + p + x);
        api()->mapSetInt(f.props_rw(), "index", i, maReplace);
        frames.push_back(f);
    }
    return frames;
}



TEST(ClipBasics, FramesComeBackInOrderAndPastTheEndGivesTheLast) {
    fh::Core core(4);
    auto clip = core.clip_from_frames(numbered_frames(core, core.query_format(cfYUV, stInteger, 8, 1, 1), 5, 64, 48));
    ASSERT_EQ(clip.num_frames(), 5);
    for (int n = 0; n < 5; n++) EXPECT_EQ(clip.frame(n).prop_int("index"), n);
    // The last frame of five is number 4, and it answers for any number beyond the end.
    EXPECT_EQ(clip.frame(5).prop_int("index"), 4);
    EXPECT_EQ(clip.frame(1000).prop_int("index"), 4);
}

TEST(ClipBasics, NegativeFrameNumberIsAnErrorNamingTheFilter) {
    fh::Core core(2);
    auto clip = core.clip_from_frames(numbered_frames(core, core.query_format(cfGray, stInteger, 8), 2, 16, 16));
    // frame_error gives the message of a failed request, or an empty string when the request
    // succeeds.
    std::string e = clip.frame_error(-1);
    EXPECT_NE(e.find("Requested frame number -1 is negative"), std::string::npos) << e;
    EXPECT_NE(e.find("FrameList"), std::string::npos) << e;
    EXPECT_EQ(clip.frame_error(0), ""); // the core stays usable
}

TEST(ClipBasics, PlanesAreAlignedAndSizedBySubsampling) {
    fh::Core core(1);
    struct Case { int cf, st, bits, ssw, ssh, w, h; };
    // Sizes divide evenly by the subsampling, as new frames require: 66 x 30 has 33 x 15 chroma
    // planes, and 12 x 8 with shifts of 2 has 3 x 2. Odd widths such as 33 and 5 make the stride
    // differ from the row length.
    const Case cases[] = {{cfGray, stInteger, 8, 0, 0, 33, 7}, {cfYUV, stInteger, 10, 1, 1, 66, 30},
                          {cfYUV, stFloat, 32, 0, 0, 5, 5},    {cfRGB, stFloat, 16, 0, 0, 100, 1},
                          {cfYUV, stInteger, 8, 2, 2, 12, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cf) + "/" + std::to_string(c.bits) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        auto fmt = core.query_format(c.cf, c.st, c.bits, c.ssw, c.ssh);
        fh::Frame f = core.new_frame(fmt, c.w, c.h);
        ASSERT_TRUE(f);
        for (int p = 0; p < fmt.numPlanes; p++) {
            // Subsampling is a shift count and applies to planes 1 and 2 only; plane 0 keeps the
            // full size.
            int pw = p ? c.w >> c.ssw : c.w, ph = p ? c.h >> c.ssh : c.h;
            EXPECT_EQ(f.width(p), pw);
            EXPECT_EQ(f.height(p), ph);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(f.read_ptr(p)) % 64, 0u);
            EXPECT_EQ(f.stride(p) % 64, 0);
            // The stride is in bytes, the width in samples: 66 samples of 10 bits take 132 bytes,
            // so the stride is at least 192.
            EXPECT_GE(f.stride(p), pw * fmt.bytesPerSample);
        }
    }
}

TEST(ClipBasics, FrameSizeThatDoesNotFitTheSubsamplingIsRefused) {
    fh::Core core(1);
    auto fmt = core.query_format(cfYUV, stInteger, 8, 1, 1);
    // 63 is odd and cannot be halved for the chroma planes; the next call has a valid width but no
    // rows.
    EXPECT_EQ(api()->newVideoFrame(&fmt, 63, 48, nullptr, core.get()), nullptr);
    EXPECT_EQ(api()->newVideoFrame(&fmt, 64, 0, nullptr, core.get()), nullptr);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // sanitizers stop the process at such a request
    // Too large to allocate: refused, the caller is not thrown at.
    auto big = core.query_format(cfYUV, stFloat, 32, 0, 0);
    // One plane would take 2^30 * 2^30 * 4 = 2^62 bytes.
    EXPECT_EQ(api()->newVideoFrame(&big, 1 << 30, 1 << 30, nullptr, core.get()), nullptr);
#endif
}

// The instance pointer is the address of the test's own int, so freeing it just counts the call.
void VS_CC count_free(void *inst, VSCore *, const VSAPI *) { ++*static_cast<int *>(inst); }

TEST(ClipBasics, FilterWithoutVideoInfoIsRefusedAndItsInstanceFreed) {
    fh::Core core(1);
    int freed = 0;
    fh::Map out;
    // The host takes over the instance even when creation fails and calls the free function once.
    // A caller that freed it again would free it twice.
    api()->createVideoFilter(out.get(), "NoInfo", nullptr, nullptr, count_free, fmParallel, nullptr, 0, &freed, core.get());
    EXPECT_EQ(out.error(), "NoInfo: no video info given");
    EXPECT_EQ(freed, 1);
    // This variant has no output map, so a null return is the only sign of failure, but the
    // instance is freed all the same.
    EXPECT_EQ(api()->createVideoFilter2("NoInfo", nullptr, nullptr, count_free, fmParallel, nullptr, 0, &freed, core.get()),
              nullptr);
    EXPECT_EQ(freed, 2);
}

TEST(ClipBasics, CopiedFrameIsIndependentOfItsSource) {
    fh::Core core(1);
    auto frames = numbered_frames(core, core.query_format(cfGray, stInteger, 8), 1, 16, 4);
    fh::Frame copy = frames[0].copy(core.get());
    // The copy is changed in both pixels and properties, since each must be separated from the
    // source. The byte at column 1 is left alone and must still hold 0 + 0 + 1.
    copy.write_row<uint8_t>(0, 0)[0] = 200;
    api()->mapSetInt(copy.props_rw(), "index", 9, maReplace);
    EXPECT_EQ(frames[0].at<uint8_t>(0, 0, 0), 0);
    EXPECT_EQ(frames[0].prop_int("index"), 0);
    EXPECT_EQ(copy.at<uint8_t>(0, 0, 0), 200);
    EXPECT_EQ(copy.at<uint8_t>(0, 1, 0), 1);
}

TEST(ClipBasics, LoadPluginReportsTheLoadersText) {
    fh::Core core(1);
    std::string e = core.error_of("std", "LoadPlugin", fh::Map().set("path", "/nonexistent/libnothing.so"));
    // Looks for the dynamic loader's own wording plus the path, so the host has to pass that text
    // on rather than replace it.
    EXPECT_NE(e.find("cannot open shared object file"), std::string::npos) << e;
    EXPECT_NE(e.find("/nonexistent/libnothing.so"), std::string::npos) << e;
    // A library without an entry point.
    e = core.error_of("std", "LoadPlugin", fh::Map().set("path", "libm.so.6"));
    // The maths library loads without trouble but exports no plugin entry point, so the failure
    // comes from the host's check and not from the loader.
    EXPECT_NE(e.find("No entry point"), std::string::npos) << e;
    EXPECT_NE(core.plugin("std"), nullptr);
}

} // namespace
