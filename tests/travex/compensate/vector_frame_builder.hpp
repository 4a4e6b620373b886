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

// A frame laid out by the writers' code for a search under `searched`
// (divided when divide is 1 or 2), validity as given; the finest array
// stored (the divided one with divide) takes its records from `finest`
// (raster order, missing ones zero with SAD 0); coarser levels default.
inline std::vector<uint8_t> LayOutVectorFrame(const VectorClipHeader &searched, int divide,
                                              const std::vector<VectorStructure> &finest, int validity) {
    const VectorClipHeader stored = divide != 0 ? DividedHeader(searched) : searched;
    std::vector<uint8_t> f(size_t(VectorFrameBytes(VectorAreaWordsSearched(searched, divide))));
    WriteVectorHeader(f.data(), stored);
    WriteDefaultVectorArea(f.data() + kVectorHeaderSize, searched, divide);
    StoreVectorWord(f.data() + kVectorHeaderSize + 4, validity);
    // The finest array is the last one.
    const int64_t blocks = int64_t(stored.blockCountX) * stored.blockCountY;
    uint8_t *p = f.data() + f.size() - kVectorRecordBytes * blocks;
    for (int64_t b = 0; b < blocks; b++, p += kVectorRecordBytes)
        StoreVectorRecord(p, b < int64_t(finest.size()) ? finest[b] : VectorStructure{0, 0, 0.0});
    return f;
}

// A searched frame (validity 1) with header h.
inline std::vector<uint8_t> BuildVectorFrame(const VectorClipHeader &h, const std::vector<VectorStructure> &finest,
                                             int validity = 1) {
    return LayOutVectorFrame(h, 0, finest, validity);
}

// Every block of the finest level gets the same vector.
inline std::vector<uint8_t> UniformVectorFrame(const VectorClipHeader &h, VectorStructure v, int validity = 1) {
    return BuildVectorFrame(h, std::vector<VectorStructure>(size_t(h.blockCountX) * h.blockCountY, v), validity);
}

// Byte offsets of the size words of a well-formed frame, coarsest first,
// found by walking the frame.
inline std::vector<int64_t> SizeWordOffsets(const std::vector<uint8_t> &f) {
    std::vector<int64_t> offsets;
    const int64_t end = kVectorHeaderSize + 4 * int64_t(LoadVectorWord(f.data() + kVectorHeaderSize));
    for (int64_t at = kVectorHeaderSize + 8; at < end; at += 4 * int64_t(LoadVectorWord(f.data() + at)))
        offsets.push_back(at);
    return offsets;
}
