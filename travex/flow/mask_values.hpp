// The per-block values of Mask and the finishing of its planes.
#pragma once

#include <cstddef>
#include <cstdint>

class FakeGroupOfPlanes;

enum class MaskKind : int64_t {
    VectorLength = 0,
    Sad = 1,
    Occlusion = 2,
    Horizontal = 3,
    Vertical = 4,
    BothInChroma = 5,
};

inline constexpr int64_t kMaskKindCount = 6;

// Everything the block values depend on, fixed at creation.
struct MaskValueParameters {
    MaskKind kind = MaskKind::VectorLength;
    double gamma = 1.0;
    double normFactor = 0.01;    // 1 / ml
    double normFactor2 = 1e-4;   // normFactor²
    double halfGamma = 0.5;
    int time256 = 256;
    bool isBackward = false;
    int pel = 1;
    int blockCountX = 0, blockCountY = 0;
    int blockSizeX = 0, blockSizeY = 0;
    int blockStepX = 0, blockStepY = 0;
};

// One float per block of the finest level of a parsed frame, raster order,
// pitch blockCountX, into u (and, for BothInChroma, the vertical component
// into v):
//   VectorLength   (length in pixels / ml)^gamma, not limited;
//   Sad, Occlusion the SAD or occlusion mask (flow/block_masks.hpp) / 255,
//                  in 0 … 1; `scratch` holds blockCountX·blockCountY doubles;
//   Horizontal, Vertical, BothInChroma
//                  (component·100 / ml + 128) / 255 in 1/pel units, not limited.
void MaskBlockValues(const FakeGroupOfPlanes &reader, const MaskValueParameters &p, float *u, float *v,
                     double *scratch);

// Columns coveredWidth … width − 1 of rows 0 … coveredHeight − 1 repeat
// column coveredWidth − 1, then rows coveredHeight … height − 1 repeat row
// coveredHeight − 1.  Pitch in elements; covered sizes at least 1.
void ExtendMaskPlane(float *plane, ptrdiff_t pitch, int coveredWidth, int coveredHeight, int width, int height);

// Every sample of width × height set to value.
void FillMaskPlane(float *plane, ptrdiff_t pitch, int width, int height, float value);
