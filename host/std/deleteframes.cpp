// std.DeleteFrames: the clip without the listed frames.
#include "frame_list.hpp"
#include "std_functions.hpp"

#include <algorithm>

namespace fh::stdlib {

void VS_CC deleteFramesCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "DeleteFrames", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<FrameListFilter>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        d->vi = d->nodes.info(0);
        // The list arrives sorted, which is what lets the check for neighbouring equal entries
        // find every repeat.
        d->frames = sortedFrames(args, d->vi.numFrames, "DeleteFrames");
        // This function gives the source frame for an output frame; it has to match the shortened
        // length set below.
        d->source = sourceAfterDeleting;
        if (std::adjacent_find(d->frames.begin(), d->frames.end()) != d->frames.end())
            throw Refusal("DeleteFrames: a frame cannot be deleted more than once");
        // Repeats are already ruled out, so the list's size is the number of distinct frames
        // removed: 3 entries on a 10-frame clip leave 7.
        if (int(d->frames.size()) >= d->vi.numFrames) throw Refusal("DeleteFrames: cannot delete every frame");
        d->vi.numFrames -= int(d->frames.size());
        createFilter(out, "DeleteFrames", std::move(d), frameListGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
