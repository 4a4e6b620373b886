// The multi-vector form of filters that take one vector clip (Compensate,
// Flow): one instance per reference distance, interleaved around a centre
// clip.
#pragma once

#include "plugin/vapor_core.h"

#include "vsapi3.h"

#include <functional>

// Splits `vectors`, a multi-vector clip of radius r = (its frames / clipFrames)
// / 2, into its 2r single vector clips.  For offset k = 0 .. 2r - 1 calls
// makeInstance with a copy of `in` whose "vectors" is offset k's clip (the
// backward vectors of distance r - k for k < r, the forward vectors of
// distance k - r + 1 after), and puts the interleave of the results, with
// cclip between the backward and the forward ones, under "clip" of `out`.
// clipFrames must be positive.  Throws with the text of the first failure.
void InterleavePerDistance(const VSMap *in, VSMap *out, const Clip &vectors, int clipFrames, Clip cclip,
                           VSCore *core, const VSAPI *vsapi,
                           const std::function<Clip(VSMap *args, int k, int radius)> &makeInstance);
