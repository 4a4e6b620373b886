// Pins the API-4.0 layout: a slip here makes real plugins crash in our host.
#include "vsapi4.h"

#include <cstddef>
#include <gtest/gtest.h>

// Checks the binary layout while compiling: table positions in units of one pointer, record
// offsets in bytes for 8-byte pointers. An entry added or dropped in the middle of the table
// shifts the pinned ones after it and fails the build. The runtime test at the end covers the
// packed format ids and constants. Names such as VSAPI and VSVideoInfo also exist in the API-3
// header with other layouts, so each header gets its own source file.
static_assert(sizeof(VSAPI) == 106 * sizeof(void *));
static_assert(sizeof(VSPLUGINAPI) == 3 * sizeof(void *));
static_assert(offsetof(VSAPI, createVideoFilter) == 0);
static_assert(offsetof(VSAPI, freeNode) == 7 * sizeof(void *));
static_assert(offsetof(VSAPI, newVideoFrame) == 12 * sizeof(void *));
static_assert(offsetof(VSAPI, getStride) == 21 * sizeof(void *));
static_assert(offsetof(VSAPI, getVideoFormatName) == 30 * sizeof(void *));
static_assert(offsetof(VSAPI, getFrame) == 36 * sizeof(void *));
static_assert(offsetof(VSAPI, createFunction) == 43 * sizeof(void *));
static_assert(offsetof(VSAPI, createMap) == 47 * sizeof(void *));
static_assert(offsetof(VSAPI, mapGetInt) == 59 * sizeof(void *));
static_assert(offsetof(VSAPI, mapConsumeFunction) == 81 * sizeof(void *));
static_assert(offsetof(VSAPI, registerFunction) == 82 * sizeof(void *));
static_assert(offsetof(VSAPI, invoke) == 96 * sizeof(void *));
static_assert(offsetof(VSAPI, createCore) == 97 * sizeof(void *));
static_assert(offsetof(VSAPI, removeLogHandler) == 105 * sizeof(void *));

static_assert(offsetof(VSVideoFormat, colorFamily) == 0);
static_assert(offsetof(VSVideoFormat, sampleType) == 4);
static_assert(offsetof(VSVideoFormat, bitsPerSample) == 8);
static_assert(offsetof(VSVideoFormat, bytesPerSample) == 12);
static_assert(offsetof(VSVideoFormat, subSamplingW) == 16);
static_assert(offsetof(VSVideoFormat, subSamplingH) == 20);
static_assert(offsetof(VSVideoFormat, numPlanes) == 24);
// Seven 4-byte fields with no padding, which lets tests compare two of these records with memcmp.
static_assert(sizeof(VSVideoFormat) == 28);

static_assert(offsetof(VSVideoInfo, format) == 0);
// The format is embedded here: its 28 bytes are padded to 32 so that the 64-bit fpsNum is aligned.
// At the end numFrames stops at 60 and the record is padded to 64.
static_assert(offsetof(VSVideoInfo, fpsNum) == 32);
static_assert(offsetof(VSVideoInfo, fpsDen) == 40);
static_assert(offsetof(VSVideoInfo, width) == 48);
static_assert(offsetof(VSVideoInfo, height) == 52);
static_assert(offsetof(VSVideoInfo, numFrames) == 56);
static_assert(sizeof(VSVideoInfo) == 64);

static_assert(offsetof(VSAudioFormat, channelLayout) == 16);
static_assert(sizeof(VSAudioFormat) == 24);
static_assert(offsetof(VSAudioInfo, sampleRate) == 24);
// sampleRate ends at 28, and padding moves the 64-bit sample count to 32.
static_assert(offsetof(VSAudioInfo, numSamples) == 32);
static_assert(offsetof(VSAudioInfo, numFrames) == 40);

static_assert(offsetof(VSCoreInfo, maxFramebufferSize) == 24);
static_assert(sizeof(VSCoreInfo) == 40);
static_assert(offsetof(VSFilterDependency, requestPattern) == 8);
// Four bytes of tail padding keep the size a multiple of 8, which sets the step between elements
// when dependencies are passed as an array.
static_assert(sizeof(VSFilterDependency) == 16);

// From the top an id holds 4 bits of family, 4 of sample type, then 8 each for bits, horizontal
// and vertical subsampling. 0x30080101 is family 3, integer, 8 bits, 1 and 1; in 0x31200000 the
// type is 1 for float and 0x20 means 32 bits.
TEST(AbiLayout4, FormatIdsFollowThePublishedPacking) {
    EXPECT_EQ(uint32_t(pfGray8), 0x10080000u);
    EXPECT_EQ(uint32_t(pfYUV420P8), 0x30080101u);
    EXPECT_EQ(uint32_t(pfYUV444PS), 0x31200000u);
    EXPECT_EQ(uint32_t(pfRGBS), 0x21200000u);
    EXPECT_EQ(fmFrameState, 3);
    EXPECT_EQ(VAPOURSYNTH_API_VERSION, 0x40000);
}
