/*
 * Builds the description of a vector clip from its first frame. Both constructors end in describe,
 * which checks the header, decides whether the clip comes from a searched or a divided grid, and
 * only then fills the public fields. The level grids kept here are the ones later frames are
 * parsed with. The caller's two scene-change arguments are scaled to the clip's block size and
 * block count.
 */
#include "vectors/mv_clip_dicks.hpp"

#include "plugin/mv_exception.h"
#include "vectors/block_sizes.hpp"

#include <climits>
#include <cstdio>
#include <string>

namespace {

constexpr int kMaxLevelCount = 32;

bool OneTwoOrFour(int v) { return v == 1 || v == 2 || v == 4; }

// Everything a consumer later divides by, indexes with or allocates from.
bool HeaderIsSound(const VectorClipHeader &h) {
    if (h.blockSizeX < 1 || h.blockSizeX > 256 || h.blockSizeY < 1 || h.blockSizeY > 256) return false;
    if (!HasBlockKernels(h.blockSizeX, h.blockSizeY)) return false;
    // An overlap smaller than the block keeps the step between blocks at 1 pixel or more.
    if (h.overlapX < 0 || h.overlapX >= h.blockSizeX || h.overlapY < 0 || h.overlapY >= h.blockSizeY)
        return false;
    if (!OneTwoOrFour(h.pel) || !OneTwoOrFour(h.xRatioUV) || !OneTwoOrFour(h.yRatioUV)) return false;
    if (h.width <= 0 || h.height <= 0) return false;
    if (h.hPadding < 0 || h.vPadding < 0) return false;
    if (h.blockCountX < 1 || h.blockCountY < 1) return false;
    // Multiplied in 64 bits, so the test itself cannot overflow. It keeps blockCount, and the
    // words of the finest level's records, within an int.
    if (int64_t(h.blockCountX) * h.blockCountY > INT_MAX / kVectorRecordWords) return false;
    return h.levelCount >= 1 && h.levelCount <= kMaxLevelCount;
}

// The level grids of one reading of a sound header (searched, or divided),
// or none when the header cannot come from that kind of search or a level
// would have no blocks.
std::vector<LevelGrid> GridsOfReading(const VectorClipHeader &h, bool divided) {
    // A searched header must have exactly the block counts that its size, block size and overlap
    // give. An empty result means that the header does not fit this reading.
    if (divided ? !HeaderCouldBeDivided(h)
                : h.blockCountX != BlockCountFor(h.width, h.blockSizeX, h.overlapX) ||
                      h.blockCountY != BlockCountFor(h.height, h.blockSizeY, h.overlapY))
        return {};
    std::vector<LevelGrid> grids;
    for (int level = 0; level < h.levelCount; level++) {
        const LevelGrid g = StoredLevelGrid(h, divided, level);
        if (g.blocksX < 1 || g.blocksY < 1) return {};
        grids.push_back(g);
    }
    return grids;
}

} // namespace

int64_t VectorFrameBytesOf(const VSFrameRef *frame, const VSAPI *vsapi) {
    const VSFormat *f = vsapi->getFrameFormat(frame);
    if (!f || f->bytesPerSample != 1 || f->numPlanes < 1) return -1;
    const int64_t width = vsapi->getFrameWidth(frame, 0);
    const int64_t stride = vsapi->getStride(frame, 0);
    if (width <= 0 || vsapi->getFrameHeight(frame, 0) < 1) return -1;
    // Takes the smaller of the two, so a read never goes past the row's width or its stride.
    return width < stride ? width : stride;
}

MVClipDicks::MVClipDicks(VSNodeRef *vectors, double thscd1, double thscd2, const VSAPI *vsapi) {
    char error[1024] = {};
    const VSFrameRef *frame = vsapi->getFrame(0, vectors, error, sizeof error);
    if (!frame)
        throw MVException(std::string("Failed to retrieve first frame from some motion clip. Error message: ") +
                          error);
    try {
        describe(vsapi->getReadPtr(frame, 0), VectorFrameBytesOf(frame, vsapi), thscd1, thscd2);
    } catch (...) {
        // The frame is a plain reference and the destructor does not run when a constructor
        // throws, so it is freed here as well as on the normal path.
        vsapi->freeFrame(frame);
        throw;
    }
    vsapi->freeFrame(frame);
}

MVClipDicks::MVClipDicks(const uint8_t *frame, int64_t frameBytes, double thscd1, double thscd2) {
    describe(frame, frameBytes, thscd1, thscd2);
}

void MVClipDicks::describe(const uint8_t *frame, int64_t frameBytes, double thscd1, double thscd2) {
    if (frameBytes < kVectorHeaderWords * 4) throw MVException("Invalid motion vector clip.");
    const VectorClipHeader h = ReadVectorHeader(frame);
    if (h.vectorMagic != kVectorMagic) throw MVException("Invalid motion vector clip.");
    // Written as a negated comparison so that a NaN is refused too.
    if (!(thscd1 <= kMaxThSCD1)) {
        char text[64];
        std::snprintf(text, sizeof text, "thscd1 can be at most %f.", kMaxThSCD1);
        throw MVException(text);
    }
    if (!HeaderIsSound(h)) throw MVException("Invalid motion vector clip.");
    // A divided search with overlap stores a header whose block counts miss
    // the grid rule, and some headers fit both kinds of search with
    // different coarser arrays: then frame 0's size words tell which it is.
    std::vector<LevelGrid> searched = GridsOfReading(h, false);
    std::vector<LevelGrid> divided = GridsOfReading(h, true);
    // The frame is consulted only when both readings hold and their grids differ. The divided
    // reading is tried first, so it wins if the size words fit both.
    if (!searched.empty() && !divided.empty() && searched != divided) {
        if (CheckedVectorArea(frame, frameBytes, divided) >= 0)
            searched.clear();
        else if (CheckedVectorArea(frame, frameBytes, searched) >= 0)
            divided.clear();
        else
            throw MVException("Invalid motion vector clip.");
    }
    if (searched.empty() && divided.empty()) throw MVException("Invalid motion vector clip.");
    // When both readings give the same grids, the clip counts as searched.
    divided_ = searched.empty();
    levelGrids_ = divided_ ? std::move(divided) : std::move(searched);

    header_ = h;
    magic = h.vectorMagic;
    blockSizeX = h.blockSizeX;
    blockSizeY = h.blockSizeY;
    pel = h.pel;
    levelCount = h.levelCount;
    deltaFrame = h.deltaFrame;
    isBackward = (h.isBackward & 0xff) != 0;
    flags = h.flags;
    width = h.width;
    height = h.height;
    overlapX = h.overlapX;
    overlapY = h.overlapY;
    blockCountX = h.blockCountX;
    blockCountY = h.blockCountY;
    yRatioUV = h.yRatioUV;
    xRatioUV = h.xRatioUV;
    hPadding = h.hPadding;
    vPadding = h.vPadding;
    blockCount = blockCountX * blockCountY;

    // Scales from an 8x8 block to the clip's own: 400 becomes 400 * 16 * 16 / 64 = 1600 for 16x16.
    thSCD1 = thscd1 * blockSizeX * blockSizeY / 64;
    // Adds the share of the two chroma planes: with both ratios 2, 1600 grows by 2 * 1600 / 4 to
    // 2400.
    if (flags & flagChroma) thSCD1 += 2 * thSCD1 / (xRatioUV * yRatioUV);
    // Stays fractional: 100 blocks with thscd2 at 130 give about 50.8.
    thSCD2 = blockCount * thscd2 / 256;
}
