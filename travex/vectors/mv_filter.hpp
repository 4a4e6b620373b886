// The geometry every vector clip of one consumer must share.
#pragma once

#include "vectors/mv_clip_dicks.hpp"

#include "vsapi3.h"

#include <string>

class MVFilter {
public:
    // Describes `vectors` (thresholds 0) and keeps its geometry.  Throws
    // MVException, also when vectors is null.
    MVFilter(VSNodeRef *vectors, const char *filterName, const VSAPI *vsapi);
    explicit MVFilter(const MVClipDicks &description, const char *filterName);

    // Throws MVException "<clipName>'s ... is incorrect." at the first
    // difference of size, block size, pel, overlap or subsampling.
    void CheckSimilarity(const MVClipDicks &other, const char *clipName) const;

    int nBlkX, nBlkY, nBlkCount;
    int nBlkSizeX, nBlkSizeY;
    int nHPadding, nVPadding;
    int nWidth, nHeight;
    int nPel;
    int nOverlapX, nOverlapY;
    int yRatioUV, xRatioUV;
    std::string name;
};
