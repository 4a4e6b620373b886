// Writing a host clip's frames as YUV4MPEG2: the stream description of a
// clip (its format, and what its first frame's properties say of siting,
// range, aspect and field order) and a frame writer over the API-4 table.
// Header-only.
#pragma once

#include "vsapi4.h"
#include "y4m_writer.hpp"

#include <stdexcept>
#include <string>

namespace fh::y4m {

// The stream of a clip; throws std::invalid_argument when Y4M cannot carry
// it (RGB, float samples, variable format or size, an unusual subsampling).
inline StreamInfo streamInfoFor(const VSVideoInfo &vi) {
    const VSVideoFormat &f = vi.format;
    if (f.colorFamily == cfUndefined || vi.width <= 0 || vi.height <= 0)
        throw std::invalid_argument("Y4M needs a clip with constant format and dimensions");
    if (f.colorFamily != cfGray && f.colorFamily != cfYUV)
        throw std::invalid_argument("Y4M carries only Gray and YUV clips");
    if (f.sampleType != stInteger || f.bitsPerSample < 8 || f.bitsPerSample > 16)
        throw std::invalid_argument("Y4M carries only 8-16 bit integer samples");
    StreamInfo s;
    s.width = vi.width;
    s.height = vi.height;
    s.family = f.colorFamily == cfGray ? Family::Gray : Family::YUV;
    s.bits = f.bitsPerSample;
    s.ssw = f.colorFamily == cfGray ? 0 : f.subSamplingW;
    s.ssh = f.colorFamily == cfGray ? 0 : f.subSamplingH;
    s.fpsNum = vi.fpsNum > 0 && vi.fpsDen > 0 ? vi.fpsNum : 0;
    s.fpsDen = vi.fpsNum > 0 && vi.fpsDen > 0 ? vi.fpsDen : 1;
    if (colorspaceTag(s).empty()) throw std::invalid_argument("Y4M cannot carry this chroma subsampling");
    return s;
}

// Completes s with the first frame's properties.  A stream header states
// them once for every frame; a value Y4M cannot say is left unstated.
//   _ChromaLocation 0 left, 1 centre, 2 top-left: the siting variants of
//     8-bit 4:2:0 (420mpeg2, 420jpeg, 420paldv); none exist for other layouts
//   _ColorRange 0 full, 1 limited: XCOLORRANGE=FULL / LIMITED
//   _SARNum/_SARDen: A
//   _FieldBased 0 progressive, 1 bottom field first, 2 top field first: I
inline void applyFrameProps(StreamInfo &s, const VSMap *props, const VSAPI *vsapi) {
    auto get = [&](const char *key, int64_t &value) {
        int err = 0;
        value = vsapi->mapGetInt(props, key, 0, &err);
        return err == 0;
    };
    int64_t v = 0, den = 0;
    if (s.family == Family::YUV && s.ssw == 1 && s.ssh == 1 && s.bits == 8 && get("_ChromaLocation", v) && v >= 0 &&
        v <= 2)
        s.chromaLocation = int(v);
    if (get("_ColorRange", v) && (v == 0 || v == 1)) s.colorRange = int(v);
    if (get("_SARNum", v) && get("_SARDen", den) && v > 0 && den > 0) {
        s.sarNum = v;
        s.sarDen = den;
    }
    static constexpr char kFieldOrder[] = {'p', 'b', 't'};
    if (get("_FieldBased", v) && v >= 0 && v <= 2) s.interlace = kFieldOrder[v];
}

// Writes one frame of a clip described by s (see streamInfoFor).
template <typename Sink>
void writeFrame(Sink &&sink, const StreamInfo &s, const VSFrame *frame, const VSAPI *vsapi) {
    const uint8_t *planes[3] = {nullptr, nullptr, nullptr};
    ptrdiff_t strides[3] = {0, 0, 0};
    for (int p = 0; p < numPlanes(s); ++p) {
        if (vsapi->getFrameWidth(frame, p) != planeWidth(s, p) || vsapi->getFrameHeight(frame, p) != planeHeight(s, p))
            throw std::invalid_argument("Y4M: a frame does not match the stream's size");
        planes[p] = vsapi->getReadPtr(frame, p);
        strides[p] = vsapi->getStride(frame, p);
    }
    writeFrame(sink, s, planes, strides);
}

} // namespace fh::y4m
