// std.Trim: frames first .. last (or first .. first + length - 1).
#include "std_common.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

// Holds only the shift; the number of frames kept is in vi.numFrames, set by trimCreate.
struct Trim : FilterBase {
    using FilterBase::FilterBase;
    int first = 0;
};

const VSFrame *VS_CC trimGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *,
                                  const VSAPI *vsapi) {
    auto *d = static_cast<Trim *>(instanceData);
    // With first = 10, output frame 0 is source frame 10. The sum stays inside the clip because
    // trimCreate checked that first plus the new length does not pass its end.
    return passFrame(d->nodes[0], n + d->first, reason, ctx, vsapi);
}

} // namespace

void VS_CC trimCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Trim", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<Trim>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        const VSVideoInfo &src = d->nodes.info(0);
        // Kept in 64 bits until the range checks have passed, so that the narrowing to int below
        // loses nothing.
        int64_t first = args.int64Or("first", 0);
        if (args.has("last") && args.has("length")) throw Refusal("Trim: both last frame and length specified");
        if (first < 0) throw Refusal("Trim: invalid first frame specified (less than 0)");
        if (first >= src.numFrames) throw Refusal("Trim: first frame beyond the clip's end");
        int64_t last = src.numFrames - 1;
        if (auto l = args.int64("last")) {
            if (*l < first) throw Refusal("Trim: invalid last frame specified (last is less than first)");
            last = *l;
        }
        if (auto length = args.int64("length")) {
            if (*length < 1) throw Refusal("Trim: invalid length specified (less than 1)");
            // Compared before adding: length may be as large as int64 goes.
            if (*length > src.numFrames - first) throw Refusal("Trim: last frame beyond the clip's end");
            // last is inclusive: first 10 and length 5 give last 14.
            last = first + *length - 1;
        }
        // Only a `last` given by the caller can fail here; the default and the sum above are
        // already in range.
        if (last >= src.numFrames) throw Refusal("Trim: last frame beyond the clip's end");
        // A trim that keeps the whole clip hands back the input node and adds no filter.
        if (first == 0 && last == src.numFrames - 1) return returnNode(out, d->nodes[0], vsapi);
        d->first = int(first);
        d->vi = src;
        // Cannot overflow int, as the count is at most src.numFrames.
        d->vi.numFrames = int(last - first + 1);
        createFilter(out, "Trim", std::move(d), trimGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
