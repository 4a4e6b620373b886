// libkerno: dilation, erosion and the four operations built from them.
#include "kerno_arguments.hpp"
#include "plane_ops.hpp"
#include "structuring_element.hpp"

#include "framehost/plugin_kit.hpp"
#include "vsapi4.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace kerno {

namespace {

// Used both by KernoFree and by the unique_ptr in create(), so it must cope with an instance that
// is only partly filled. It carries vsapi because the node can only be given back through the
// host.
struct InstanceDeleter {
    const VSAPI *vsapi;
    void operator()(KernoInstance *d) const {
        if (d->node) vsapi->freeNode(d->node);
        // selem is still null when a check in create() threw before the allocation, and free
        // accepts null.
        std::free(d->selem);
        delete d;
    }
};

// Runs one operation over every plane.  The operations share one stride
// for source and destination; a host giving the new frame another stride
// gets the result through a temporary plane.
void process_frame(const KernoInstance *d, const VSFrame *src, VSFrame *dst, const VSAPI *vsapi) {
    const FilterFunc op = FilterFuncs[d->operation];
    for (int p = 0; p < d->vi.format.numPlanes; ++p) {
        // Asked for each plane, since subsampled chroma planes are smaller than the first.
        const int w = vsapi->getFrameWidth(src, p);
        const int h = vsapi->getFrameHeight(src, p);
        const ptrdiff_t stride = vsapi->getStride(src, p);
        const ptrdiff_t dst_stride = vsapi->getStride(dst, p);
        uint8_t *out = vsapi->getWritePtr(dst, p);
        if (dst_stride == stride) {
            op(vsapi->getReadPtr(src, p), out, w, h, stride, d);
            continue;
        }
        // The temporary plane has the source's stride, which lets the operation run unchanged.
        std::vector<uint8_t> temp(size_t(stride) * size_t(h));
        op(vsapi->getReadPtr(src, p), temp.data(), w, h, stride, d);
        // Only the pixels are copied, not the padding: 1920 samples of 2 bytes give 3840 bytes a
        // row, whatever the two strides are.
        const size_t row_bytes = size_t(w) * size_t(d->vi.format.bytesPerSample);
        for (int y = 0; y < h; ++y)
            std::copy_n(temp.data() + stride * y, row_bytes, out + dst_stride * y);
    }
}

const VSFrame *VS_CC KernoGetFrame(int n, int activationReason, void *instanceData, void **, VSFrameContext *frameCtx,
                                   VSCore *core, const VSAPI *vsapi) {
    // Read through const because fmParallel lets several threads make frames from one instance at
    // once.
    const auto *d = static_cast<const KernoInstance *>(instanceData);
    auto make = [&](const VSFrame *src) -> const VSFrame * {
        // src is also passed as the frame whose properties the new one takes over. HeldFrame keeps
        // the frame while process_frame may still throw, for example from its temporary plane;
        // release() then passes it on.
        fh::kit::HeldFrame dst(vsapi->newVideoFrame(&d->vi.format, vsapi->getFrameWidth(src, 0),
                                                    vsapi->getFrameHeight(src, 0), src, core),
                               vsapi);
        process_frame(d, src, dst.get(), vsapi);
        return dst.release();
    };
    return fh::kit::FrameFromInput(FilterNames[d->operation], n, activationReason, arInitial, arAllFramesReady, d->node,
                                   frameCtx, vsapi, make);
}

void VS_CC KernoFree(void *instanceData, VSCore *, const VSAPI *vsapi) {
    InstanceDeleter{vsapi}(static_cast<KernoInstance *>(instanceData));
}

// Texts of its own carry no name; any other error is named after the function.
void create(const VSMap *in, VSMap *out, int operation, VSCore *core, const VSAPI *vsapi) {
    // Each throw below frees the node, the element and the instance through this pointer, until
    // d.release() gives them to the filter.
    std::unique_ptr<KernoInstance, InstanceDeleter> d(new KernoInstance, InstanceDeleter{vsapi});
    d->operation = operation;
    d->node = vsapi->mapGetNode(in, "clip", 0, nullptr);
    d->vi = *vsapi->getVideoInfo(d->node);
    const VSVideoFormat &f = d->vi.format;
    // A clip whose format varies reports cfUndefined.
    if (f.colorFamily == cfUndefined) throw fh::kit::CompleteError("Only constant format input supported");
    // The kernels exist for uint8_t and uint16_t samples only, hence the limit of two bytes.
    if (f.sampleType != stInteger || f.bytesPerSample > 2)
        throw fh::kit::CompleteError("Only 8-16 bit int formats supported");

    constexpr const fh::kit::Arg &kSize = fh::kit::FindArg(kKernoArgs, "size");
    constexpr const fh::kit::Arg &kShape = fh::kit::FindArg(kKernoArgs, "shape");
    static_assert(kShape.high == kShapeCount - 1);
    int err = 0;
    // Saturating keeps a value beyond int large instead of wrapping it: 2^32 + 5 does not pass as
    // 5. An error means the argument is absent and selects the default.
    d->size = vsapi->mapGetIntSaturated(in, "size", 0, &err);
    if (err) d->size = kSize.Default<int>();
    else if (!kSize.Accepts(d->size)) throw fh::kit::CompleteError("Structuring element size must be greater than 1");

    d->shape = vsapi->mapGetIntSaturated(in, "shape", 0, &err);
    if (err) d->shape = kShape.Default<int>();
    else if (!kShape.Accepts(d->shape)) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Structuring element shape must be in range 0-%d", kShapeCount - 1);
        throw fh::kit::CompleteError(msg);
    }

