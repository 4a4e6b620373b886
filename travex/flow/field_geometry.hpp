// Sizes of the pixel vector fields and masks of the flow filters, derived
// once from a vector clip's description.
//
// The extended grid adds whole blocks on the right (bottom) until the blocks
// cover the picture: extendedBlockCountX is the smallest count c ≥
// blockCountX with overlapX + c·blockStepX ≥ width, and extendedWidth =
// overlapX + extendedBlockCountX·blockStepX (≥ width).  When the regular
// grid covers the width already, the extended grid is the regular one.
// fieldPitch (fieldPitchUV) is extendedWidth (extendedWidthUV) rounded up to
// a multiple of 16: the row pitch, in elements, of pixel fields and masks.
#pragma once

class MVClipDicks;
struct VectorClipHeader;

struct FlowFieldGeometry {
    int width = 0, height = 0;
    int widthUV = 0, heightUV = 0;
    int blockCountX = 0, blockCountY = 0;
    int blockStepX = 0, blockStepY = 0;
    int extendedBlockCountX = 0, extendedBlockCountY = 0;
    int extendedWidth = 0, extendedHeight = 0;
    int extendedWidthUV = 0, extendedHeightUV = 0;
    int fieldPitch = 0, fieldPitchUV = 0;
};

// From a described vector clip (whose header checks keep every size here
// far inside int).
FlowFieldGeometry FlowFieldGeometryOf(const MVClipDicks &description);

// The same from a vector header: its picture, block grid and subsampling.
FlowFieldGeometry FlowFieldGeometryOf(const VectorClipHeader &header);
