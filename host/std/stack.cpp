// std.StackHorizontal and std.StackVertical: clips side by side or one
// above the other.
#include "std_common.hpp"
#include "std_functions.hpp"

#include <algorithm>
#include <cstring>

namespace fh::stdlib {
namespace {

// Builds one larger frame from frame n of every clip by copying rows. stackCreate serves both
// public functions: it checks that the clips agree in format and in the dimension not being
// stacked, then sums the other one into vi. stackGetFrame passes its fill lambda to
// newFrameOfInputs, which requests and fetches the inputs, allocates a frame of vi's size and
// calls fill. The creation checks and fetchAll's checks together ensure that the copied rows
// exactly fill the output.
struct Stack : FilterBase {
    using FilterBase::FilterBase;
    bool vertical = false;
    // Points at a string literal, so it stays valid as long as the filter lives.
    const char *name = "";
};

const VSFrame *VS_CC stackGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *core,
                                   const VSAPI *vsapi) {
    auto *d = static_cast<Stack *>(instanceData);
    const auto fill = [&](const std::vector<Frame> &src, VSFrame *out) {
        size_t bytes = size_t(d->vi.format.bytesPerSample);
        for (int p = 0; p < d->vi.format.numPlanes; ++p) {
            ptrdiff_t dstStride = vsapi->getStride(out, p);
            uint8_t *dstBase = vsapi->getWritePtr(out, p);
            ptrdiff_t offset = 0;  // bytes across (horizontal) or rows down (vertical)
            for (const Frame &f : src) {
                // Sizes are asked per plane because subsampled chroma is smaller: two 640-wide
                // 4:2:0 clips side by side put the second at sample 640 in plane 0 but at 320 in
                // planes 1 and 2.
                int w = vsapi->getFrameWidth(f.get(), p);
                int h = vsapi->getFrameHeight(f.get(), p);
                ptrdiff_t srcStride = vsapi->getStride(f.get(), p);
                const uint8_t *srcBase = vsapi->getReadPtr(f.get(), p);
                size_t rowBytes = size_t(w) * bytes;
                for (int y = 0; y < h; ++y) {
                    // The offset is scaled by the stride only when it counts rows. For 16-bit
                    // clips 640 wide, the second horizontal clip starts 1280 bytes into each row.
                    uint8_t *row = d->vertical ? dstBase + dstStride * (offset + y) : dstBase + dstStride * y + offset;
                    // Copied row by row, since source and output strides can differ and may
                    // include padding.
                    std::memcpy(row, srcBase + srcStride * y, rowBytes);
                }
                offset += d->vertical ? h : ptrdiff_t(rowBytes);
            }
        }
    };
    return newFrameOfInputs(*d, d->name, {n, reason, ctx, core, vsapi}, fill);
}

void stackCreate(const VSMap *in, VSMap *out, VSCore *core, const VSAPI *vsapi, bool vertical) {
    const char *name = vertical ? "StackVertical" : "StackHorizontal";
    guardCreate(out, vsapi, name, [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<Stack>(vsapi);
        d->vertical = vertical;
        d->name = name;
        readNodes(args, "clips", d->nodes);
        if (d->nodes.empty()) throw Refusal(std::string(name) + ": at least one clip is needed");
        // One clip is its own stack. The out map gets its own reference, and d releases the one it
        // holds.
        if (d->nodes.size() == 1) return returnNode(out, d->nodes[0], vsapi);
        d->vi = d->nodes.info(0);
        int64_t extent = 0;
        int numFrames = 0;
        for (size_t i = 0; i < d->nodes.size(); ++i) {
            const VSVideoInfo &vi = d->nodes.info(i);
            if (!isConstant(vi))
                throw Refusal(std::string(name) + ": only clips with constant format and dimensions are allowed");
            bool fits = sameFormat(vi.format, d->vi.format) && (vertical ? vi.width == d->vi.width
                                                                          : vi.height == d->vi.height);
            if (!fits)
                throw Refusal(std::string(name) + ": clip " + std::to_string(i + 1) +
                              (vertical ? " must have the first clip's format and width"
                                        : " must have the first clip's format and height"));
            // Summed in 64 bits, so the range check after the loop sees the true size before it is
            // narrowed to int.
            extent += vertical ? vi.height : vi.width;
            // The longest clip sets the length; shorter ones repeat their last frame through
            // clampFrame. Lengths 100 and 60 give 100 frames, and output frame 80 takes frame 59
            // of the second clip.
            numFrames = std::max(numFrames, vi.numFrames);
        }
        if (extent > INT32_MAX) throw Refusal(std::string(name) + ": the resulting frame is too large");
        (vertical ? d->vi.height : d->vi.width) = int(extent);
        d->vi.numFrames = numFrames;
        // rpGeneral, because that clamping can request a frame number other than n.
        createFilter(out, name, std::move(d), stackGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace

void VS_CC stackHorizontalCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    stackCreate(in, out, core, vsapi, false);
}

void VS_CC stackVerticalCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    stackCreate(in, out, core, vsapi, true);
}

} // namespace fh::stdlib
