// The create function of io.Y4MSource(path).
#pragma once

#include "vsapi4.h"

namespace fh::io {

void VS_CC y4mSourceCreate(const VSMap *in, VSMap *out, void *userData, VSCore *core, const VSAPI *vsapi);

} // namespace fh::io
