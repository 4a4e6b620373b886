/*
 * Copies the geometry of one vector clip and compares other clips with it. The first constructor
 * reads the description from the node and delegates to the second, so the description is needed
 * only during construction.
 */
#include "vectors/mv_filter.hpp"

#include "plugin/mv_exception.h"

namespace {

MVClipDicks Describe(VSNodeRef *vectors, const VSAPI *vsapi) {
    if (!vectors) throw MVException("vector clip must be specified");
    // Zero thresholds will do, because only the geometry is kept from this description.
    return MVClipDicks(vectors, 0, 0, vsapi);
}

} // namespace

MVFilter::MVFilter(VSNodeRef *vectors, const char *filterName, const VSAPI *vsapi)
    : MVFilter(Describe(vectors, vsapi), filterName) {}

MVFilter::MVFilter(const MVClipDicks &d, const char *filterName)
    : nBlkX(d.blockCountX), nBlkY(d.blockCountY), nBlkCount(d.blockCount), nBlkSizeX(d.blockSizeX),
      nBlkSizeY(d.blockSizeY), nHPadding(d.hPadding), nVPadding(d.vPadding), nWidth(d.width), nHeight(d.height),
      nPel(d.pel), nOverlapX(d.overlapX), nOverlapY(d.overlapY), yRatioUV(d.yRatioUV), xRatioUV(d.xRatioUV),
      name(filterName) {}

void MVFilter::CheckSimilarity(const MVClipDicks &other, const char *clipName) const {
    // Stays null when everything matches; otherwise the chain names just the first difference.
    // Block counts, padding, deltaFrame and direction are not compared, so clips of different
    // distances can pass together.
    const char *problem = nullptr;
    if (nWidth != other.width)
        problem = "'s width is incorrect.";
    else if (nHeight != other.height)
        problem = "'s height is incorrect.";
    else if (nBlkSizeX != other.blockSizeX || nBlkSizeY != other.blockSizeY)
        problem = "'s block size is incorrect.";
    else if (nPel != other.pel)
        problem = "'s pel precision is incorrect.";
    else if (nOverlapX != other.overlapX || nOverlapY != other.overlapY)
        problem = "'s overlap size is incorrect.";
    else if (xRatioUV != other.xRatioUV)
        problem = "'s horizontal subsampling is incorrect.";
    else if (yRatioUV != other.yRatioUV)
        problem = "'s vertical subsampling is incorrect.";
    if (problem) throw MVException(std::string(clipName) + problem);
}
