// The resizer filter of namespace "resize": one instance per call of
// Point, Bilinear, Bicubic, Spline16, Spline36 or Lanczos.
#pragma once

#include "vsapi4.h"

namespace fhresize {

// The create function; userData is the zimg_resample_filter_e of the kernel.
void VS_CC resize_create(const VSMap *in, VSMap *out, void *userData, VSCore *core, const VSAPI *vsapi);

// The argument signature every resizer registers.
extern const char resize_signature[];

} // namespace fhresize
