// io.Y4MSource through the host: files written by the Y4M writer read back
// sample for sample in every layout, with their properties; damaged files
// refused with a clear message, never read past their end.
#include "framehost/host.hpp"
#include "y4m_clip_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fh::y4m::Family;
using fh::y4m::StreamInfo;

std::string tempPath(const std::string &name) {
    return testing::TempDir() + "fh_y4m_" + std::to_string(::getpid()) + "_" + name + ".y4m";
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

StreamInfo layout(Family family, int bits, int ssw, int ssh, int w = 6, int h = 4) {
    StreamInfo s;
    s.family = family;
    s.bits = bits;
    s.ssw = ssw;
    s.ssh = ssh;
    s.width = w << ssw;
    s.height = h << ssh;
    return s;
}

// A whole stream of count frames, with each frame's samples from fill.
std::string stream(const StreamInfo &s, int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out = fh::y4m::streamHeader(s);
    auto sink = [&](const void *p, size_t n) { out.append(static_cast<const char *>(p), n); };
    for (int i = 0; i < count; ++i) {
        std::vector<std::vector<uint16_t>> planes(3);
        const uint8_t *ptrs[3] = {nullptr, nullptr, nullptr};
        ptrdiff_t strides[3] = {0, 0, 0};
        std::vector<std::vector<uint8_t>> bytes(3);
        for (int p = 0; p < fh::y4m::numPlanes(s); ++p) {
            size_t rowBytes = size_t(fh::y4m::planeWidth(s, p)) * size_t(fh::y4m::bytesPerSample(s));
            bytes[size_t(p)].resize(rowBytes * size_t(fh::y4m::planeHeight(s, p)));
            for (size_t k = 0; k < bytes[size_t(p)].size(); k += size_t(fh::y4m::bytesPerSample(s))) {
                uint32_t v = rng() & ((1u << s.bits) - 1);
                bytes[size_t(p)][k] = uint8_t(v);
                if (s.bits > 8) bytes[size_t(p)][k + 1] = uint8_t(v >> 8);
            }
            ptrs[p] = bytes[size_t(p)].data();
            strides[p] = ptrdiff_t(rowBytes);
        }
        fh::y4m::writeFrame(sink, s, ptrs, strides);
    }
    return out;
}

class Y4mSource : public testing::Test {
protected:
    fh::Core core{2};
    fh::Clip open(const std::string &path) { return core.clip("io", "Y4MSource", fh::Map().set("path", path)); }
    std::string refusal(const std::string &path) {
        return core.error_of("io", "Y4MSource", fh::Map().set("path", path));
    }
};

TEST_F(Y4mSource, EveryLayoutRoundTrips) {
    std::vector<StreamInfo> layouts;
    for (int bits : {8, 9, 10, 12, 14, 16}) {
        layouts.push_back(layout(Family::Gray, bits, 0, 0));
        layouts.push_back(layout(Family::YUV, bits, 1, 1));
        layouts.push_back(layout(Family::YUV, bits, 1, 0));
        layouts.push_back(layout(Family::YUV, bits, 0, 0));
    }
    layouts.push_back(layout(Family::YUV, 8, 2, 0));
    unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    for (const StreamInfo &s : layouts) {
        std::string header = fh::y4m::streamHeader(s);
        SCOPED_TRACE(header + " seed " + std::to_string(seed));
        std::string bytes = stream(s, 3, seed);
        std::string path = tempPath("layout");
        writeFile(path, bytes);
        fh::Clip clip = open(path);
        ASSERT_EQ(clip.num_frames(), 3);
        ASSERT_EQ(clip.width(), s.width);
        ASSERT_EQ(clip.height(), s.height);
        const VSVideoFormat &f = clip.format();
        EXPECT_EQ(f.colorFamily, s.family == Family::Gray ? cfGray : cfYUV);
        EXPECT_EQ(f.bitsPerSample, s.bits);
        EXPECT_EQ(f.subSamplingW, s.ssw);
        EXPECT_EQ(f.subSamplingH, s.ssh);
        // Read the frames out of order and compare with the file's bytes.
        size_t frameSize = 6 + fh::y4m::frameBytes(s);
        for (int n : {2, 0, 1}) {
            fh::Frame frame = clip.frame(n);
            size_t at = header.size() + size_t(n) * frameSize + 6;
            for (int p = 0; p < f.numPlanes; ++p) {
                size_t rowBytes = size_t(frame.width(p)) * size_t(f.bytesPerSample);
                for (int y = 0; y < frame.height(p); ++y) {
                    ASSERT_EQ(0, std::memcmp(frame.read_ptr(p) + frame.stride(p) * y, bytes.data() + at, rowBytes))
                        << "frame " << n << " plane " << p << " row " << y;
                    at += rowBytes;
                }
            }
        }
        std::remove(path.c_str());
    }
}

TEST_F(Y4mSource, ClipsWrittenThroughTheHostReadBack) {
    // BlankClip with colours, then each frame written from the host's frames.
    struct Case {
        int64_t format;
        std::vector<double> color;
    };
    const Case cases[] = {{pfYUV420P8, {16, 128, 240}}, {pfYUV422P10, {64, 512, 1000}},
                          {pfYUV444P16, {1, 2, 65535}}, {pfGray12, {4095}}};
    for (const Case &c : cases) {
        fh::Clip blank = core.clip("std", "BlankClip",
                                   fh::Map()
                                       .set("format", c.format)
                                       .set("width", 20)
                                       .set("height", 6)
                                       .set("length", 2)
                                       .set("color", c.color));
        StreamInfo s = fh::y4m::streamInfoFor(blank.info());
        std::string bytes = fh::y4m::streamHeader(s);
        auto sink = [&](const void *p, size_t n) { bytes.append(static_cast<const char *>(p), n); };
        for (int n = 0; n < blank.num_frames(); ++n) fh::y4m::writeFrame(sink, s, blank.frame(n).get(), fh::api());
        std::string path = tempPath("clip");
        writeFile(path, bytes);
        fh::Clip back = open(path);
        ASSERT_EQ(back.num_frames(), 2);
        fh::Frame f = back.frame(1);
        for (int p = 0; p < f.format().numPlanes; ++p) {
            int x = f.width(p) - 1, y = f.height(p) - 1;
            double got = f.format().bytesPerSample == 1 ? f.at<uint8_t>(p, x, y) : f.at<uint16_t>(p, x, y);
            EXPECT_EQ(got, c.color[size_t(p)]) << "format " << c.format << " plane " << p;
        }
        std::remove(path.c_str());
    }
    fh::Clip rgb = core.clip("std", "BlankClip");
    EXPECT_THROW(fh::y4m::streamInfoFor(rgb.info()), std::invalid_argument);
}

TEST_F(Y4mSource, CarriesRateAspectAndFieldOrder) {
    StreamInfo s = layout(Family::YUV, 8, 1, 1);
    s.fpsNum = 60000;
    s.fpsDen = 2002;
    s.sarNum = 10;
    s.sarDen = 11;
    s.interlace = 't';
    s.chromaLocation = 0;
    s.colorRange = 1;
    std::string path = tempPath("props");
    writeFile(path, stream(s, 2, 1));
    fh::Clip clip = open(path);
    EXPECT_EQ(clip.info().fpsNum, 30000);
    EXPECT_EQ(clip.info().fpsDen, 1001);
    fh::Frame f = clip.frame(1);
    EXPECT_EQ(f.prop_int("_DurationNum"), 1001);
    EXPECT_EQ(f.prop_int("_DurationDen"), 30000);
    EXPECT_EQ(f.prop_int("_SARNum"), 10);
    EXPECT_EQ(f.prop_int("_SARDen"), 11);
    EXPECT_EQ(f.prop_int("_FieldBased"), 2);
    EXPECT_EQ(f.prop_int("_ChromaLocation"), 0);
    EXPECT_EQ(f.prop_int("_ColorRange"), 1);
    std::remove(path.c_str());
}

TEST_F(Y4mSource, FrameHeadersWithParametersAndStraySampleBits) {
    // Hand-made 10-bit mono file: the second frame header has parameters,
    // and one sample has bits above the depth.
    std::string bytes = "YUV4MPEG2 W2 H1 F25:1 Cmono10\n";
    bytes += "FRAME\n" + std::string("\x01\x00\xff\x03", 4);
    bytes += "FRAME Ib XFOO=1\n" + std::string("\xff\xff\x00\x02", 4);
    std::string path = tempPath("params");
    writeFile(path, bytes);
    fh::Clip clip = open(path);
    ASSERT_EQ(clip.num_frames(), 2);
    EXPECT_EQ(clip.frame(0).at<uint16_t>(0, 1, 0), 1023);
    fh::Frame f = clip.frame(1);
    EXPECT_EQ(f.at<uint16_t>(0, 0, 0), 1023);  // clamped to the depth
    EXPECT_EQ(f.at<uint16_t>(0, 1, 0), 512);
    std::remove(path.c_str());
}

struct DamagedCase {
    const char *label;
    std::string bytes;
    const char *message;  // expected text after "Y4MSource: "
};

class Y4mDamaged : public Y4mSource, public testing::WithParamInterface<DamagedCase> {};

TEST_P(Y4mDamaged, IsRefusedAtCreation) {
    std::string path = tempPath("damaged");
    writeFile(path, GetParam().bytes);
    std::string expected = GetParam().message;
    size_t mark = expected.find("<path>");
    if (mark != std::string::npos) expected.replace(mark, 6, path);
    EXPECT_EQ(refusal(path), "Y4MSource: " + expected) << GetParam().label;
    std::remove(path.c_str());
}

const std::string kFrame8 = "FRAME\n" + std::string(12, '\x10');  // W4 H2 4:2:0: 8 + 2 + 2 bytes

// A last frame cut short leaves the complete frames, with a warning that
// names the file and the frame.
TEST_F(Y4mSource, TruncatedLastFrameGivesTheCompleteFramesAndAWarning) {
    std::string path = tempPath("cut");
    writeFile(path, "YUV4MPEG2 W4 H2\n" + kFrame8 + kFrame8 + kFrame8.substr(0, 10));
    struct Log {
        std::vector<std::string> warnings;
        static void VS_CC take(int type, const char *msg, void *self) {
            if (type == mtWarning) static_cast<Log *>(self)->warnings.emplace_back(msg);
        }
    } log;
    VSLogHandle *handle = fh::api()->addLogHandler(&Log::take, nullptr, &log, core.get());
    fh::Clip clip = open(path);
    fh::api()->removeLogHandler(handle, core.get());
    EXPECT_EQ(clip.info().numFrames, 2);
    EXPECT_EQ((clip.frame(1).at<uint8_t>(0, 3, 1)), 0x10);
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "Y4MSource: '" + path + "': frame 2 is truncated: it needs 12 bytes at byte 58, the file "
                               "has 4; the clip has the 2 complete frames before it");
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Files, Y4mDamaged,
    testing::Values(
        DamagedCase{"empty", "", "'<path>' is not a YUV4MPEG2 file (it must start with \"YUV4MPEG2 \")"},
        DamagedCase{"bad magic", "YUV4MPEG W4 H2\n" + kFrame8,
                    "'<path>' is not a YUV4MPEG2 file (it must start with \"YUV4MPEG2 \")"},
        DamagedCase{"header without end", "YUV4MPEG2 W4 H2 F25:1", "the stream header has no end or is too long"},
        DamagedCase{"endless header", "YUV4MPEG2 " + std::string(5000, 'X'),
                    "the stream header has no end or is too long"},
        DamagedCase{"missing W", "YUV4MPEG2 H2\n" + kFrame8, "the stream header lacks the width (W) or height (H)"},
        DamagedCase{"missing H", "YUV4MPEG2 W4\n" + kFrame8, "the stream header lacks the width (W) or height (H)"},
        DamagedCase{"absurd width", "YUV4MPEG2 W4000000 H2\n" + kFrame8,
                    "frame size 4000000x2 is out of range (1 to 65536)"},
        DamagedCase{"bad colorspace", "YUV4MPEG2 W4 H2 C420p99\n" + kFrame8, "unsupported colorspace 'C420p99'"},
        DamagedCase{"no frames", "YUV4MPEG2 W4 H2\n", "the file has no frames"},
        DamagedCase{"lying size", "YUV4MPEG2 W64 H64\n" + kFrame8,
                    "frame 0 is truncated: it needs 6144 bytes at byte 24, the file has 12"},
        DamagedCase{"missing FRAME", "YUV4MPEG2 W4 H2\n" + std::string(12, '\x10'),
                    "frame 0 at byte 16: missing \"FRAME\" header"},
        DamagedCase{"junk between frames", "YUV4MPEG2 W4 H2\n" + kFrame8 + "JUNK\n" + kFrame8,
                    "frame 1 at byte 34: missing \"FRAME\" header"},
        DamagedCase{"frame header without end", "YUV4MPEG2 W4 H2\n" + kFrame8 + "FRAME Ip",
                    "frame 1 at byte 34: the \"FRAME\" header has no end"}));

