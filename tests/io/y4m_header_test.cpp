// Y4M stream and frame headers: every layout the writer produces parses
// back to the same description, and malformed headers are refused.
#include "y4m_header.hpp"
#include "y4m_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using fh::y4m::Family;
using fh::y4m::HeaderError;
using fh::y4m::StreamInfo;

// Builds a 16x8 description and leaves the frame rate, aspect, interlacing, range and chroma
// location at StreamInfo's own defaults. ssw and ssh are powers of two by which chroma is narrower
// and lower: ssw 2 gives 16 >> 2 = 4 chroma samples per row. 16x8 divides evenly by each
// subsampling used here, so the parser's size check does not get in the way.
StreamInfo layout(Family family, int bits, int ssw, int ssh) {
    StreamInfo s;
    s.width = 16;
    s.height = 8;
    s.family = family;
    s.bits = bits;
    s.ssw = ssw;
    s.ssh = ssh;
    return s;
}

// Six depths times four layouts, plus 4:1:1 at 8 bits only, make 25 descriptions. A layout added
// here must have a colorspace tag, because streamHeader throws for one that has none.
std::vector<StreamInfo> everyLayout() {
    std::vector<StreamInfo> all;
    for (int bits : {8, 9, 10, 12, 14, 16}) {
        all.push_back(layout(Family::Gray, bits, 0, 0));
        all.push_back(layout(Family::YUV, bits, 1, 1));
        all.push_back(layout(Family::YUV, bits, 1, 0));
        all.push_back(layout(Family::YUV, bits, 0, 0));
    }
    all.push_back(layout(Family::YUV, 8, 2, 0));
    return all;
}

TEST(Y4mHeader, EveryLayoutRoundTrips) {
    // The loop takes a copy so that it can set the rate, aspect and interlacing to values other
    // than the defaults (25:1, 0:0, 'p'); a field lost on the way would otherwise come back right
    // by accident. chromaLocation is not compared: it is left unset here, yet 8-bit 4:2:0 is
    // written as C420jpeg, which parses back as 1.
    for (StreamInfo s : everyLayout()) {
        s.fpsNum = 30000;
        s.fpsDen = 1001;
        s.sarNum = 16;
        s.sarDen = 15;
        s.interlace = 't';
        s.colorRange = 0;
        std::string header = fh::y4m::streamHeader(s);
        ASSERT_EQ(header.back(), '\n');
        SCOPED_TRACE(header);
        // The parser takes the line without its newline, so the last byte, just checked to be one,
        // is cut off.
        StreamInfo back = fh::y4m::parseStreamHeader(std::string_view(header).substr(0, header.size() - 1));
        EXPECT_EQ(back.width, s.width);
        EXPECT_EQ(back.height, s.height);
        EXPECT_EQ(back.family, s.family);
        EXPECT_EQ(back.bits, s.bits);
        EXPECT_EQ(back.ssw, s.ssw);
        EXPECT_EQ(back.ssh, s.ssh);
        EXPECT_EQ(back.fpsNum, 30000);
        EXPECT_EQ(back.fpsDen, 1001);
        EXPECT_EQ(back.sarNum, 16);
        EXPECT_EQ(back.sarDen, 15);
        EXPECT_EQ(back.interlace, 't');
        EXPECT_EQ(back.colorRange, 0);
    }
}

