// io.Y4MSource through the host: files written by the Y4M writer read back
// sample for sample in every layout, with their properties; damaged files
// refused with a clear message, never read past their end.
#include "framehost/host.hpp"
#include "y4m_clip_writer.hpp"
#include "y4m_pipe_source.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fh::y4m::Family;
using fh::y4m::StreamInfo;

// The process id keeps test binaries running side by side apart. Within one process the same name
// gives the same path, so tests use names of their own and remove the file when done.
std::string tempPath(const std::string &name) {
    return testing::TempDir() + "fh_y4m_" + std::to_string(::getpid()) + "_" + name + ".y4m";
}

// Binary mode and the explicit size keep zero bytes and newlines as they are. The stream is
// closed, and so flushed, on return, which lets the caller open the path at once.
void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// With its header line one such frame takes 6 + 12 = 18 bytes; the byte positions expected in the
// messages below are built on that.
const std::string kFrame8 = "FRAME\n" + std::string(12, '\x10');  // W4 H2 4:2:0: 8 + 2 + 2 bytes

// w and h are the size of a chroma plane, shifted up to get the luma size, so the luma size always
// divides evenly by the subsampling. With the defaults, ssw 1 and ssh 1 give a 12x8 picture with
// 6x4 chroma; ssw 2 and ssh 0 give 24x4.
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
    // The generator depends on the seed alone, so the same layout, count and seed give the same
    // bytes again.
    std::mt19937 rng(seed);
    std::string out = fh::y4m::streamHeader(s);
    auto sink = [&](const void *p, size_t n) { out.append(static_cast<const char *>(p), n); };
    for (int i = 0; i < count; ++i) {
        std::vector<std::vector<uint16_t>> planes(3);
        // Planes the layout lacks keep a null pointer and a zero stride; for gray that is planes 1
        // and 2.
        const uint8_t *ptrs[3] = {nullptr, nullptr, nullptr};
        ptrdiff_t strides[3] = {0, 0, 0};
        // Owns the samples that ptrs points into, so it has to live until writeFrame has run for
        // this frame.
        std::vector<std::vector<uint8_t>> bytes(3);
        for (int p = 0; p < fh::y4m::numPlanes(s); ++p) {
            size_t rowBytes = size_t(fh::y4m::planeWidth(s, p)) * size_t(fh::y4m::bytesPerSample(s));
            bytes[size_t(p)].resize(rowBytes * size_t(fh::y4m::planeHeight(s, p)));
            for (size_t k = 0; k < bytes[size_t(p)].size(); k += size_t(fh::y4m::bytesPerSample(s))) {
                // The mask keeps samples within the depth, 0 to 1023 at 10 bits for instance. A
                // larger value would be clamped on reading and no longer match the bytes of the
                // file.
                uint32_t v = rng() & ((1u << s.bits) - 1);
                bytes[size_t(p)][k] = uint8_t(v);
                // Above 8 bits a sample is two bytes, low byte first: 0x3A5 is stored as A5 03.
                // The loop then steps by two, so k + 1 stays inside the plane.
                if (s.bits > 8) bytes[size_t(p)][k + 1] = uint8_t(v >> 8);
            }
            ptrs[p] = bytes[size_t(p)].data();
            strides[p] = ptrdiff_t(rowBytes);
        }
        fh::y4m::writeFrame(sink, s, ptrs, strides);
    }
    return out;
}

