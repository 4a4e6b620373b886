/*
 * Turns the bytes of a vector frame into arrays of blocks, one array per level. The constructor
 * sizes the arrays and fixes every block position from the clip's description, so Update has only
 * the vectors and the validity flag to replace. Update finishes its checks before its first write,
 * so a frame it refuses leaves the previous contents in place. The description is held by
 * reference and must outlive the object.
 */
#include "vectors/fake_group_of_planes.hpp"

#include "plugin/mv_exception.h"
#include "super/plane_geometry.h"
#include "vectors/mv_clip_dicks.hpp"

namespace {

[[noreturn]] void Invalid() {
    throw MVException("Travex: invalid motion vector clip. Who knows where this error came from exactly?");
}

// Words 3..19 must describe the same clip as frame 0 did; direction by the
// low byte of its word only.
bool SameClip(const VectorClipHeader &a, const VectorClipHeader &b) {
    return a.blockSizeX == b.blockSizeX && a.blockSizeY == b.blockSizeY && a.pel == b.pel &&
           a.levelCount == b.levelCount && a.deltaFrame == b.deltaFrame &&
           (a.isBackward & 0xff) == (b.isBackward & 0xff) && a.flags == b.flags && a.width == b.width &&
           a.height == b.height && a.overlapX == b.overlapX && a.overlapY == b.overlapY &&
           a.blockCountX == b.blockCountX && a.blockCountY == b.blockCountY && a.yRatioUV == b.yRatioUV &&
           a.xRatioUV == b.xRatioUV && a.hPadding == b.hPadding && a.vPadding == b.vPadding;
}

} // namespace

FakeGroupOfPlanes::FakeGroupOfPlanes(const MVClipDicks &d)
    : description_(d), coveredWidth_(static_cast<int>(VectorCoveredWidth(d.header()))),
      coveredHeight_(static_cast<int>(VectorCoveredHeight(d.header()))), yRatioUV_(d.yRatioUV),
      levels_(d.levelCount) {
    for (int i = 0; i < d.levelCount; i++) {
        LevelVectors &l = levels_[i];
        const LevelGrid &g = d.levelGrids()[size_t(i)];
        l.blocksX = g.blocksX;
        l.blocksY = g.blocksY;
        l.blockWidth = d.blockSizeX;
        l.blockHeight = d.blockSizeY;
        l.overlapX = d.overlapX;
        l.overlapY = d.overlapY;
        // A coarser level's extent follows from its stored grid: 10 blocks of 8 with overlap 4
        // cover 4 + 10 * 4 = 44 pixels.
        l.coveredWidth = i == 0 ? coveredWidth_ : d.overlapX + l.blocksX * (d.blockSizeX - d.overlapX);
        l.coveredHeight = i == 0 ? coveredHeight_ : d.overlapY + l.blocksY * (d.blockSizeY - d.overlapY);
        l.blockCount = l.blocksX * l.blocksY;
        // Sub-pixel precision belongs to the finest level alone; coarser ones count in whole
        // pixels.
        l.pel = i == 0 ? d.pel : 1;
        l.log2Pel = i == 0 ? Log2Of(d.pel) : 0;
        l.scale = 1 << i;
        l.level = i;
        l.blocks.resize(l.blockCount);
        const int stepX = d.blockSizeX - d.overlapX;
        const int stepY = d.blockSizeY - d.overlapY;
        for (int by = 0; by < l.blocksY; by++) {
            for (int bx = 0; bx < l.blocksX; bx++) {
                BlockVector &b = l.blocks[by * l.blocksX + bx];
                b.x = bx * stepX;
                b.y = by * stepY;
            }
        }
    }
}

void FakeGroupOfPlanes::Update(const uint8_t *frame, int64_t frameBytes) {
    if (frameBytes < kVectorHeaderWords * 4) Invalid();
    const VectorClipHeader h = ReadVectorHeader(frame);
    if (h.vectorMagic != kVectorMagic) Invalid();
    if (h.vectorVersion != kVectorVersion)
        throw MVException(
            "Travex: incompatible version of motion vector clip. Who knows where this error came from exactly?");
    if (!SameClip(h, description_.header())) Invalid();

    const int64_t areaOffset = CheckedVectorArea(frame, frameBytes, description_.levelGrids());
    if (areaOffset < 0) Invalid();
    const uint8_t *area = frame + areaOffset;
    const bool valid = LoadVectorWord(area + 4) == 1;

    // Counts 32-bit words from the start of the area, past the two words before the level arrays.
    // The arrays run from coarsest to finest, hence the descending loop, and each has one word in
    // front of its records, so the first record lies at byte 4 * (2 + 1) = 12.
    int64_t position = 2;
    for (int i = levelCount() - 1; i >= 0; i--) {
        LevelVectors &l = levels_[i];
        const uint8_t *record = area + 4 * (position + 1);
        for (BlockVector &b : l.blocks) {
            b.vector = LoadVectorRecord(record);
            record += kVectorRecordBytes;
        }
        position += LevelArrayWords(l.blockCount);
    }
    validity_ = valid;
}

bool FakeGroupOfPlanes::isSceneChange(double thSCD1, double thSCD2) const {
    // Also the answer before any Update, since the flag starts out false.
    if (!validity_) return true;
    // Both comparisons are strict: a SAD equal to thSCD1 does not count, and a thSCD2 of 50.8
    // takes 51 blocks.
    int64_t above = 0;
    for (const BlockVector &b : levels_[0].blocks)
        if (b.vector.sad > thSCD1) above++;
    return above > thSCD2;
}
