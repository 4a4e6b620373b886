// Geometry of the plane pyramid inside a super frame.
//
// Level sizes halve from level 0; with a border of at least one chroma row
// (column) the halving rounds up, without it down, and every level above 0
// is a multiple of the chroma ratio.  Offsets are 64-bit: with byte pitches
// pel²·pitch·(height + 2·vpad) passes 2³¹ for large frames at pel 4.
#pragma once

#include <cstdint>

// Plane masks, bit p for plane p: "Super_modeyuv" (luma only, or all three
// planes) and the planes a filter reads.
inline constexpr int kLumaPlane = 1;
inline constexpr int kAllPlanes = 7;

// The pyramid of a super frame, as Super builds it and as its readers
// rebuild it from the Super_ properties.
struct SuperClipGeometry {
    int width;    // level-0 content width: the source's, super width − 2·hpad
    int height;   // level-0 content height: Super_height
    int hpad;
    int vpad;
    int pel;
    int modeYUV;  // kLumaPlane or kAllPlanes
    int levels;
    int xRatioUV;
    int yRatioUV;

    bool hasChroma() const { return modeYUV == kAllPlanes; }
};

// log2 of pel or of a subsampling ratio (1, 2 or 4): the shift that turns
// 1/pel units or chroma positions into whole luma pixels.
constexpr int Log2Of(int powerOfTwo) {
    int s = 0;
    while ((2 << s) <= powerOfTwo) s++;
    return s;
}

// Height of luma level `level`, starting from the level-0 height.
int PlaneHeightLuma(int height, int level, int yRatioUV, int vpad);
// Width of luma level `level`, starting from the level-0 width.
int PlaneWidthLuma(int width, int level, int xRatioUV, int hpad);

// Offset, in units of `pitch`, of the first row of level `level` inside one
// frame plane: the rows of all lower levels times the pitch.  For chroma,
// height and vpad are the plane's own (already divided by yRatioUV).
// Level 0 is at offset 0.
int64_t PlaneSuperOffset(bool chroma, int height, int level, int pel, int vpad, int64_t pitch, int yRatioUV);

// Number of levels L = 0, 1, ... whose luma sizes are at least twice the
// chroma ratios, stopping at the first level that fails.
int MaxPyramidLevels(int width, int height, int xRatioUV, int yRatioUV, int hpad, int vpad);
