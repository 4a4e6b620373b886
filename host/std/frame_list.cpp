/*
 * Maps output frame numbers to source frames by walking a sorted list. Both mapping functions stop
 * at the first entry that no longer matters, so they rely on the order sortedFrames gives.
 * frameListGetFrame applies the mapping stored in the filter and passes that source frame on.
 */
#include "frame_list.hpp"

#include <algorithm>

namespace fh::stdlib {

std::vector<int> sortedFrames(const Args &args, int numFrames, const char *function) {
    std::vector<int> frames;
    for (int i = 0; i < args.count("frames"); ++i) {
        int64_t f = *args.int64("frames", i);
        if (f < 0 || f >= numFrames)
            throw Refusal(std::string(function) + ": frame " + std::to_string(f) + " is outside the clip (0 ... " +
                          std::to_string(numFrames - 1) + ")");
        frames.push_back(int(f));
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

// With 1 and 3 deleted, output 2 steps to 3 past frame 1, then to 4 past frame 3.
int sourceAfterDeleting(const std::vector<int> &deleted, int n) {
    int src = n;
    for (int d : deleted) {
        if (d > src) break;
        ++src;
    }
    return src;
}

// With 1 duplicated, outputs 0, 1, 2, 3 show frames 0, 1, 1, 2.
int sourceAfterDuplicating(const std::vector<int> &duplicated, int n) {
    int src = n;
    for (int d : duplicated) {
        if (src <= d) break;
        --src;
    }
    return src;
}

const VSFrame *VS_CC frameListGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *,
                                       const VSAPI *vsapi) {
    auto *d = static_cast<FrameListFilter *>(instanceData);
    return passFrame(d->nodes[0], d->source(d->frames, n), reason, ctx, vsapi);
}

} // namespace fh::stdlib
