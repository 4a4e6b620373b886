// Asking at creation for frames that a synchronous read, or the first
// frame request, will want: made side by side on the workers meanwhile, they
// are then found made or in the making.  The frames are let go on arrival;
// what goes wrong is reported by the read that follows.
#pragma once

#include "vsapi3.h"

inline void VS_CC LetGoOfFrame(void *vsapi, const VSFrameRef *f, int, VSNodeRef *, const char *) {
    if (f) static_cast<const VSAPI *>(vsapi)->freeFrame(f);
}

inline void AskAhead(VSNodeRef *node, int n, const VSAPI *vsapi) {
    vsapi->getFrameAsync(n, node, LetGoOfFrame, const_cast<VSAPI *>(vsapi));
}
