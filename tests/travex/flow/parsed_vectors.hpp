// One parsed vector frame whose finest grid holds given vectors, read back
// through the real description and reader.
#pragma once

#include "../compensate/vector_frame_builder.hpp"
#include "vectors/fake_group_of_planes.hpp"
#include "vectors/mv_clip_dicks.hpp"

#include <vector>

struct ParsedVectors {
    // A blocksX × blocksY grid of 8×8 blocks, one level; vectors in raster order.
    ParsedVectors(int blocksX, int blocksY, const std::vector<VectorStructure> &finest)
        : frame(BuildVectorFrame(HeaderOf(Spec(blocksX, blocksY)), finest)),
          description(frame.data(), int64_t(frame.size()), 400, 130), reader(description) {
        reader.Update(frame.data(), int64_t(frame.size()));
    }

    static VectorFrameSpec Spec(int blocksX, int blocksY) {
        VectorFrameSpec s;
        s.width = 8 * blocksX;
        s.height = 8 * blocksY;
        s.blockSize = 8;
        s.levels = 1;
        return s;
    }

    std::vector<uint8_t> frame;
    MVClipDicks description;
    FakeGroupOfPlanes reader;
};
