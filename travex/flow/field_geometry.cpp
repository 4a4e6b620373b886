#include "flow/field_geometry.hpp"

#include "vectors/mv_clip_dicks.hpp"

#include <algorithm>
#include <cstdint>

namespace {

int ExtendedCount(int size, int overlap, int step, int count) {
    const int64_t needed = (int64_t(size) - overlap + step - 1) / step;
    return int(std::max<int64_t>(count, needed));
}

int FieldPitch(int width) { return (width + 15) & ~15; }

} // namespace

FlowFieldGeometry FlowFieldGeometryOf(int width, int height, int blockSizeX, int blockSizeY, int overlapX,
                                      int overlapY, int blockCountX, int blockCountY, int xRatioUV, int yRatioUV) {
    FlowFieldGeometry g;
    g.width = width;
    g.height = height;
    g.widthUV = width / xRatioUV;
    g.heightUV = height / yRatioUV;
    g.blockCountX = blockCountX;
    g.blockCountY = blockCountY;
    g.blockStepX = blockSizeX - overlapX;
    g.blockStepY = blockSizeY - overlapY;
    g.extendedBlockCountX = ExtendedCount(width, overlapX, g.blockStepX, blockCountX);
    g.extendedBlockCountY = ExtendedCount(height, overlapY, g.blockStepY, blockCountY);
    g.extendedWidth = overlapX + g.extendedBlockCountX * g.blockStepX;
    g.extendedHeight = overlapY + g.extendedBlockCountY * g.blockStepY;
    g.extendedWidthUV = g.extendedWidth / xRatioUV;
    g.extendedHeightUV = g.extendedHeight / yRatioUV;
    g.fieldPitch = FieldPitch(g.extendedWidth);
    g.fieldPitchUV = FieldPitch(g.extendedWidthUV);
    return g;
}

FlowFieldGeometry FlowFieldGeometryOf(const MVClipDicks &d) {
    return FlowFieldGeometryOf(d.width, d.height, d.blockSizeX, d.blockSizeY, d.overlapX, d.overlapY,
                               d.blockCountX, d.blockCountY, d.xRatioUV, d.yRatioUV);
}