TEST(Y4mHeader, WriterNamesTheLayoutsAsUsual) {
    EXPECT_EQ(fh::y4m::streamHeader(layout(Family::YUV, 8, 1, 1)),
              "YUV4MPEG2 W16 H8 F25:1 Ip A0:0 C420jpeg\n");
    // Only chromaLocation differs from the layout above, and it alone turns 420jpeg into 420mpeg2.
    StreamInfo mpeg2 = layout(Family::YUV, 8, 1, 1);
    mpeg2.chromaLocation = 0;
    EXPECT_EQ(fh::y4m::colorspaceTag(mpeg2), "420mpeg2");
    EXPECT_EQ(fh::y4m::colorspaceTag(layout(Family::YUV, 10, 0, 0)), "444p10");
    EXPECT_EQ(fh::y4m::colorspaceTag(layout(Family::YUV, 16, 1, 0)), "422p16");
    EXPECT_EQ(fh::y4m::colorspaceTag(layout(Family::Gray, 8, 0, 0)), "mono");
    EXPECT_EQ(fh::y4m::colorspaceTag(layout(Family::Gray, 12, 0, 0)), "mono12");
    // A layout without a tag is reported in two ways: colorspaceTag answers through its return
    // value, while streamHeader throws rather than write a header nobody could read.
    EXPECT_EQ(fh::y4m::colorspaceTag(layout(Family::YUV, 8, 2, 2)), "");
    EXPECT_THROW(fh::y4m::streamHeader(layout(Family::YUV, 8, 2, 2)), std::invalid_argument);
}

// A header line without its newline, and what it must parse to. A chromaLocation of -1 means that
// the tag does not say where the chroma samples lie. Width and height are not among the expected
// fields; the lines all use W4 H2, which even 4:1:1 divides evenly (4 >> 2 = 1).
struct ParseCase {
    const char *line;
    Family family;
    int bits, ssw, ssh, chromaLocation;
    int64_t fpsNum, fpsDen;
    char interlace;
};

class Y4mStreamHeader : public testing::TestWithParam<ParseCase> {};

TEST_P(Y4mStreamHeader, ReadsEveryField) {
    const ParseCase &c = GetParam();
    StreamInfo s = fh::y4m::parseStreamHeader(c.line);
    EXPECT_EQ(s.family, c.family);
    EXPECT_EQ(s.bits, c.bits);
    EXPECT_EQ(s.ssw, c.ssw);
    EXPECT_EQ(s.ssh, c.ssh);
    EXPECT_EQ(s.chromaLocation, c.chromaLocation);
    EXPECT_EQ(s.fpsNum, c.fpsNum);
    EXPECT_EQ(s.fpsDen, c.fpsDen);
    EXPECT_EQ(s.interlace, c.interlace);
}

// The first case pins the defaults for absent fields: 8-bit 4:2:0, 25:1, progressive. The others
// show that a rate of 0:0 is accepted and becomes 0/1, that fields may come in any order, that
// unknown ones such as Zfuture are skipped, and that repeated or trailing spaces do no harm.
INSTANTIATE_TEST_SUITE_P(
    Variants, Y4mStreamHeader,
    testing::Values(ParseCase{"YUV4MPEG2 W4 H2", Family::YUV, 8, 1, 1, -1, 25, 1, 'p'},
                    ParseCase{"YUV4MPEG2 W4 H2 F24000:1001 C420jpeg", Family::YUV, 8, 1, 1, 1, 24000, 1001, 'p'},
                    ParseCase{"YUV4MPEG2 W4 H2 C420mpeg2 Ib", Family::YUV, 8, 1, 1, 0, 25, 1, 'b'},
                    ParseCase{"YUV4MPEG2 W4 H2 C420paldv It", Family::YUV, 8, 1, 1, 2, 25, 1, 't'},
                    ParseCase{"YUV4MPEG2 W4 H2 C420", Family::YUV, 8, 1, 1, -1, 25, 1, 'p'},
                    ParseCase{"YUV4MPEG2 W4 H2 C422", Family::YUV, 8, 1, 0, -1, 25, 1, 'p'},
                    ParseCase{"YUV4MPEG2 W4 H2 C444p10 F0:0", Family::YUV, 10, 0, 0, -1, 0, 1, 'p'},
                    ParseCase{"YUV4MPEG2 W4 H2 C420p16", Family::YUV, 16, 1, 1, -1, 25, 1, 'p'},
                    ParseCase{"YUV4MPEG2 W4 H2 C411", Family::YUV, 8, 2, 0, -1, 25, 1, 'p'},
                    ParseCase{"YUV4MPEG2 W4 H2 Cmono I?", Family::Gray, 8, 0, 0, -1, 25, 1, '?'},
                    ParseCase{"YUV4MPEG2 W4 H2 Cmono16 XYSCSS=GRAY16 Zfuture", Family::Gray, 16, 0, 0, -1, 25, 1, 'p'},
                    ParseCase{"YUV4MPEG2  W4   H2  F50:1 ", Family::YUV, 8, 1, 1, -1, 50, 1, 'p'}));

