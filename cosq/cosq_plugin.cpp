// vscosq: weights the coefficients of every 8 x 8 DCT block of a clip.
#include "cosq_arguments.hpp"
#include "dct_ops.h"
#include "dct_plane.hpp"

#include "framehost/kit/api3_plugin.hpp"
#include "framehost/plugin_kit.hpp"
#include "vsapi3.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace cosq {

namespace {

// Connects the DCT kernels to the VapourSynth host. On creation the clip and factors are checked,
// the factor matrix and cosine table are computed once, and a kernel set is chosen. Each frame
// request then allocates an output frame and runs one kernel over its planes. Frames may be
// processed in parallel, which works without locks because the shared instance is only read after
// creation.
constexpr const char *kName = "dct.Filter";

struct DctInstance {
    fh::kit::HeldNode<VSAPI, VSNodeRef> node;
    const VSVideoInfo *vi = nullptr;
    PlaneParams params{}; // factor matrix and cosine table; the clamp range is set per plane
    int32_t max_value = 0; // integer formats only
    DctKernels kernels{};
};

// Relies on create having rejected other formats: what is neither float nor one byte wide must be
// a 9 to 16 bit integer in two bytes.
SampleKind kind_of(const VSFormat *f) {
    if (f->sampleType == stFloat) return SampleKind::F32;
    return f->bytesPerSample == 1 ? SampleKind::U8 : SampleKind::U16;
}

void filter_frame(const DctInstance *d, const VSFrameRef *src, VSFrameRef *dst, const VSAPI *vsapi) {
    const VSFormat *f = d->vi->format;
    // A copy per call, because the clamp range changes from plane to plane and writing it into the
    // shared instance would race with other frames.
    PlaneParams params = d->params;
    const DctPlaneFn fn = d->kernels.get(kind_of(f));
    for (int p = 0; p < f->numPlanes; ++p) {
        if (f->sampleType == stFloat) {
            // Chroma of YUV is centred on 0; every other plane spans 0 .. 1.
            const bool chroma = f->colorFamily == cmYUV && p > 0;
            params.low = chroma ? -0.5 : 0.0;
            params.high = chroma ? 0.5 : 1.0;
        } else {
            params.low = 0.0;
            params.high = double(d->max_value);
        }
        // Width and height are asked for per plane, since subsampled chroma planes are smaller
        // than the clip.
        fn(vsapi->getReadPtr(src, p), vsapi->getStride(src, p), vsapi->getWritePtr(dst, p), vsapi->getStride(dst, p),
           vsapi->getFrameWidth(src, p), vsapi->getFrameHeight(src, p), params);
    }
}

const VSFrameRef *VS_CC dctGetFrame(int n, int activationReason, void **instanceData, void **,
                                    VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const auto *d = static_cast<const DctInstance *>(*instanceData);
    auto make = [&](const VSFrameRef *src) -> const VSFrameRef * {
        // Passing src as the property source gives the output the input's frame properties.
        fh::kit::HeldFrame dst(vsapi->newVideoFrame(d->vi->format, d->vi->width, d->vi->height, src, core), vsapi);
        filter_frame(d, src, dst.get(), vsapi);
        return dst.release();
    };
    return fh::kit::FrameFromInput(kName, n, activationReason, arInitial, arAllFramesReady, d->node.get(), frameCtx,
                                   vsapi, make);
}

void create(const VSMap *in, VSMap *out, VSCore *core, const VSAPI *vsapi) {
    std::unique_ptr<DctInstance> d(new DctInstance{.node = {vsapi->propGetNode(in, "clip", 0, nullptr), vsapi}});
    d->vi = vsapi->getVideoInfo(d->node.get());
    const VSFormat *f = d->vi->format;
    // The host reports a varying size as zero and a varying format as null, so this test has to
    // come before f is dereferenced below.
    if (!(d->vi->width > 0 && d->vi->height > 0 && f))
        throw fh::kit::CompleteError("dct.Filter: only constant format input is supported.");
    const bool integer = f->sampleType == stInteger && f->bytesPerSample <= 2;
    const bool single = f->sampleType == stFloat && f->bitsPerSample == 32;
    if (!integer && !single)
        throw fh::kit::CompleteError("dct.Filter: only 8-16 bit integer or 32-bit float formats are supported.");
    // 10 bits give 1023 and 16 bits give 65535.
    if (integer) d->max_value = int32_t((int64_t(1) << f->bitsPerSample) - 1);

    // A missing key yields a negative count and is refused here too.
    if (vsapi->propNumElements(in, "factors") != 8)
        throw fh::kit::CompleteError("dct.Filter: 8 factors must be passed.");
    double factors[8];
    for (ptrdiff_t i = 0; i < 8; ++i) {
        int err = 0;
        factors[i] = vsapi->propGetFloat(in, "factors", int(i), &err);
        // A single NaN or infinite factor would spread through the inverse transform into the
        // samples of a whole block. The index in the message counts from 0.
        if (err || !std::isfinite(factors[i])) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "dct.Filter: %td element in factors array is not a valid real number.", i);
            throw fh::kit::CompleteError(msg);
        }
    }
    fillFactors(factors, d->params.matrix);
    fillLUT(d->params.table);
    d->kernels = init_dct_kernels(default_kernel_level());
    // Ownership of the instance leaves here, so all its fields must be set before this call.
    fh::kit::CreateApi3Filter(in, out, "Filter", dctGetFrame, fmParallel, std::move(d), core, vsapi);
}

constexpr fh::kit::Api3Plugin kPlugin{"org.framehost.cosq", "dct", "DCT frequency weighting filter, revision 1",
                                      0x30001, kFilter, kName, create};

} // namespace

} // namespace cosq

VS_EXTERNAL_API(void) VapourSynthPluginInit(VSConfigPlugin configFunc, VSRegisterFunction registerFunc,
                                            VSPlugin *plugin) {
    fh::kit::InitApi3Plugin(cosq::kPlugin, configFunc, registerFunc, plugin);
}
