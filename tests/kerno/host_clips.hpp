// Small clip helpers for tests that drive plugins through framehost.
#pragma once

#include "framehost/host.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace hc {

// A frame whose sample (plane, x, y) is value(plane, x, y).
inline fh::Frame make_frame(const fh::Core &core, const VSVideoFormat &f, int w, int h,
                            const std::function<double(int, int, int)> &value) {
    fh::Frame frame = core.new_frame(f, w, h);
    for (int p = 0; p < f.numPlanes; ++p)
        for (int y = 0; y < frame.height(p); ++y)
            for (int x = 0; x < frame.width(p); ++x) {
                const double v = value(p, x, y);
                if (f.sampleType == stFloat) frame.write_row<float>(p, y)[x] = float(v);
                else if (f.bytesPerSample == 1) frame.write_row<uint8_t>(p, y)[x] = uint8_t(v);
                else frame.write_row<uint16_t>(p, y)[x] = uint16_t(v);
            }
    return frame;
}

// The samples of one plane, row by row.
inline std::vector<double> plane_values(const fh::Frame &frame, int p) {
    const VSVideoFormat &f = frame.format();
    std::vector<double> out;
    for (int y = 0; y < frame.height(p); ++y)
        for (int x = 0; x < frame.width(p); ++x) {
            if (f.sampleType == stFloat) out.push_back(frame.row<float>(p, y)[x]);
            else if (f.bytesPerSample == 1) out.push_back(frame.row<uint8_t>(p, y)[x]);
            else out.push_back(frame.row<uint16_t>(p, y)[x]);
        }
    return out;
}

// Set by a probe source when its last reference goes.
struct ReleaseProbe {
    std::atomic<bool> freed{false};
};

namespace detail {
inline const VSFrame *VS_CC no_frames(int, int, void *, void **, VSFrameContext *ctx, VSCore *, const VSAPI *vsapi) {
    vsapi->setFilterError("probe clips have no frames", ctx);
    return nullptr;
}
inline void VS_CC probe_free(void *inst, VSCore *, const VSAPI *) {
    if (inst) static_cast<ReleaseProbe *>(inst)->freed = true;
}
} // namespace detail

// A clip with the given description that serves no frames; `probe`, when
// given, learns when the clip is freed.  A zero format (colour family
// undefined) or a zero size makes a variable clip.
inline fh::Clip described_clip(const fh::Core &core, const VSVideoFormat &f, int w, int h,
                               ReleaseProbe *probe = nullptr) {
    VSVideoInfo vi{};
    vi.format = f;
    vi.width = w;
    vi.height = h;
    vi.fpsNum = 25;
    vi.fpsDen = 1;
    vi.numFrames = 3;
    return fh::Clip::adopt(fh::api()->createVideoFilter2("Probe", &vi, detail::no_frames, detail::probe_free,
                                                         fmParallel, nullptr, 0, probe, core.get()));
}

} // namespace hc