// The line is a std::string, not a C string, so that a case can hold a NUL byte. The message is
// compared whole, so rewording an error in the parser means changing it here too.
struct BadCase {
    std::string line;
    const char *message;
};

class Y4mBadStreamHeader : public testing::TestWithParam<BadCase> {};

// FAIL is reached only if the parser accepts the line. An exception of another type is not caught
// here and fails the test as well.
TEST_P(Y4mBadStreamHeader, IsRefusedClearly) {
    try {
        fh::y4m::parseStreamHeader(GetParam().line);
        FAIL() << GetParam().line;
    } catch (const HeaderError &e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message) << GetParam().line;
    }
}

// Numbers fail in two ways: 99999999 can be read and is then out of range, while twenty nines
// overflow even 64 bits and count as invalid. The case with a NUL passes its length, 21, because a
// string built from the bare literal would end after "C42".
INSTANTIATE_TEST_SUITE_P(
    Malformed, Y4mBadStreamHeader,
    testing::Values(
        BadCase{"YUV4MPEG W4 H2", "not a YUV4MPEG2 stream (the file must start with \"YUV4MPEG2 \")"},
        BadCase{"YUV4MPEG2X W4 H2", "not a YUV4MPEG2 stream (the file must start with \"YUV4MPEG2 \")"},
        BadCase{"YUV4MPEG2 H2", "the stream header lacks the width (W) or height (H)"},
        BadCase{"YUV4MPEG2 W4", "the stream header lacks the width (W) or height (H)"},
        BadCase{"YUV4MPEG2 W0 H2", "frame size 0x2 is out of range (1 to 65536)"},
        BadCase{"YUV4MPEG2 W4 H99999999", "frame size 4x99999999 is out of range (1 to 65536)"},
        BadCase{"YUV4MPEG2 W99999999999999999999 H2", "invalid width '99999999999999999999' in the stream header"},
        BadCase{"YUV4MPEG2 W-4 H2", "invalid width '-4' in the stream header"},
        BadCase{"YUV4MPEG2 W4x H2", "invalid width '4x' in the stream header"},
        BadCase{"YUV4MPEG2 W H2", "invalid width '' in the stream header"},
        BadCase{"YUV4MPEG2 W5 H2 C420jpeg", "frame size 5x2 is not a multiple of the chroma subsampling"},
        BadCase{"YUV4MPEG2 W4 H3 C420p10", "frame size 4x3 is not a multiple of the chroma subsampling"},
        BadCase{"YUV4MPEG2 W4 H2 F25", "invalid frame rate '25' in the stream header"},
        BadCase{"YUV4MPEG2 W4 H2 F25:0", "invalid frame rate 'F25:0' in the stream header"},
        BadCase{"YUV4MPEG2 W4 H2 F-1:1", "invalid frame rate '-1' in the stream header"},
        BadCase{"YUV4MPEG2 W4 H2 Ix", "invalid interlacing 'Ix' in the stream header"},
        BadCase{"YUV4MPEG2 W4 H2 C420p7", "unsupported colorspace 'C420p7'"},
        BadCase{"YUV4MPEG2 W4 H2 C444p17", "unsupported colorspace 'C444p17'"},
        BadCase{"YUV4MPEG2 W4 H2 C444alpha", "unsupported colorspace 'C444alpha'"},
        BadCase{"YUV4MPEG2 W4 H2 C420jpegp10", "unsupported colorspace 'C420jpegp10'"},
        BadCase{"YUV4MPEG2 W4 H2 Cfoo", "unsupported colorspace 'Cfoo'"},
        // Header bytes are quoted escaped: no control byte or NUL in a message.
        BadCase{"YUV4MPEG2 W4\r H2", "invalid width '4\\r' in the stream header"},
        BadCase{std::string("YUV4MPEG2 W4 H2 C42\0x", 21), "unsupported colorspace 'C42\\x00x'"},
        BadCase{"YUV4MPEG2 W4 H2 I\xff", "invalid interlacing 'I\\xff' in the stream header"},
        BadCase{"YUV4MPEG2 W4 H2 F1:'\\", "invalid frame rate '\\'\\\\' in the stream header"}));

