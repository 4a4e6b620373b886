// The sorted frame numbers of DeleteFrames and DuplicateFrames, and the
// source frame behind each output frame.
#pragma once

#include "std_common.hpp"

#include <vector>

namespace fh::stdlib {

// The "frames" argument sorted; every number must lie in the clip, else a
// refusal "<function>: frame N is outside the clip (0 ... last)".
std::vector<int> sortedFrames(const Args &args, int numFrames, const char *function);

// Output frame n of a clip with the sorted frames deleted.
int sourceAfterDeleting(const std::vector<int> &deleted, int n);

// Output frame n of a clip with each of the sorted frames shown once more.
int sourceAfterDuplicating(const std::vector<int> &duplicated, int n);

// A filter that shows, as its frame n, frame source(frames, n) of its clip.
struct FrameListFilter : FilterBase {
    using FilterBase::FilterBase;
    std::vector<int> frames;
    int (*source)(const std::vector<int> &, int) = nullptr;
};

const VSFrame *VS_CC frameListGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *,
                                       const VSAPI *vsapi);

} // namespace fh::stdlib
