/*
 * Works out the timing of a clip whose frames are interpolated at a new rate. ConvertFrameRate
 * reduces the ratio of the source rate to the output rate to fa / fb and derives the frame count
 * from it; InterpolationPositionOf then maps each output frame through that ratio. RetimedClip
 * stamps the reduced output rate on the finished filter's clip.
 */
#include "vectors/frame_rate_conversion.hpp"

#include "plugin/callback_guard.h"
#include "plugin/vapor_core.h"
#include "plugin/vapor_globals.h"

#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace {

int64_t CheckedProduct(int64_t a, int64_t b) {
    int64_t p;
    if (__builtin_mul_overflow(a, b, &p)) throw FilterError("the requested frame rate gives too many frames.");
    return p;
}

// Invokes function of the standard plugin on one clip (and the rate).
NodeHandle InvokeStd(VSCore *core, const char *function, VSNodeRef *clip, const FrameRateConversion *rate,
                     const VSAPI *vsapi) {
    MapHandle args(vsapi->createMap(), vsapi);
    vsapi->propSetNode(args.get(), "clip", clip, paReplace);
    if (rate) {
        vsapi->propSetInt(args.get(), "fpsnum", rate->num, paReplace);
        vsapi->propSetInt(args.get(), "fpsden", rate->den, paReplace);
    }
    std::string error;
    VSNodeRef *node = InvokeByIdentifier(core, VaporGlobals::StdIdentifier, function, args.get(), error);
    if (!node) throw FilterError(std::string("Failed to invoke ") + function + ". Error message: " + error);
    return NodeHandle(node, vsapi);
}

} // namespace

int64_t BinaryGcd(int64_t a, int64_t b) {
    uint64_t u = uint64_t(a), v = uint64_t(b);
    if (u == 0) return int64_t(v);
    if (v == 0) return int64_t(u);
    // The shared factors of two are set aside and restored at the end. Inside the loop u and v are
    // both odd before the subtraction, so the difference is even and can be halved again. For 12
    // and 18, shift is 1, u is 3, v goes 9, 6, 3, 0, and the result is 3 << 1 = 6.
    const int shift = std::countr_zero(u | v);
    u >>= std::countr_zero(u);
    do {
        v >>= std::countr_zero(v);
        if (u > v) std::swap(u, v);
        v -= u;
    } while (v != 0);
    return int64_t(u << shift);
}

int64_t EuclidGcd(int64_t a, int64_t b) {
    while (b != 0) {
        const int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

FrameRateConversion ConvertFrameRate(int64_t fpsNum, int64_t fpsDen, int64_t num, int64_t den,
                                     int64_t sourceFrames) {
    if (fpsNum <= 0 || fpsDen <= 0)
        throw FilterError("The input clip must have a frame rate. Invoke AssumeFPS if necessary.");
    // The binary gcd does not end on negative numbers.
    if (num < 0 || den < 0) throw FilterError("num and den must not be negative.");
    if (num == 0 || den == 0) {
        num = CheckedProduct(2, fpsNum);
        den = fpsDen;
    }
    FrameRateConversion c;
    // a / b is the source rate over the output rate. From 24/1 to 60/1, a = 24 and b = 60, so g =
    // 12 and fa / fb = 2 / 5.
    const int64_t a = CheckedProduct(fpsNum, den), b = CheckedProduct(fpsDen, num);
    const int64_t g = BinaryGcd(a, b);
    c.fa = a / g;
    c.fb = b / g;
    const int64_t r = EuclidGcd(num, den);
    c.num = num / r;
    c.den = den / r;
    if (sourceFrames <= 0) throw FilterError("the input clip must have a known length.");
    // Ends at the last output frame that does not pass the last source frame. At 2 / 5, 100 source
    // frames give 99 * 5 / 2 + 1 = 248, and frame 247 lies at 98.8.
    c.frames = CheckedProduct(sourceFrames - 1, c.fb) / c.fa + 1;
    if (c.frames > std::numeric_limits<int>::max())
        throw FilterError("the requested frame rate gives too many frames.");
    return c;
}

InterpolationPosition InterpolationPositionOf(const FrameRateConversion &c, int64_t n, int deltaFrame) {
    InterpolationPosition p;
    const int64_t P = n * c.fa;
    p.left = P / c.fb;
    const double frac = double(P) / double(c.fb) - double(p.left);
    // Adding 0.5 before the cut rounds to the nearest step: at 2 / 5, output frame 4 lies at 1.6,
    // so left is 1 and time256 is int(154.1) = 154. With a deltaFrame of 2 the same point is 77 of
    // 256 along the longer span.
    p.time256 = int(std::fma(frac, 256.0, 0.5));
    if (deltaFrame > 1) p.time256 /= deltaFrame;
    p.right = p.left + deltaFrame;
    return p;
}

NodeHandle RetimedClip(VSNodeRef *filter, const FrameRateConversion &rate, VSCore *core, const VSAPI *vsapi) {
    const NodeHandle assumed = InvokeStd(core, "AssumeFPS", filter, &rate, vsapi);
    return InvokeStd(core, "Cache", assumed.get(), nullptr, vsapi);
}