// The length counts from the F up to and including the newline, and whatever follows belongs to
// the picture: "FRAME Ip XA=1" is 13 bytes, so the answer is 14. A missing newline is an error,
// and so is a letter straight after FRAME.
TEST(Y4mFrameHeader, LengthIncludesParametersAndNewline) {
    EXPECT_EQ(fh::y4m::frameHeaderLength("FRAME\nabc"), 6u);
    EXPECT_EQ(fh::y4m::frameHeaderLength("FRAME Ip XA=1\n\x01"), 14u);
    EXPECT_THROW(fh::y4m::frameHeaderLength("FRAMEX\n"), HeaderError);
    EXPECT_THROW(fh::y4m::frameHeaderLength("FRAM"), HeaderError);
    EXPECT_THROW(fh::y4m::frameHeaderLength("FRAME Ip"), HeaderError);
    EXPECT_THROW(fh::y4m::frameHeaderLength(""), HeaderError);
}

TEST(Y4mWriter, WritesRowsWithoutStridePadding) {
    StreamInfo s = layout(Family::YUV, 10, 1, 1);
    s.width = 4;
    s.height = 2;
    // Everything starts as 0xeeee, which is not a valid 10-bit sample, so any padding that slips
    // into the output shows up in the comparison.
    std::vector<uint16_t> y(8 * 2, 0xeeee), u(8, 0xeeee), v(8, 0xeeee);  // stride of 8 samples
    for (int i = 0; i < 4; ++i) {
        y[size_t(i)] = uint16_t(i);
        // Row 1 starts at sample 8, one stride on. Its values need both bytes, so swapped bytes
        // would show.
        y[size_t(8 + i)] = uint16_t(0x300 + i);
    }
    u[0] = 0x111;
    u[1] = 0x112;
    v[0] = 0x221;
    v[1] = 0x222;
    const uint8_t *planes[3] = {reinterpret_cast<uint8_t *>(y.data()), reinterpret_cast<uint8_t *>(u.data()),
                                reinterpret_cast<uint8_t *>(v.data())};
    // Strides are in bytes: 8 samples of 2 bytes each.
    const ptrdiff_t strides[3] = {16, 16, 16};
    std::string out;
    // The sink appends each piece it is given, so the test does not depend on how the writer
    // splits the frame.
    fh::y4m::writeFrame([&](const void *p, size_t n) { out.append(static_cast<const char *>(p), n); }, s, planes,
                        strides);
    // 6 bytes of "FRAME\n", two luma rows of 8 bytes and one row of 4 bytes for each chroma plane:
    // 6 + 16 + 4 + 4 = 30.
    ASSERT_EQ(out.size(), 6 + fh::y4m::frameBytes(s));
    EXPECT_EQ(out.substr(0, 6), "FRAME\n");
    // Samples are expected low byte first, so 0x111 appears as 11 01. The explicit 24 is needed
    // because the data begins with a zero byte, which would end a C string at once.
    const std::string expected("\x00\x00\x01\x00\x02\x00\x03\x00"
                               "\x00\x03\x01\x03\x02\x03\x03\x03"
                               "\x11\x01\x12\x01"
                               "\x21\x02\x22\x02",
                               24);
    EXPECT_EQ(out.substr(6), expected);
}

} // namespace