    const auto bytes = element_bytes(d->size);
    // If element_bytes returns no value, selem stays null and ends in the same error as a failed
    // allocation.
    if (bytes) d->selem = static_cast<uint8_t *>(std::calloc(*bytes, 1));
    if (!d->selem) throw fh::kit::CompleteError("Failed to allocate structuring element");
    SElemFuncs[d->shape](d->selem, d->size);
    // The plan is worked out from the element's contents, so the shape function has to fill it
    // first.
    d->plan = make_morph_plan(d->selem, d->size);
    d->kernels = init_morph_kernels(default_kernel_level());

    // rpStrictSpatial promises the host that output frame n asks for input frame n alone.
    VSFilterDependency dep{d->node, rpStrictSpatial};
    // A local copy, because d.release() sits in the same argument list and may be evaluated first,
    // after which d can no longer be read.
    const VSVideoInfo vi = d->vi;
    vsapi->createVideoFilter(out, FilterNames[operation], &vi, KernoGetFrame, KernoFree, fmParallel, &dep, 1,
                             d.release(), core);
}

void VS_CC KernoCreate(const VSMap *in, VSMap *out, void *userData, VSCore *core, const VSAPI *vsapi) {
    // The operation number is stored in the pointer value itself, as registration put it there;
    // nothing is dereferenced or freed.
    const int operation = int(reinterpret_cast<intptr_t>(userData));
    fh::kit::GuardCreate(FilterNames[operation], out, vsapi, [&] { create(in, out, operation, core, vsapi); });
}

} // namespace

} // namespace kerno

VS_EXTERNAL_API(void) VapourSynthPluginInit2(VSPlugin *plugin, const VSPLUGINAPI *vspapi) {
    vspapi->configPlugin("org.framehost.kerno", "kerno", "Simple dilation and erosion filters", 0x10000,
                         VAPOURSYNTH_API_VERSION, 0, plugin);
    static_assert(kerno::kKernoFunctions.size() == kerno::kOperationCount);
    for (int i = 0; i < kerno::kOperationCount; ++i)
        vspapi->registerFunction(kerno::FilterNames[i], fh::kit::Signature(kerno::kKernoFunctions[size_t(i)]).c_str(),
                                 "clip:vnode;", kerno::KernoCreate, reinterpret_cast<void *>(intptr_t(i)), plugin);
}
