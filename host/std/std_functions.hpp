// Create functions of the standard plugin, one filter per file.
#pragma once

#include "vsapi4.h"

namespace fh::stdlib {

// Declares the create functions that the plugin's registration table points to. The macro gives
// them all the one signature the host calls, so each address can be stored as a VSPublicFunction.
// A new function needs a declaration here, a definition in namespace fh::stdlib outside any
// unnamed namespace, and a table entry; without the entry, scripts cannot reach it.
#define FH_STD_CREATE(name) void VS_CC name(const VSMap *in, VSMap *out, void *userData, VSCore *core, const VSAPI *vsapi)
FH_STD_CREATE(blankClipCreate);
FH_STD_CREATE(exprCreate);
FH_STD_CREATE(selectEveryCreate);
FH_STD_CREATE(interleaveCreate);
FH_STD_CREATE(assumeFpsCreate);
FH_STD_CREATE(cacheCreate);
FH_STD_CREATE(trimCreate);
// The definition leaves userData unnamed, as registration passes null for it.
FH_STD_CREATE(spliceCreate);
FH_STD_CREATE(shufflePlanesCreate);
FH_STD_CREATE(stackHorizontalCreate);
FH_STD_CREATE(stackVerticalCreate);
FH_STD_CREATE(planeStatsCreate);
FH_STD_CREATE(setFramePropCreate);
FH_STD_CREATE(cropAbsCreate);
// Registered under two names, CropRel and Crop, so a change here affects both.
FH_STD_CREATE(cropRelCreate);
FH_STD_CREATE(reverseCreate);
FH_STD_CREATE(loopCreate);
FH_STD_CREATE(mergeCreate);
FH_STD_CREATE(maskedMergeCreate);
FH_STD_CREATE(invertCreate);
FH_STD_CREATE(limiterCreate);
FH_STD_CREATE(binarizeCreate);
FH_STD_CREATE(levelsCreate);
FH_STD_CREATE(makeDiffCreate);
FH_STD_CREATE(mergeDiffCreate);
FH_STD_CREATE(deleteFramesCreate);
FH_STD_CREATE(duplicateFramesCreate);
FH_STD_CREATE(removeFramePropsCreate);
FH_STD_CREATE(setFieldBasedCreate);
FH_STD_CREATE(copyFramePropsCreate);
FH_STD_CREATE(flipVerticalCreate);
FH_STD_CREATE(flipHorizontalCreate);
FH_STD_CREATE(turn180Create);
FH_STD_CREATE(transposeCreate);
FH_STD_CREATE(lutCreate);
FH_STD_CREATE(lut2Create);
FH_STD_CREATE(addBordersCreate);
FH_STD_CREATE(averageFramesCreate);
FH_STD_CREATE(convolutionCreate);
FH_STD_CREATE(minimumCreate);
FH_STD_CREATE(maximumCreate);
FH_STD_CREATE(medianCreate);
FH_STD_CREATE(boxBlurCreate);
FH_STD_CREATE(frameEvalCreate);
FH_STD_CREATE(modifyFrameCreate);
#undef FH_STD_CREATE

} // namespace fh::stdlib
