// Small helpers for the standard plugin's tests: frames filled from a
// function of (plane, x, y, frame), and sample access of any format.
#pragma once

#include "framehost/host.hpp"
#include "half_float.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace fh::test {

using SampleFn = std::function<double(int plane, int x, int y, int frame)>;

inline double sampleAt(const Frame &f, int plane, int x, int y) {
    const VSVideoFormat &fmt = f.format();
    if (fmt.sampleType == stFloat && fmt.bitsPerSample == 32) return f.at<float>(plane, x, y);
    if (fmt.sampleType == stFloat) return halfToFloat(f.at<uint16_t>(plane, x, y));
    if (fmt.bytesPerSample == 1) return f.at<uint8_t>(plane, x, y);
    return f.at<uint16_t>(plane, x, y);
}

inline void setSample(Frame &f, int plane, int x, int y, double v) {
    const VSVideoFormat &fmt = f.format();
    if (fmt.sampleType == stFloat && fmt.bitsPerSample == 32) f.write_row<float>(plane, y)[x] = float(v);
    else if (fmt.sampleType == stFloat) f.write_row<uint16_t>(plane, y)[x] = floatToHalf(float(v));
    else if (fmt.bytesPerSample == 1) f.write_row<uint8_t>(plane, y)[x] = uint8_t(v);
    else f.write_row<uint16_t>(plane, y)[x] = uint16_t(v);
}

inline Frame makeFrame(const Core &core, const VSVideoFormat &fmt, int w, int h, const SampleFn &fn, int frame = 0) {
    Frame f = core.new_frame(fmt, w, h);
    for (int p = 0; p < fmt.numPlanes; ++p)
        for (int y = 0; y < f.height(p); ++y)
            for (int x = 0; x < f.width(p); ++x) setSample(f, p, x, y, fn(p, x, y, frame));
    return f;
}

// A clip of count frames; frame i holds fn(plane, x, y, i).
inline Clip makeClip(const Core &core, const VSVideoFormat &fmt, int w, int h, int count, const SampleFn &fn,
                     int64_t fpsNum = 25, int64_t fpsDen = 1) {
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) frames.push_back(makeFrame(core, fmt, w, h, fn, i));
    return core.clip_from_frames(frames, fpsNum, fpsDen);
}

// A Gray8 clip whose frame i is filled with the value i: frame identity at a glance.
inline Clip numberedClip(const Core &core, int count, int w = 8, int h = 4, int64_t fpsNum = 25, int64_t fpsDen = 1) {
    return makeClip(core, core.query_format(cfGray, stInteger, 8), w, h, count,
                    [](int, int, int, int i) { return double(i); }, fpsNum, fpsDen);
}

inline int frameNumberOf(const Frame &f) { return int(sampleAt(f, 0, 0, 0)); }

inline int64_t propInt(const Frame &f, const char *key) { return f.prop_int(key); }

} // namespace fh::test
