/*
 * Derives the block grid of each level from a header and uses those grids to size, fill and check
 * the vector area of a frame. Writers work from the searched header, with an extra array when the
 * search is divided. For reading, grids are worked out first, and CheckedVectorArea then tells
 * whether the stored size words agree with them.
 */
#include "vector_layout.hpp"

int64_t VectorCoveredWidth(const VectorClipHeader &h) {
    // Each block advances by its size less the overlap, and the last one adds the overlap back:
    // 239 blocks of 16 with overlap 8 cover 8 + 239 * 8 = 1920.
    return h.overlapX + int64_t(h.blockCountX) * (h.blockSizeX - h.overlapX);
}

int64_t VectorCoveredHeight(const VectorClipHeader &h) {
    return h.overlapY + int64_t(h.blockCountY) * (h.blockSizeY - h.overlapY);
}

int32_t BlockCountFor(int64_t size, int32_t blockSize, int32_t overlap) {
    const int64_t step = int64_t(blockSize) - overlap;
    // The division drops a partial block at the edge: size 110, block 16 and overlap 4 give 106 /
    // 12 = 8 blocks.
    return int32_t((size - overlap) / step);
}

LevelGrid VectorLevelGrid(const VectorClipHeader &h, int level) {
    LevelGrid g;
    // Coarser levels shrink the covered size, not the frame size. A covered width of 1920 is 960
    // at level 1, which with block 16 and overlap 8 holds 952 / 8 = 119 blocks.
    g.blocksX = BlockCountFor(VectorCoveredWidth(h) >> level, h.blockSizeX, h.overlapX);
    g.blocksY = BlockCountFor(VectorCoveredHeight(h) >> level, h.blockSizeY, h.overlapY);
    return g;
}

int64_t VectorAreaWords(const VectorClipHeader &h) {
    int64_t total = 2;
    for (int level = 0; level < h.levelCount; ++level)
        total += LevelArrayWords(VectorLevelGrid(h, level).count());
    return total;
}

int64_t VectorAreaWordsSearched(const VectorClipHeader &searched, int divide) {
    int64_t total = VectorAreaWords(searched);
    // Each finest block splits into four, so 100 blocks add 4 * 400 + 1 = 1601 words.
    if (divide != 0) total += LevelArrayWords(4 * VectorLevelGrid(searched, 0).count());
    return total;
}

VectorClipHeader DividedHeader(const VectorClipHeader &searched) {
    VectorClipHeader d = searched;
    d.blockSizeX = searched.blockSizeX >> 1;
    d.blockSizeY = searched.blockSizeY >> 1;
    d.overlapX = searched.overlapX >> 1;
    d.overlapY = searched.overlapY >> 1;
    d.blockCountX = searched.blockCountX * 2;
    d.blockCountY = searched.blockCountY * 2;
    d.levelCount = searched.levelCount + 1;
    return d;
}

VectorClipHeader UndividedHeader(const VectorClipHeader &divided) {
    VectorClipHeader u = divided;
    u.blockSizeX = divided.blockSizeX * 2;
    u.blockSizeY = divided.blockSizeY * 2;
    u.overlapX = divided.overlapX * 2;
    u.overlapY = divided.overlapY * 2;
    u.blockCountX = divided.blockCountX / 2;
    u.blockCountY = divided.blockCountY / 2;
    u.levelCount = divided.levelCount - 1;
    return u;
}

bool HeaderCouldBeDivided(const VectorClipHeader &h) {
    if (h.levelCount < 2 || h.blockCountX % 2 != 0 || h.blockCountY % 2 != 0) return false;
    // BlockCountFor divides by block size less overlap, so this must be positive before the
    // doubled values reach it.
    if (h.blockSizeX <= h.overlapX || h.blockSizeY <= h.overlapY) return false;
    const VectorClipHeader u = UndividedHeader(h);
    return u.blockCountX == BlockCountFor(h.width, u.blockSizeX, u.overlapX) &&
           u.blockCountY == BlockCountFor(h.height, u.blockSizeY, u.overlapY);
}

LevelGrid DividedFrameLevelGrid(const VectorClipHeader &divided, int level) {
    return VectorLevelGrid(UndividedHeader(divided), level - 1);
}

LevelGrid StoredLevelGrid(const VectorClipHeader &h, bool divided, int level) {
    return divided && level > 0 ? DividedFrameLevelGrid(h, level) : VectorLevelGrid(h, level);
}

int64_t CheckedVectorArea(const uint8_t *frame, int64_t frameBytes, std::span<const LevelGrid> grids) {
    if (frameBytes < kVectorHeaderWords * 4) return -1;
    const int64_t headerBytes = LoadVectorWord(frame) & ~int64_t(3);
    // The 8 extra bytes make sure that both T and the validity word can be read.
    if (headerBytes < kVectorHeaderWords * 4 || headerBytes + 8 > frameBytes) return -1;
    const uint8_t *area = frame + headerBytes;
    int64_t expected = 2;
    for (const LevelGrid &g : grids) expected += LevelArrayWords(g.count());
    // Once T matches and the area fits, the size words read below lie inside the frame, because
    // position advances by the expected sizes and not by stored ones.
    if (LoadVectorWord(area) != expected || headerBytes + 4 * expected > frameBytes) return -1;
    int64_t position = 2;
    // Arrays are stored coarsest first while grids starts with the finest, so the index runs down.
    for (size_t i = grids.size(); i-- > 0;) {
        const int64_t size = LevelArrayWords(grids[i].count());
        if (LoadVectorWord(area + 4 * position) != size) return -1;
        position += size;
    }
    return headerBytes;
}

void WriteVectorHeader(uint8_t *frame, const VectorClipHeader &h) {
    // Clearing first leaves everything after the 76 header bytes at offset 4 zero.
    std::memset(frame, 0, kVectorHeaderSize);
    StoreVectorWord(frame, kVectorHeaderSize);
    std::memcpy(frame + 4, &h, sizeof h);
}

VectorClipHeader ReadVectorHeader(const uint8_t *frame) {
    VectorClipHeader h;
    std::memcpy(&h, frame + 4, sizeof h);
    return h;
}

namespace {

uint8_t *WriteDefaultLevel(uint8_t *p, int64_t blocks, double sad) {
    StoreVectorWord(p, int32_t(LevelArrayWords(blocks)));
    p += 4;
    const VectorStructure zero{0, 0, sad};
    for (int64_t b = 0; b < blocks; ++b, p += kVectorRecordBytes) StoreVectorRecord(p, zero);
    return p;
}

} // namespace

void WriteDefaultVectorArea(uint8_t *area, const VectorClipHeader &searched, int divide) {
    // The divided array gets this value too, so its quarter-size blocks carry the SAD of the whole
    // searched block, 256 for 16×16.
    const double verybigSAD = double(searched.blockSizeX) * searched.blockSizeY;
    StoreVectorWord(area, int32_t(VectorAreaWordsSearched(searched, divide)));
    StoreVectorWord(area + 4, 0);
    uint8_t *p = area + 8;
    for (int level = searched.levelCount - 1; level >= 0; --level)
        p = WriteDefaultLevel(p, VectorLevelGrid(searched, level).count(), verybigSAD);
    // After the loop p stands just past level 0, where the divided array belongs.
    if (divide != 0) WriteDefaultLevel(p, 4 * VectorLevelGrid(searched, 0).count(), verybigSAD);
}
