/*
 * Turns the super clip and the block arguments of a vector search into a checked setup. The clip
 * must pass a format test, and the chroma and overlap checks reject block grids the planes cannot
 * carry. The header then gathers picture geometry and block grid in one record, which is also what
 * the frame size check works from. The functions share no state: bad input leaves through
 * FilterError, and results go back by value.
 */
#include "search/search_clip.hpp"

#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "search/block_kernels.hpp"

#include <limits>
#include <string>

Clip SearchedSuperClip(const VSMap *in, const VSAPI *vsapi) {
    Clip super(ReadClip(vsapi, in, "super").release());
    if (!IsSinglePrecisionConstant(&super.vi))
        throw FilterError("input clip must be single precision fp, with constant dimensions.");
    return super;
}

bool SearchesChroma(bool chroma, const VSFormat &format) {
    if (format.colorFamily == cmGray) return false;
    if (format.colorFamily == cmRGB) return true;
    return chroma;
}

// A null kernel from either lookup means that the size is unsupported. The ratios turn the luma
// size into the chroma size, so 8x8 with ratios 2 and 2 looks up 4x4.
void CheckChromaBlockSize(int bw, int bh, int xRatioUV, int yRatioUV) {
    if (!SadKernel(bw / xRatioUV, bh / yRatioUV) || !CopyKernel(bw / xRatioUV, bh / yRatioUV))
        throw FilterError("block size " + std::to_string(bw) + "x" + std::to_string(bh) +
                          " cannot be used with chroma on subsampled clips.");
}

void CheckOverlapSubsampling(int overlap, int overlapv, int divide, const VSFormat &format) {
    const int ssw = format.subSamplingW, ssh = format.subSamplingH;
    if (overlap % (1 << ssw) != 0 || overlapv % (1 << ssh) != 0)
        throw FilterError("The requested overlap is incompatible with the super clip's subsampling.");
    // A divided overlap needs one more factor of two. With subSamplingW 1, an overlap of 6 passes
    // the first test (6 % 2 is 0) but fails here (6 % 4 is 2), while 8 passes both.
    if (divide != 0 && (overlap % (2 << ssw) != 0 || overlapv % (2 << ssh) != 0))
        throw FilterError("overlap and overlapv must be multiples of 2 or 4 when divide=True, depending on the "
                          "super clip's subsampling.");
}

VectorClipHeader SearchHeader(const SuperClipGeometry &g, int blksize, int blksizev, int overlap, int overlapv,
                              int flags, int delta, bool isBackward) {
    VectorClipHeader h;
    h.blockSizeX = blksize;
    h.blockSizeY = blksizev;
    h.pel = g.pel;
    h.deltaFrame = delta;
    h.isBackward = isBackward ? 1 : 0;
    h.flags = flags;
    h.width = g.width;
    h.height = g.height;
    h.overlapX = overlap;
    h.overlapY = overlapv;
    // The counts read h.width and h.height, so those must be set before this point.
    h.blockCountX = BlockCountFor(h.width, blksize, overlap);
    h.blockCountY = BlockCountFor(h.height, blksizev, overlapv);
    h.yRatioUV = g.yRatioUV;
    h.xRatioUV = g.xRatioUV;
    h.hPadding = g.hpad;
    h.vPadding = g.vpad;
    return h;
}

int64_t CheckedVectorAreaWords(const VectorClipHeader &searched, int divide) {
    const int64_t words = VectorAreaWordsSearched(searched, divide);
    // The limit applies to the bytes of the whole frame, not to the word count; exactly 2147483647
    // bytes still pass.
    if (VectorFrameBytes(words) > std::numeric_limits<int32_t>::max())
        throw FilterError("the vector frame would be too large.");
    return words;
}

VSVideoInfo VectorClipInfo(const VSVideoInfo &from, VSCore *core, const VSAPI *vsapi) {
    VSVideoInfo vi = from;
    vi.format = vsapi->getFormatPreset(pfGray8, core);
    vi.width = 0;
    vi.height = 0;
    return vi;
}
