// A clip of chosen frames of another clip, in any order (reversed slices):
// one filter, however many frames, with the source's frames passed through.
#include "binding.hpp"

#include <pybind11/stl.h>

namespace fhpy {

namespace {

// Builds a clip whose frame n is frame frames[n] of the source. select_frames checks the list and
// hands this record to the host filter, which owns it until selection_free. The callback only
// reads it, which is what allows fmParallel.
struct FrameSelection {
    VSNode *source = nullptr;
    std::vector<int> frames;
};

// Called first with arInitial to request the source frame, then again once it is ready. With
// frames {4, 3, 2}, output 0 asks for 4. The index needs no check, as numFrames equals the list's
// size.
const VSFrame *VS_CC selection_get_frame(int n, int reason, void *instance, void **, VSFrameContext *ctx, VSCore *,
                                         const VSAPI *vsapi) {
    auto *d = static_cast<FrameSelection *>(instance);
    int wanted = d->frames[size_t(n)];
    if (reason == arInitial) {
        vsapi->requestFrameFilter(wanted, d->source, ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    return vsapi->getFrameFilter(wanted, d->source, ctx);
}

void VS_CC selection_free(void *instance, VSCore *, const VSAPI *vsapi) {
    auto *d = static_cast<FrameSelection *>(instance);
    vsapi->freeNode(d->source);
    delete d;
}

NodePtr select_frames(const NodePtr &node, const std::vector<int> &frames) {
    const VSVideoInfo &src = node->info();
    if (frames.empty()) throw Error("select_frames: no frames selected");
    if (frames.size() > size_t(INT32_MAX)) throw Error("select_frames: too many frames");
    for (int n : frames)
        if (n < 0 || n >= src.numFrames)
            throw Error("select_frames: frame " + std::to_string(n) + " is outside the clip (0 ... " +
                        std::to_string(src.numFrames - 1) + ")");
    auto d = std::make_unique<FrameSelection>();
    d->frames = frames;
    // Taken after the list is copied: if that copy throws, no node reference is left behind.
    d->source = api()->addNodeRef(node->node);
    VSVideoInfo vi = src;
    vi.numFrames = int(frames.size());
    // rpGeneral, because frames may be requested in any order and more than once. Filled before
    // release() empties d.
    VSFilterDependency dep{d->source, rpGeneral};
    FrameSelection *instance = d.release(); // the filter's free releases it from here
    VSNode *out = api()->createVideoFilter2("SelectFrames", &vi, selection_get_frame, selection_free, fmParallel,
                                            &dep, 1, instance, node->core->core);
    if (!out) throw Error("select_frames: the host refused the clip");
    return std::make_shared<VideoNode>(node->core, out);
}

} // namespace

void bind_frame_selection(py::module_ &m) {
    m.def("_select_frames", &select_frames, py::arg("clip"), py::arg("frames"));
}

} // namespace fhpy
