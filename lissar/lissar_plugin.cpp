// Lissar: edge-preserving threshold blur.
#include "blur_kernels.hpp"
#include "lissar_arguments.hpp"

#include "framehost/kit/api3_plugin.hpp"
#include "framehost/plugin_kit.hpp"
#include "vsapi3.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace lissar {

namespace {

// Texts of its own carry no name; any other error is named after the function.
constexpr const char *kName = "lissar";

// Filled in by create and only read afterwards, so frames can be made in parallel without a lock.
// vi points to data that belongs to the node and is valid only while node is held.
struct LissarInstance {
    fh::kit::HeldNode<VSAPI, VSNodeRef> node;
    const VSVideoInfo *vi = nullptr;
    int radius = 2;
    float threshold = 5.5f;
    BlurKernels kernels{};
};

// dst must have the format and plane sizes of src, since only src is asked for them.
void blur_frame(const LissarInstance *d, const VSFrameRef *src, VSFrameRef *dst, const VSAPI *vsapi) {
    const VSFormat *fi = vsapi->getFrameFormat(src);
    const int bytes = fi->bytesPerSample;
    // The kernels take the difference at which a weight reaches 0, not the threshold itself, so
    // the factor is applied here once for all planes.
    const float t = d->threshold * 2.5f;
    for (int p = 0; p < fi->numPlanes; ++p) {
        const int w = vsapi->getFrameWidth(src, p), h = vsapi->getFrameHeight(src, p);
        const uint8_t *s = vsapi->getReadPtr(src, p);
        uint8_t *o = vsapi->getWritePtr(dst, p);
        const int src_stride = vsapi->getStride(src, p), dst_stride = vsapi->getStride(dst, p);
        // The kernels divide by t, so zero must never reach them.
        if (t == 0.0f) {
            // The limit of the weights: only neighbours equal to the centre
            // count, so every sample keeps its value.
            for (int y = 0; y < h; ++y) std::memcpy(o + ptrdiff_t(dst_stride) * y, s + ptrdiff_t(src_stride) * y, size_t(w) * size_t(bytes));
            continue;
        }
        // The host gives strides in bytes and the kernels want samples: 1280 bytes at 16 bits
        // become 640. get() indexes with bytes - 1, which relies on create accepting only 8 and 16
        // bit clips.
        d->kernels.get(bytes)(s, src_stride / bytes, o, dst_stride / bytes, w, h, d->radius, t);
    }
}

const VSFrameRef *VS_CC lissarGetFrame(int n, int activationReason, void **instanceData, void **,
                                       VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const auto *d = static_cast<const LissarInstance *>(*instanceData);
    auto make = [&](const VSFrameRef *src) -> const VSFrameRef * {
        // Passing src as the property source makes the new frame inherit its frame properties. The
        // holder keeps the frame until release() gives it to the caller, so an exception from the
        // blur does not leave it without an owner.
        fh::kit::HeldFrame dst(vsapi->newVideoFrame(vsapi->getFrameFormat(src), vsapi->getFrameWidth(src, 0),
                                                    vsapi->getFrameHeight(src, 0), src, core),
                               vsapi);
        blur_frame(d, src, dst.get(), vsapi);
        return dst.release();
    };
    return fh::kit::FrameFromInput(kName, n, activationReason, arInitial, arAllFramesReady, d->node.get(), frameCtx,
                                   vsapi, make);
}

void create(const VSMap *in, VSMap *out, VSCore *core, const VSAPI *vsapi) {
    // The instance stays in the unique_ptr through all the checks, so a throw below destroys it.
    std::unique_ptr<LissarInstance> d(new LissarInstance{.node = {vsapi->propGetNode(in, "input", 0, nullptr), vsapi}});
    d->vi = vsapi->getVideoInfo(d->node.get());
    const VSFormat *f = d->vi->format;
    // A clip with varying format has a null f, and one with varying size has zero dimensions; this
    // must come before f is read.
    if (!(d->vi->height > 0 && d->vi->width > 0 && f))
        throw fh::kit::CompleteError("Invalid input clip, only constant format input supported");
    const bool family = f->colorFamily == cmGray || f->colorFamily == cmRGB || f->colorFamily == cmYUV;
    if (!family || !(f->bitsPerSample == 8 || f->bitsPerSample == 16) || f->sampleType != stInteger)
        throw fh::kit::CompleteError("Invalid input clip, only Gray, YUV or RGB and P8 or P16 input supported");

    constexpr const fh::kit::Arg &kRadius = fh::kit::FindArg(kLissarArgs, "radius");
    constexpr const fh::kit::Arg &kThreshold = fh::kit::FindArg(kLissarArgs, "threshold");
    int err = 0;
    const int64_t radius = vsapi->propGetInt(in, "radius", 0, &err);
    // Going through uint32_t keeps the low half: 4294967298 becomes 2, while 4294967295 becomes -1
    // and is refused below.
    d->radius = err ? kRadius.Default<int>() : int32_t(uint32_t(uint64_t(radius))); // the low 32 bits
    if (!kRadius.Accepts(d->radius)) throw fh::kit::CompleteError("Invalid radius, must not be negative");
    const double threshold = vsapi->propGetFloat(in, "threshold", 0, &err);
    d->threshold = err ? kThreshold.Default<float>() : float(threshold);
    // Chosen once per filter, so all its frames run the same kernels.
    d->kernels = init_blur_kernels(default_kernel_level());

    fh::kit::CreateApi3Filter(in, out, "Filter", lissarGetFrame, fmParallel, std::move(d), core, vsapi);
}

constexpr fh::kit::Api3Plugin kPlugin{"org.framehost.lissar", "lissar", "Edge-preserving threshold blur", 0x30004,
                                      kLissar, kName, create};

} // namespace

} // namespace lissar

VS_EXTERNAL_API(void) VapourSynthPluginInit(VSConfigPlugin configFunc, VSRegisterFunction registerFunc,
                                            VSPlugin *plugin) {
    fh::kit::InitApi3Plugin(lissar::kPlugin, configFunc, registerFunc, plugin);
}
