// Frame-rate conversion by interpolation between pairs of source frames
// (BlockFPS, FlowFPS): the output rate, the output frame count, and where
// each output frame lies between its two source frames.  num and den are
// the unsaturated 64-bit arguments, so every product is checked.
#pragma once

#include "plugin/host_handles.h"

#include "vsapi3.h"

#include <cstdint>

struct FrameRateConversion {
    int64_t num = 0, den = 0;  // output rate, in lowest terms
    int64_t fa = 1, fb = 1;    // source frames per output frame, fa / fb in lowest terms
    int64_t frames = 0;        // output frame count
};

// Output rate num/den (num or den 0: twice the source rate) for a source of
// fpsNum/fpsDen with sourceFrames frames.  Throws FilterError: "The input
// clip must have a frame rate. Invoke AssumeFPS if necessary.", "num and
// den must not be negative.", "the input clip must have a known length.",
// "the requested frame rate gives too many frames." (a product beyond 64
// bits, or more frames than a clip can have).
FrameRateConversion ConvertFrameRate(int64_t fpsNum, int64_t fpsDen, int64_t num, int64_t den, int64_t sourceFrames);

// Output frame n between source frames left and right = left + deltaFrame,
// at time256 in 256ths of the way (0: left itself, 256: right itself).
struct InterpolationPosition {
    int64_t left = 0, right = 0;
    int time256 = 0;
};

// n must be an output frame of the conversion (0 <= n < frames), which
// keeps n·fa within 64 bits.
InterpolationPosition InterpolationPositionOf(const FrameRateConversion &c, int64_t n, int deltaFrame);

// Greatest common divisors of positive numbers: the binary method (for the
// frame ratio) and Euclid's (for the output rate).
int64_t BinaryGcd(int64_t a, int64_t b);
int64_t EuclidGcd(int64_t a, int64_t b);

// The clip of a frame-rate filter (its instance's node, borrowed) as the
// function returns it: stamped with the conversion's rate by the standard
// AssumeFPS, then behind the standard Cache.  Throws "Failed to invoke
// <function>. Error message: " + the host's text.
NodeHandle RetimedClip(VSNodeRef *filter, const FrameRateConversion &rate, VSCore *core, const VSAPI *vsapi);