TEST_F(Y4mSource, RefusesPathsThatAreNotFiles) {
    std::string missing = tempPath("does_not_exist");
    EXPECT_EQ(refusal(missing).rfind("Y4MSource: cannot open '" + missing + "': ", 0), 0u) << refusal(missing);
    EXPECT_EQ(refusal(testing::TempDir()), "Y4MSource: '" + testing::TempDir() + "' is not a regular file");
}

TEST_F(Y4mSource, RefusesAFifoWithoutWaitingForAWriter) {
    std::string path = tempPath("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto answer = std::async(std::launch::async, [&] { return refusal(path); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked open go on, so the test fails instead of hanging.
        int fd = ::open(path.c_str(), O_WRONLY);
        ::close(fd);
        ADD_FAILURE() << "Y4MSource waited for a writer on a FIFO";
    }
    EXPECT_EQ(answer.get(), "Y4MSource: '" + path + "' is not a regular file");
    std::remove(path.c_str());
}

TEST_F(Y4mSource, AFileThatShrinksGivesAFrameError) {
    StreamInfo s = layout(Family::YUV, 8, 1, 1);
    std::string path = tempPath("shrink");
    std::string bytes = stream(s, 3, 7);
    writeFile(path, bytes);
    fh::Clip clip = open(path);
    ASSERT_EQ(::truncate(path.c_str(), off_t(bytes.size() - 10)), 0);
    EXPECT_EQ(clip.frame_error(2), "Y4MSource: frame 2 is truncated (the file shrank after opening)");
    EXPECT_EQ(clip.frame_error(0), "");
    std::remove(path.c_str());
}

} // namespace
