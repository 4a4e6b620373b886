// Create functions of the standard plugin, one filter per file.
#pragma once

#include "vsapi4.h"

namespace fh::stdlib {

#define FH_STD_CREATE(name) void VS_CC name(const VSMap *in, VSMap *out, void *userData, VSCore *core, const VSAPI *vsapi)
FH_STD_CREATE(blankClipCreate);
FH_STD_CREATE(exprCreate);
FH_STD_CREATE(selectEveryCreate);
FH_STD_CREATE(interleaveCreate);
FH_STD_CREATE(assumeFpsCreate);
FH_STD_CREATE(cacheCreate);
FH_STD_CREATE(trimCreate);
FH_STD_CREATE(spliceCreate);
FH_STD_CREATE(shufflePlanesCreate);
FH_STD_CREATE(stackHorizontalCreate);
FH_STD_CREATE(stackVerticalCreate);
FH_STD_CREATE(planeStatsCreate);
FH_STD_CREATE(setFramePropCreate);
FH_STD_CREATE(cropAbsCreate);
FH_STD_CREATE(cropRelCreate);
FH_STD_CREATE(reverseCreate);
FH_STD_CREATE(loopCreate);
FH_STD_CREATE(mergeCreate);
FH_STD_CREATE(maskedMergeCreate);
#undef FH_STD_CREATE

} // namespace fh::stdlib
