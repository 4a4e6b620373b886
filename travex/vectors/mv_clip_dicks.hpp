// Description of one vector clip, read once from its first frame when a
// consuming filter is created.  Read-only afterwards.
#pragma once

#include "vectors/scene_change_arguments.hpp"
#include "vectors/vector_layout.hpp"

#include "vsapi3.h"

#include <cstdint>
#include <vector>

class MVClipDicks {
public:
    // Fetches frame 0 of `vectors` and describes it.  thscd1 and thscd2 are
    // the consumer's scene-change arguments (per 8x8 block on the 0-255
    // scale, and in 256ths of the blocks).  Throws MVException.
    MVClipDicks(VSNodeRef *vectors, double thscd1, double thscd2, const VSAPI *vsapi);

    // Describes the first frame given as its meaningful bytes.
    MVClipDicks(const uint8_t *frame, int64_t frameBytes, double thscd1, double thscd2);

    int magic = 0;
    int blockSizeX = 0, blockSizeY = 0;
    int pel = 0;
    int levelCount = 0;
    int deltaFrame = 0;
    bool isBackward = false;
    int flags = 0;
    int width = 0, height = 0;
    int overlapX = 0, overlapY = 0;
    int blockCountX = 0, blockCountY = 0;
    int yRatioUV = 0, xRatioUV = 0;
    int hPadding = 0, vPadding = 0;
    int blockCount = 0;
    double thSCD1 = 0.0;
    double thSCD2 = 0.0;

    // Header words 1..19 as stored in frame 0; every parsed frame must carry
    // the same ones.
    const VectorClipHeader &header() const { return header_; }

    // True when the clip comes from a divided search: the header describes
    // the divided grid, and the coarser arrays keep the searched one.
    bool divided() const { return divided_; }

    // Grid of every level array as the frames store it, index 0 = finest.
    const std::vector<LevelGrid> &levelGrids() const { return levelGrids_; }

private:
    void describe(const uint8_t *frame, int64_t frameBytes, double thscd1, double thscd2);

    VectorClipHeader header_;
    bool divided_ = false;
    std::vector<LevelGrid> levelGrids_;
};

// Bytes of row 0 of a vector frame that may be read, or -1 when the frame
// cannot be a vector frame at all.
int64_t VectorFrameBytesOf(const VSFrameRef *frame, const VSAPI *vsapi);
