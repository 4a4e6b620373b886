// Builds vector frames byte by byte for tests, with the layout code the
// writers use, so that single regions can be corrupted afterwards.
#pragma once

#include "vectors/vector_layout.hpp"

#include <cstdint>
#include <vector>

struct VectorFrameSpec {
    int width = 64, height = 48;
    int blockSize = 8, overlap = 0;
    int pel = 1, levels = 2;
    int delta = 1;
    bool backward = false;
    bool chroma = false;
    int xRatio = 2, yRatio = 2;
    int hpad = 8, vpad = 8;
};

inline VectorClipHeader HeaderOf(const VectorFrameSpec &s) {
    VectorClipHeader h;
    h.blockSizeX = h.blockSizeY = s.blockSize;
    h.pel = s.pel;
    h.levelCount = s.levels;
    h.deltaFrame = s.delta;
    h.isBackward = s.backward ? 1 : 0;
    h.flags = (s.backward ? flagBackward : 0) | (s.chroma ? flagChroma : 0);
    h.width = s.width;
    h.height = s.height;
    h.overlapX = h.overlapY = s.overlap;
    h.blockCountX = BlockCountFor(s.width, s.blockSize, s.overlap);
    h.blockCountY = BlockCountFor(s.height, s.blockSize, s.overlap);
    h.xRatioUV = s.xRatio;
    h.yRatioUV = s.yRatio;
    h.hPadding = s.hpad;
    h.vPadding = s.vpad;
    return h;
}

// A searched frame (validity 1) whose finest records come from `finest`
// (raster order, missing ones zero with SAD 0); coarser levels zero.
inline std::vector<uint8_t> BuildVectorFrame(const VectorClipHeader &h, const std::vector<VectorStructure> &finest,
                                             int validity = 1) {
    std::vector<uint8_t> f(size_t(VectorFrameBytes(VectorAreaWords(h))));
    WriteVectorHeader(f.data(), h);
    WriteDefaultVectorArea(f.data() + kVectorHeaderSize, h, 0);
    StoreVectorWord(f.data() + kVectorHeaderSize + 4, validity);
    // The finest array is the last one.
    const int64_t blocks = VectorLevelGrid(h, 0).count();
    uint8_t *p = f.data() + f.size() - kVectorRecordBytes * blocks;
    for (int64_t b = 0; b < blocks; b++, p += kVectorRecordBytes)
        StoreVectorRecord(p, b < int64_t(finest.size()) ? finest[b] : VectorStructure{0, 0, 0.0});
    return f;
}

// Byte offset of the size word of level `level` (0 = finest, stored last).
inline int64_t LevelSizeWordOffset(const VectorClipHeader &h, int level) {
    int64_t words = 2;
    for (int i = h.levelCount - 1; i > level; i--) words += LevelArrayWords(VectorLevelGrid(h, i).count());
    return kVectorHeaderSize + 4 * words;
}
