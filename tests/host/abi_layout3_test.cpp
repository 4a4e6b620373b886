// Pins the API-3.6 layout: a slip here makes real plugins crash in our host.
#include "vsapi3.h"

#include <cstddef>
#include <gtest/gtest.h>

// Checks the binary layout while compiling, so a wrong offset stops the build before a test can
// run. Function table positions are counted in pointers: 77 entries put the last one,
// getCoreInfo2, at index 76. Record offsets are in bytes and assume 8-byte pointers. The one
// runtime test covers the constants that plugins carry as plain numbers.
static_assert(sizeof(VSAPI) == 77 * sizeof(void *));
static_assert(offsetof(VSAPI, createCore) == 0);
static_assert(offsetof(VSAPI, createFilter) == 17 * sizeof(void *));
static_assert(offsetof(VSAPI, invoke) == 21 * sizeof(void *));
static_assert(offsetof(VSAPI, getFrame) == 24 * sizeof(void *));
static_assert(offsetof(VSAPI, createMap) == 35 * sizeof(void *));
static_assert(offsetof(VSAPI, propGetInt) == 49 * sizeof(void *));
static_assert(offsetof(VSAPI, propSetFunc) == 62 * sizeof(void *));
static_assert(offsetof(VSAPI, newVideoFrame2) == 65 * sizeof(void *));
static_assert(offsetof(VSAPI, getPluginPath) == 68 * sizeof(void *));
static_assert(offsetof(VSAPI, getCoreInfo2) == 76 * sizeof(void *));

static_assert(offsetof(VSFormat, name) == 0);
// The name occupies the first 32 bytes of the record itself; a pointer there would move every
// later field.
static_assert(offsetof(VSFormat, id) == 32);
static_assert(offsetof(VSFormat, colorFamily) == 36);
static_assert(offsetof(VSFormat, sampleType) == 40);
static_assert(offsetof(VSFormat, bitsPerSample) == 44);
static_assert(offsetof(VSFormat, bytesPerSample) == 48);
static_assert(offsetof(VSFormat, subSamplingW) == 52);
static_assert(offsetof(VSFormat, subSamplingH) == 56);
static_assert(offsetof(VSFormat, numPlanes) == 60);
static_assert(sizeof(VSFormat) == 64);

static_assert(offsetof(VSVideoInfo, format) == 0);
// Only 8 bytes precede fpsNum because this API refers to the format by pointer, where API 4 embeds
// the whole record.
static_assert(offsetof(VSVideoInfo, fpsNum) == 8);
static_assert(offsetof(VSVideoInfo, fpsDen) == 16);
static_assert(offsetof(VSVideoInfo, width) == 24);
static_assert(offsetof(VSVideoInfo, height) == 28);
static_assert(offsetof(VSVideoInfo, numFrames) == 32);
static_assert(offsetof(VSVideoInfo, flags) == 36);
static_assert(sizeof(VSVideoInfo) == 40);

static_assert(offsetof(VSCoreInfo, versionString) == 0);
static_assert(offsetof(VSCoreInfo, core) == 8);
static_assert(offsetof(VSCoreInfo, api) == 12);
static_assert(offsetof(VSCoreInfo, numThreads) == 16);
// numThreads ends at 20, and four bytes of padding bring the 64-bit sizes to an 8-byte boundary.
static_assert(offsetof(VSCoreInfo, maxFramebufferSize) == 24);
static_assert(offsetof(VSCoreInfo, usedFramebufferSize) == 32);
static_assert(sizeof(VSCoreInfo) == 40);

// These ids are decimal: gray ones start at 1000000, RGB at 2000000, YUV at 3000000 and the compat
// ones at 9000000. The version holds the major number above bit 16 and the minor below it, so
// 0x30006 is 3.6.
TEST(AbiLayout3, PresetIdsAreThePublishedOnes) {
    EXPECT_EQ(pfGray8, 1000010);
    EXPECT_EQ(pfGrayS, 1000013);
    EXPECT_EQ(pfYUV420P8, 3000010);
    EXPECT_EQ(pfYUV444PS, 3000026);
    EXPECT_EQ(pfYUV444P14, 3000032);
    EXPECT_EQ(pfRGBS, 2000015);
    EXPECT_EQ(pfCompatYUY2, 9000011);
    EXPECT_EQ(fmSerial, 400);
    EXPECT_EQ(VAPOURSYNTH_API_VERSION, 0x30006);
}
