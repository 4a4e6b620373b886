/*
 * Derives every grid and field size from a vector clip's header in one pass. The order matters:
 * block steps feed the extended block counts, these feed the extended pixel sizes, and the row
 * pitches come last. The overload for a described clip just forwards its header.
 */
#include "flow/field_geometry.hpp"

#include "vectors/mv_clip_dicks.hpp"
#include "vectors/vector_layout.hpp"

#include <algorithm>
#include <cstdint>

namespace {

int ExtendedCount(int size, int overlap, int step, int count) {
    // Division rounded up: size 101, overlap 4 and step 8 give (97 + 7) / 8 = 13 blocks, which
    // cover 4 + 13 * 8 = 108 pixels.
    const int64_t needed = (int64_t(size) - overlap + step - 1) / step;
    return int(std::max<int64_t>(count, needed));
}

// Adding 15 and clearing the low four bits rounds up to a multiple of 16: 108 becomes 112, and 112
// stays 112.
int FieldPitch(int width) { return (width + 15) & ~15; }

} // namespace

FlowFieldGeometry FlowFieldGeometryOf(const VectorClipHeader &h) {
    FlowFieldGeometry g;
    g.width = h.width;
    g.height = h.height;
    g.widthUV = h.width / h.xRatioUV;
    g.heightUV = h.height / h.yRatioUV;
    g.blockCountX = h.blockCountX;
    g.blockCountY = h.blockCountY;
    g.blockStepX = h.blockSizeX - h.overlapX;
    g.blockStepY = h.blockSizeY - h.overlapY;
    g.extendedBlockCountX = ExtendedCount(h.width, h.overlapX, g.blockStepX, h.blockCountX);
    g.extendedBlockCountY = ExtendedCount(h.height, h.overlapY, g.blockStepY, h.blockCountY);
    g.extendedWidth = h.overlapX + g.extendedBlockCountX * g.blockStepX;
    g.extendedHeight = h.overlapY + g.extendedBlockCountY * g.blockStepY;
    g.extendedWidthUV = g.extendedWidth / h.xRatioUV;
    g.extendedHeightUV = g.extendedHeight / h.yRatioUV;
    g.fieldPitch = FieldPitch(g.extendedWidth);
    g.fieldPitchUV = FieldPitch(g.extendedWidthUV);
    return g;
}

FlowFieldGeometry FlowFieldGeometryOf(const MVClipDicks &d) { return FlowFieldGeometryOf(d.header()); }
