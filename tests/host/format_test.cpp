// Formats: names, the ids of both APIs (which never overlap), one record
// per distinct format.
#include "framehost/host.hpp"

#include <gtest/gtest.h>

namespace {

using fh::api;

// Describes formats by family, sample type, bits and subsampling, and checks the name, derived
// fields and id the host gives for them. An id is turned back into a format and compared byte by
// byte, which works because the record is seven ints without padding. Refused descriptions and ids
// from the older API follow. The cores skip plugin autoloading, as only the built-in format
// functions are used.
TEST(Formats, NamesAndPackedIds) {
    fh::Core core(1, ccfDisableAutoLoading);
    struct Case { int cf, st, bits, ssw, ssh; const char *name; uint32_t id; };
    // An id of 0 marks a format without a named constant here; its id is not compared but must
    // still survive the round trip.
    const Case cases[] = {
        {cfGray, stInteger, 8, 0, 0, "Gray8", pfGray8},       {cfGray, stFloat, 32, 0, 0, "GrayS", pfGrayS},
        {cfGray, stFloat, 16, 0, 0, "GrayH", pfGrayH},        {cfYUV, stInteger, 8, 1, 1, "YUV420P8", pfYUV420P8},
        {cfYUV, stInteger, 10, 1, 1, "YUV420P10", pfYUV420P10}, {cfYUV, stFloat, 32, 1, 1, "YUV420PS", 0},
        {cfYUV, stFloat, 16, 0, 0, "YUV444PH", pfYUV444PH},   {cfYUV, stInteger, 8, 2, 2, "YUV410P8", pfYUV410P8},
        {cfYUV, stInteger, 16, 1, 0, "YUV422P16", pfYUV422P16}, {cfRGB, stInteger, 8, 0, 0, "RGB24", pfRGB24},
        {cfRGB, stInteger, 10, 0, 0, "RGB30", pfRGB30},       {cfRGB, stFloat, 32, 0, 0, "RGBS", pfRGBS},
    };
    for (const Case &c : cases) {
        VSVideoFormat f{};
        ASSERT_TRUE(api()->queryVideoFormat(&f, c.cf, c.st, c.bits, c.ssw, c.ssh, core.get())) << c.name;
        char name[32];
        ASSERT_TRUE(api()->getVideoFormatName(&f, name));
        EXPECT_STREQ(name, c.name);
        // Samples are stored in 1, 2 or 4 bytes, so 10 bits take 2.
        EXPECT_EQ(f.bytesPerSample, c.bits <= 8 ? 1 : c.bits <= 16 ? 2 : 4) << c.name;
        EXPECT_EQ(f.numPlanes, c.cf == cfGray ? 1 : 3) << c.name;
        uint32_t id = api()->queryVideoFormatID(c.cf, c.st, c.bits, c.ssw, c.ssh, core.get());
        if (c.id) {
            EXPECT_EQ(id, c.id) << c.name;
        }
        VSVideoFormat back{};
        ASSERT_TRUE(api()->getVideoFormatByID(&back, id, core.get())) << c.name;
        EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0) << c.name;
    }
}

TEST(Formats, InvalidFormatsAreRefused) {
    fh::Core core(1, ccfDisableAutoLoading);
    struct Case { int cf, st, bits, ssw, ssh; };
    // Each row breaks one rule: 7 and 33 bits are out of range, float takes 16 or 32 bits but not
    // 24, RGB and gray have no subsampling, a shift of 5 is too large, and family 9 and sample
    // type 2 do not exist.
    const Case cases[] = {{cfGray, stInteger, 7, 0, 0}, {cfGray, stInteger, 33, 0, 0}, {cfYUV, stFloat, 24, 0, 0},
                          {cfRGB, stInteger, 8, 1, 1},  {cfGray, stInteger, 8, 0, 1},  {cfYUV, stInteger, 8, 5, 0},
                          {9, stInteger, 8, 0, 0},      {cfYUV, 2, 8, 0, 0}};
    for (const Case &c : cases) {
        VSVideoFormat f{};
        EXPECT_FALSE(api()->queryVideoFormat(&f, c.cf, c.st, c.bits, c.ssw, c.ssh, core.get()));
        EXPECT_EQ(f.colorFamily, cfUndefined);
        // 0 is the id query's sign of failure, and getVideoFormatByID refuses 0 too, so an
        // unchecked failure does not turn into a format.
        EXPECT_EQ(api()->queryVideoFormatID(c.cf, c.st, c.bits, c.ssw, c.ssh, core.get()), 0u);
    }
    VSVideoFormat f{};
    EXPECT_FALSE(api()->getVideoFormatByID(&f, 12345, core.get())) << "no such API-3 id";
    EXPECT_FALSE(api()->getVideoFormatByID(&f, 0, core.get()));
}

TEST(Formats, Api3IdsAreAcceptedWhereApi4IdsAre) {
    fh::Core core(1, ccfDisableAutoLoading);
    struct Case { int id3; uint32_t id4; };
    // The two kinds can share one parameter because their ranges are apart: the API-3 ids here are
    // a few million at most, while the smallest packed id, pfGray8, is 0x10080000, about 269
    // million.
    const Case cases[] = {{1000010, pfGray8}, {1000013, pfGrayS}, {3000010, pfYUV420P8}, {3000019, pfYUV420P10},
                          {3000026, pfYUV444PS}, {3000032, pfYUV444P14}, {2000010, pfRGB24}, {2000015, pfRGBS}};
    for (const Case &c : cases) {
        VSVideoFormat a{}, b{};
        ASSERT_TRUE(api()->getVideoFormatByID(&a, uint32_t(c.id3), core.get())) << c.id3;
        ASSERT_TRUE(api()->getVideoFormatByID(&b, c.id4, core.get())) << c.id3;
        // Both ids must give the same record in every field, so a filter cannot tell which kind
        // its caller used.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << c.id3;
    }
}

} // namespace