// gtest builds a new fixture for each test, so no test sees the core of another. open expects
// creation to succeed; refusal expects it to fail and gives the error text to compare.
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
    // 4:1:1 is tried at 8 bits alone, outside the loop over depths.
    layouts.push_back(layout(Family::YUV, 8, 2, 0));
    // gtest reports 0 here unless shuffling is on, so plain runs use the same samples. The seed
    // goes into the trace so that a failure under shuffling can be repeated.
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
        // Starting with the last frame and then stepping back shows that a frame's place does not
        // depend on what was read before it.
        for (int n : {2, 0, 1}) {
            fh::Frame frame = clip.frame(n);
            // Skips the stream header, n whole frames and this frame's own "FRAME\n". For 8-bit
            // 4:2:0 at 12x8 a frame is 6 + 144 = 150 bytes, so the samples of frame 2 start 306
            // bytes after the header.
            size_t at = header.size() + size_t(n) * frameSize + 6;
            for (int p = 0; p < f.numPlanes; ++p) {
                size_t rowBytes = size_t(frame.width(p)) * size_t(f.bytesPerSample);
                for (int y = 0; y < frame.height(p); ++y) {
                    // Rows are compared one at a time because the host may pad its rows up to the
                    // stride, while the file packs them without gaps. The position runs on from
                    // one plane to the next, so the order of the planes is checked as well.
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
    // The colours differ between planes, so swapped planes would show. 65535 and 4095 are the
    // largest values at 16 and 12 bits and must come through unchanged.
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
        // This overload takes the host's frame itself and needs the API table to reach its planes,
        // unlike the one in stream(), which is given pointers and strides.
        for (int n = 0; n < blank.num_frames(); ++n) fh::y4m::writeFrame(sink, s, blank.frame(n).get(), fh::api());
        std::string path = tempPath("clip");
        writeFile(path, bytes);
        fh::Clip back = open(path);
        ASSERT_EQ(back.num_frames(), 2);
        // The second frame is checked because its position also depends on the size of the first.
        fh::Frame f = back.frame(1);
        for (int p = 0; p < f.format().numPlanes; ++p) {
            // The last sample of the plane: (19, 5) for luma of this 20x6 clip, (9, 2) for 4:2:0
            // chroma.
            int x = f.width(p) - 1, y = f.height(p) - 1;
            double got = f.format().bytesPerSample == 1 ? f.at<uint8_t>(p, x, y) : f.at<uint16_t>(p, x, y);
            EXPECT_EQ(got, c.color[size_t(p)]) << "format " << c.format << " plane " << p;
        }
        std::remove(path.c_str());
    }
    // BlankClip makes RGB when no format is given, which Y4M has no layout for. The exception is
    // checked directly because streamInfoFor is called here without the host in between.
    fh::Clip rgb = core.clip("std", "BlankClip");
    EXPECT_THROW(fh::y4m::streamInfoFor(rgb.info()), std::invalid_argument);
}

TEST_F(Y4mSource, CarriesRateAspectAndFieldOrder) {
    StreamInfo s = layout(Family::YUV, 8, 1, 1);
    // Deliberately not in lowest terms: 60000/2002 has the common factor 2, and the clip must
    // report 30000/1001.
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
    // A frame's duration is the inverse of the rate, hence 1001/30000 of a second.
    EXPECT_EQ(f.prop_int("_DurationNum"), 1001);
    EXPECT_EQ(f.prop_int("_DurationDen"), 30000);
    EXPECT_EQ(f.prop_int("_SARNum"), 10);
    EXPECT_EQ(f.prop_int("_SARDen"), 11);
    // 2 is top field first, from the 't' set above.
    EXPECT_EQ(f.prop_int("_FieldBased"), 2);
    EXPECT_EQ(f.prop_int("_ChromaLocation"), 0);
    EXPECT_EQ(f.prop_int("_ColorRange"), 1);
    std::remove(path.c_str());
}

// One row of the table below: a BlankClip format, the properties put on its first frame, and the
// tags that must come out.
struct PropsCase {
    const char *label;
    int64_t format;
    std::vector<std::pair<const char *, int64_t>> props;
    const char *tags;  // the header after "YUV4MPEG2 W4 H2 F24:1 " (BlankClip's rate)
};

// The first frame's properties become the stream header's tags; what Y4M
// cannot say (a siting of another layout or depth) is left out.
TEST_F(Y4mSource, FramePropertiesBecomeHeaderTags) {
    // Without a siting and with a centred one, 8-bit 4:2:0 gives the same C420jpeg tag. An aspect
    // needs both of its numbers; with one missing it stays A0:0, which means unknown.
    const PropsCase cases[] = {
        {"none", pfYUV420P8, {}, "Ip A0:0 C420jpeg"},
        {"left", pfYUV420P8, {{"_ChromaLocation", 0}}, "Ip A0:0 C420mpeg2"},
        {"centre", pfYUV420P8, {{"_ChromaLocation", 1}}, "Ip A0:0 C420jpeg"},
        {"top-left", pfYUV420P8, {{"_ChromaLocation", 2}}, "Ip A0:0 C420paldv"},
        {"bottom: no tag", pfYUV420P8, {{"_ChromaLocation", 5}}, "Ip A0:0 C420jpeg"},
        {"siting at 10 bits", pfYUV420P10, {{"_ChromaLocation", 0}}, "Ip A0:0 C420p10"},
        {"siting at 4:2:2", pfYUV422P8, {{"_ChromaLocation", 0}}, "Ip A0:0 C422"},
        {"full", pfYUV420P8, {{"_ColorRange", 0}}, "Ip A0:0 C420jpeg XCOLORRANGE=FULL"},
        {"limited", pfGray16, {{"_ColorRange", 1}}, "Ip A0:0 Cmono16 XCOLORRANGE=LIMITED"},
        {"odd range", pfYUV420P8, {{"_ColorRange", 7}}, "Ip A0:0 C420jpeg"},
        {"aspect", pfYUV444P8, {{"_SARNum", 16}, {"_SARDen", 15}}, "Ip A16:15 C444"},
        {"half an aspect", pfYUV444P8, {{"_SARNum", 16}}, "Ip A0:0 C444"},
        {"top field first", pfYUV420P8, {{"_FieldBased", 2}}, "It A0:0 C420jpeg"},
        {"bottom field first", pfYUV420P8, {{"_FieldBased", 1}}, "Ib A0:0 C420jpeg"},
    };
    for (const PropsCase &c : cases) {
        fh::Clip blank = core.clip("std", "BlankClip",
                                   fh::Map().set("format", c.format).set("width", 4).set("height", 2).set("length", 1));
        // The map belongs to the test. It is filled by hand instead of being taken from a frame,
        // so that it holds exactly the properties of the case.
        VSMap *props = fh::api()->createMap();
        for (auto &[key, value] : c.props) fh::api()->mapSetInt(props, key, value, maReplace);
        // Format, size and rate come from the clip first; applyFrameProps then adds to that result
        // what the frame's properties say, so the two calls cannot change places.
        StreamInfo s = fh::y4m::streamInfoFor(blank.info());
        fh::y4m::applyFrameProps(s, props, fh::api());
        fh::api()->freeMap(props);
        EXPECT_EQ(fh::y4m::streamHeader(s), std::string("YUV4MPEG2 W4 H2 F24:1 ") + c.tags + "\n") << c.label;
    }
}

// What the header does not state is not invented: no siting without a
// siting variant, no range without XCOLORRANGE, no aspect for A0:0.
TEST_F(Y4mSource, AbsentTagsGiveNoProperties) {
    // The first header leaves the tags out altogether. The second has them with values that say
    // nothing usable: C420 without a variant, the unknown aspect 0:0 and a range that is neither
    // FULL nor LIMITED.
    for (const char *line : {"YUV4MPEG2 W4 H2 F25:1\n", "YUV4MPEG2 W4 H2 F25:1 C420 A0:0 XCOLORRANGE=ODD\n"}) {
        std::string path = tempPath("absent");
        writeFile(path, line + kFrame8);
        fh::Frame f = open(path).frame(0);
        // A read-only view owned by the frame: f must outlive it, and it is not freed here.
        const VSMap *props = fh::api()->getFramePropertiesRO(f.get());
        // The API answers -1 for a key that is not in the map, which is not the same as a key
        // without values.
        for (const char *key : {"_ChromaLocation", "_ColorRange", "_SARNum", "_SARDen"})
            EXPECT_EQ(fh::api()->mapNumElements(props, key), -1) << key << " from " << line;
        std::remove(path.c_str());
    }
}

TEST_F(Y4mSource, FrameHeadersWithParametersAndStraySampleBits) {
    // Hand-made 10-bit mono file: the second frame header has parameters,
    // and one sample has bits above the depth.
    std::string bytes = "YUV4MPEG2 W2 H1 F25:1 Cmono10\n";
    // The length 4 is needed because the samples contain a zero byte, at which a plain C string
    // would end. Low byte first, they are 1 and 1023.
    bytes += "FRAME\n" + std::string("\x01\x00\xff\x03", 4);
    // This header line is 16 bytes long, not 6, so the samples must be found by the end of the
    // line. They are 65535, above the 10-bit maximum of 1023, and 512.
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

// Takes the core and the refusal helper from Y4mSource and adds GetParam, which hands the test one
// case of the list below.
class Y4mDamaged : public Y4mSource, public testing::WithParamInterface<DamagedCase> {};

TEST_P(Y4mDamaged, IsRefusedAtCreation) {
    std::string path = tempPath("damaged");
    writeFile(path, GetParam().bytes);
    std::string expected = GetParam().message;
    // The path contains the process id and is not known when the table is built, so messages carry
    // the mark "<path>", six characters long, and the real path is put in here. The first mark
    // alone is replaced.
    size_t mark = expected.find("<path>");
    if (mark != std::string::npos) expected.replace(mark, 6, path);
    EXPECT_EQ(refusal(path), "Y4MSource: " + expected) << GetParam().label;
    std::remove(path.c_str());
}


// A last frame cut short leaves the complete frames, with a warning that
// names the file and the frame.
TEST_F(Y4mSource, TruncatedLastFrameGivesTheCompleteFramesAndAWarning) {
    std::string path = tempPath("cut");
    // The header is 16 bytes and each full frame 18, so frame 2 starts at byte 52 and its samples
    // at 58. Ten bytes of it remain: the 6 of "FRAME\n" and 4 of the 12 sample bytes, the numbers
    // the warning must give.
    writeFile(path, "YUV4MPEG2 W4 H2\n" + kFrame8 + kFrame8 + kFrame8.substr(0, 10));
    struct Log {
        std::vector<std::string> warnings;
        // The API takes a plain function pointer, so this is static and reaches its object through
        // the user data pointer. Messages other than warnings are ignored.
        static void VS_CC take(int type, const char *msg, void *self) {
            if (type == mtWarning) static_cast<Log *>(self)->warnings.emplace_back(msg);
        }
    } log;
    // The handler must be in place before the clip is opened, since the warning is expected during
    // creation. It holds a pointer to the local log, so it is removed before that goes out of
    // scope.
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

// Positions follow from the lengths: a 16-byte header plus one 18-byte frame puts frame 1 at byte
// 34. The "lying size" header is 18 bytes, so its samples start at 24, and 64x64 in 4:2:0 needs
// 4096 + 2048 = 6144 bytes.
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

TEST_F(Y4mSource, RefusesPathsThatAreNotFilesOrPipes) {
    std::string missing = tempPath("does_not_exist");
    // rfind with position 0 asks whether the text starts this way. The rest of the message is left
    // open, as the reason for a failed open is not fixed here.
    EXPECT_EQ(refusal(missing).rfind("Y4MSource: cannot open '" + missing + "': ", 0), 0u) << refusal(missing);
    EXPECT_EQ(refusal(testing::TempDir()), "Y4MSource: '" + testing::TempDir() + "' is not a file or a pipe");
    // A character device that yields zeros without end, so it has to be refused by its kind;
    // reading to its end would not finish.
    EXPECT_EQ(refusal("/dev/zero"), "Y4MSource: '/dev/zero' is not a file or a pipe");
}

// A FIFO is read as its writer writes it, in order, and then serves frames
// in any order; the writer may come after the reader.
TEST_F(Y4mSource, AFifoIsReadToItsEndAndServesAnyFrame) {
    StreamInfo s = layout(Family::YUV, 10, 1, 1);
    s.colorRange = 0;
    const std::string bytes = stream(s, 5, 3);
    std::string path = tempPath("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO blocks until the other side opens it too, so writer and reader need separate
    // threads. The lambda uses bytes and path by reference; both outlive it because writer.get()
    // is called in this scope.
    auto writer = std::async(std::launch::async, [&] {
        // Gives the reader time to open the FIFO first, the order in which it has to wait for its
        // writer.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int fd = ::open(path.c_str(), O_WRONLY);
        // Small pieces, as a producer writes them.
        for (size_t at = 0; at < bytes.size(); at += 100)
            if (::write(fd, bytes.data() + at, std::min<size_t>(100, bytes.size() - at)) < 0) break;
        ::close(fd);
    });
    fh::Clip clip = open(path);
    writer.get();
    // No length was given, so the count comes from the stream itself, read until the writer closed
    // it.
    ASSERT_EQ(clip.num_frames(), 5);
    size_t header = fh::y4m::streamHeader(s).size(), frameSize = 6 + fh::y4m::frameBytes(s);
    for (int n : {4, 0, 2}) {
        fh::Frame f = clip.frame(n);
        // Compares the first luma row; at 10 bits a sample takes 2 bytes, hence twice the width.
        EXPECT_EQ(0, std::memcmp(f.read_ptr(0), bytes.data() + header + size_t(n) * frameSize + 6, 2 * size_t(f.width(0))))
            << "frame " << n;
        EXPECT_EQ(f.prop_int("_ColorRange"), 0);
    }
    std::remove(path.c_str());
}

// What is not Y4M is refused on its first bytes, not after the writer is done.
TEST_F(Y4mSource, APipeOfOtherDataIsRefusedWithoutReadingItAll) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Sixteen bytes fit in the pipe's buffer, so this returns although nobody is reading yet.
    ASSERT_EQ(::write(fds[1], "RIFF....AVI LIST", 16), 16);
    std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    // Runs on its own thread because the write end is still open: a source that wanted the whole
    // stream would block, and the test could not notice it from the same thread.
    auto answer = std::async(std::launch::async, [&] { return refusal(path); });
    bool waited = answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
    ::close(fds[1]);  // lets a reader that waits for the end finish, so the test fails instead of hanging
    EXPECT_FALSE(waited) << "Y4MSource read the pipe to its end";
    EXPECT_EQ(answer.get(), "Y4MSource: '" + path + "' is not a YUV4MPEG2 stream (it must start with \"YUV4MPEG2 \")");
    ::close(fds[0]);
}

// A pipe given its length is read as frames are asked for: the frames in
// order, a step back within the kept window, and clear errors for a step
// back past it and for a stream shorter than its length.
class Y4mPipe : public Y4mSource {
protected:
    int fds[2] = {-1, -1};
    std::future<void> writer;
    // The check on pipe is an EXPECT because gtest's ASSERT macros return without a value, which a
    // function returning a clip does not allow.
    fh::Clip openPipe(const std::string &bytes, int length) {
        EXPECT_EQ(::pipe(fds), 0);
        // The writer blocks whenever the pipe is full and goes on as the source reads, so it needs
        // its own thread. It holds a copy of bytes because it may still be writing after openPipe
        // has returned.
        writer = std::async(std::launch::async, [this, bytes] {
            for (size_t at = 0; at < bytes.size(); at += 1000)
                if (::write(fds[1], bytes.data() + at, std::min<size_t>(1000, bytes.size() - at)) < 0) break;
            ::close(fds[1]);
        });
        fh::Clip clip = core.clip("io", "Y4MSource", fh::Map().set("path", path()).set("length", length));
        ::close(fds[0]);  // the source has its own
        return clip;
    }
    // Builds text from the number alone, so it still gives the name the source was opened with
    // after openPipe has closed the descriptor.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fds[0]); }
    // The writer thread uses fds of this fixture, so it must end before the fixture goes. valid()
    // guards against a test that stopped before starting it; waiting on an empty future is
    // undefined.
    void TearDown() override {
        if (writer.valid()) writer.wait();
    }
};

TEST_F(Y4mPipe, FramesInOrderAndAStepBackWithinTheWindow) {
    StreamInfo s = layout(Family::YUV, 12, 1, 0);
    s.sarNum = 4;
    s.sarDen = 3;
    const int count = 40;
    const std::string bytes = stream(s, count, 11);
    const size_t header = fh::y4m::streamHeader(s).size(), frameSize = 6 + fh::y4m::frameBytes(s);
    fh::Clip clip = openPipe(bytes, count);
    ASSERT_EQ(clip.num_frames(), count);
    auto check = [&](int n) {
        fh::Frame f = clip.frame(n);
        // Looks at the first row of the last plane, past planes 0 and 1. For this 12x4 4:2:2 clip
        // at 2 bytes a sample that is 96 + 48 = 144 bytes into the samples of a 198-byte frame.
        EXPECT_EQ(0, std::memcmp(f.read_ptr(2), bytes.data() + header + size_t(n) * frameSize + 6 +
                                                   fh::y4m::planeBytes(s, 0) + fh::y4m::planeBytes(s, 1),
                                 size_t(f.width(2)) * 2))
            << "frame " << n;
        EXPECT_EQ(f.prop_int("_SARNum"), 4);
    };
    // Jumps ahead (1 to 5) must read over the frames between. With a window of 16, after frame 20
    // the frames 5 to 20 are kept, so 20 - 15 = 5 is the oldest that can still be had.
    for (int n : {0, 1, 5, 3, 20, 20 - (fh::io::kPipeWindow - 1), 39}) check(n);
}

TEST_F(Y4mPipe, AStepBackPastTheWindowAndAShortStreamAreFrameErrors) {
    StreamInfo s = layout(Family::Gray, 8, 0, 0);
    // The clip claims 50 frames while the stream has 30. Creation still succeeds, because the
    // frames of a pipe with a given length are not counted beforehand.
    fh::Clip clip = openPipe(stream(s, 30, 2), 50);
    EXPECT_EQ(clip.frame_error(29), "");
    const std::string name = "'" + path() + "'";
    // After frame 29 the window holds 14 to 29, so 13 is the first one just out of reach.
    EXPECT_EQ(clip.frame_error(29 - fh::io::kPipeWindow),
              "frame 13 of io.Y4MSource: frame 13 of " + name +
                  " was asked for after frame 29: a pipe is read once, in order, and only its last 16 frames are kept "
                  "(a file serves any frame)");
    const std::string ended = name + " ended after 30 frames; the clip was given length=50";
    EXPECT_EQ(clip.frame_error(30), "frame 30 of io.Y4MSource: " + ended);
    // The message names the 30 frames found, not the frame asked for, so a request further past
    // the end reads the same.
    EXPECT_EQ(clip.frame_error(45), "frame 45 of io.Y4MSource: " + ended);
    EXPECT_EQ(clip.frame_error(29), "") << "the window stays";
}

TEST_F(Y4mPipe, AFrameCutShortAndLengthOnAFileAreRefused) {
    StreamInfo s = layout(Family::Gray, 8, 0, 0);
    std::string bytes = stream(s, 3, 4);
    // A 6x4 gray frame has 24 sample bytes; cutting 5 leaves 19 of the last one. The clip still
    // opens, and the error appears when frame 2 is asked for.
    fh::Clip clip = openPipe(bytes.substr(0, bytes.size() - 5), 3);
    EXPECT_EQ(clip.frame_error(2),
              "frame 2 of io.Y4MSource: frame 2 of '" + path() + "' is cut short: the stream ended inside it");
    std::string file = tempPath("length");
    writeFile(file, bytes);
    // The file gets the uncut bytes and the length matches its 3 frames, so the argument itself is
    // what is refused.
    EXPECT_EQ(core.error_of("io", "Y4MSource", fh::Map().set("path", file).set("length", 3)),
              "Y4MSource: length is for a pipe, read in order; '" + file + "' is a file, whose frames are counted");
    std::remove(file.c_str());
}

TEST_F(Y4mSource, AFileThatShrinksGivesAFrameError) {
    StreamInfo s = layout(Family::YUV, 8, 1, 1);
    std::string path = tempPath("shrink");
    std::string bytes = stream(s, 3, 7);
    writeFile(path, bytes);
    fh::Clip clip = open(path);
    // The cut comes after opening, when the source has already accepted 3 frames. It takes the
    // last 10 of the 144 sample bytes of frame 2 and leaves the earlier frames whole.
    ASSERT_EQ(::truncate(path.c_str(), off_t(bytes.size() - 10)), 0);
    EXPECT_EQ(clip.frame_error(2),
              "frame 2 of io.Y4MSource: frame 2 is truncated (the file shrank after opening)");
    // The failure belongs to the one frame: the clip goes on serving those still complete in the
    // file.
    EXPECT_EQ(clip.frame_error(0), "");
    std::remove(path.c_str());
}

} // namespace
