// std.DuplicateFrames: each listed frame shown once more (a frame listed
// k times appears k + 1 times).
#include "frame_list.hpp"
#include "std_functions.hpp"

#include <climits>

namespace fh::stdlib {

void VS_CC duplicateFramesCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "DuplicateFrames", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<FrameListFilter>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        d->vi = d->nodes.info(0);
        // Repeated entries are kept on purpose, since each one adds a further showing: 100 frames
        // with the list 5 5 become 102.
        d->frames = sortedFrames(args, d->vi.numFrames, "DuplicateFrames");
        d->source = sourceAfterDuplicating;
        // Summed in 64 bits because the int total could overflow before the comparison; once this
        // passes, the narrowing addition below fits.
        if (int64_t(d->vi.numFrames) + int64_t(d->frames.size()) > INT_MAX)
            throw Refusal("DuplicateFrames: the clip would be longer than 2147483647 frames");
        d->vi.numFrames += int(d->frames.size());
        createFilter(out, "DuplicateFrames", std::move(d), frameListGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
