// The multi-vector form of filters that take one vector clip (Compensate,
// Flow): one instance per reference distance, interleaved around a centre
// clip.
#pragma once

#include "plugin/vapor_core.h"

#include "vsapi3.h"

#include <functional>

// The create step of a filter that takes "clip", "vectors" and "cclip":
// when vectors has as many frames as clip, puts makeInstance(in) under
// "clip" of `out`.  Otherwise vectors is a multi-vector clip of radius
// r = (its frames / clip's frames) / 2, split into its 2r single vector
// clips: for offset k = 0 .. 2r - 1, a copy of `in` gets offset k's clip as
// "vectors" (the backward vectors of distance r - k for k < r, the forward
// vectors of distance k - r + 1 after), then adjust(args, k, r) and
// makeInstance(args); the interleave of the results, with cclip (clip when
// absent) between the backward and the forward ones, goes under "clip" of
// `out`.  A clip of unknown length is refused.  Throws with the text of the
// first failure.
void CreateOnVectorsOrPerDistance(const VSMap *in, VSMap *out, VSCore *core, const VSAPI *vsapi,
                                  const std::function<Clip(const VSMap *args)> &makeInstance,
                                  const std::function<void(VSMap *args, int k, int radius)> &adjust = {});

// Creates a filter on args and returns its clip.  The host owns instance
// from the call on, also when it refuses it.  Throws with the host's text.
Clip CreateFilterClip(const VSMap *args, const char *name, VSFilterInit init, VSFilterGetFrame getFrame,
                      VSFilterFree free, int filterMode, void *instance, VSCore *core, const VSAPI *vsapi);
