// The create side that Analyze and Recalculate share: the super clip as the
// searches read it, and the checks that tie the block grid to its format.
// Every check throws FilterError with the text that follows "<Name>: ".
#pragma once

#include "plugin/vapor_core.h"
#include "super/super_clip_reader.h"
#include "vectors/vector_layout.hpp"

#include "vsapi3.h"

// The super clip argument, after the input format check.  The searches
// measure distortions on the 0-255 scale: their kernels multiply the
// samples by 255 as they read them (block_kernels.hpp).
Clip SearchedSuperClip(const VSMap *in, const VSAPI *vsapi);

// Whether chroma takes part in the cost: never for gray, always for RGB.
bool SearchesChroma(bool chroma, const VSFormat &format);

// Chroma blocks of bw x bh luma blocks must have SAD and copy kernels.
void CheckChromaBlockSize(int bw, int bh, int xRatioUV, int yRatioUV);

// Overlaps must be whole chroma samples, and whole divided chroma samples
// with divide.
void CheckOverlapSubsampling(int overlap, int overlapv, int divide, const VSFormat &format);

// The header of a search on the super clip's picture with this block grid;
// the level count is left to the caller.
VectorClipHeader SearchHeader(const SuperClipGeometry &g, int blksize, int blksizev, int overlap, int overlapv,
                              int flags, int delta, bool isBackward);

// Words of the vector area a search under `searched` writes; refuses frames
// wider than the host's 32-bit sizes.
int64_t CheckedVectorAreaWords(const VectorClipHeader &searched, int divide);

// A vector clip's description: pfGray8, variable size, the rest from `from`.
VSVideoInfo VectorClipInfo(const VSVideoInfo &from, VSCore *core, const VSAPI *vsapi);
