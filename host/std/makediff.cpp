// std.MakeDiff and std.MergeDiff: the difference of two clips offset by
// the plane's neutral value, and its inverse.
#include "expr_call.hpp"
#include "plane_selection.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

// Builds both filters, since they differ only in the signs of the expression. make selects the
// difference; otherwise clipb is taken as such a difference and added back.
void diffCreate(const VSMap *in, VSMap *out, VSCore *core, const VSAPI *vsapi, const char *name, bool make) {
    guardCreate(out, vsapi, name, [&] {
        Args args(in, vsapi);
        Nodes clips(vsapi);
        clips.add(args.requiredNode("clipa"));
        clips.add(args.requiredNode("clipb"));
        requirePixelFormat(clips.info(0), name);
        requirePixelFormat(clips.info(1), name);
        // Samples are combined one to one, so format and size must match.
        if (!sameFormat(clips.info(0).format, clips.info(1).format) || !sameFrameSize(clips.info(0), clips.info(1)))
            throw Refusal(std::string(name) + ": both clips must have the same format and dimensions");
        const VSVideoFormat &f = clips.info(0).format;
        auto planes = selectPlanes(args, "planes", f, name);
        returnPlaneExpr(out, clips, planes, [&](int p) {
            // Float planes are differences about 0 whatever their family.
            double middle = f.sampleType == stFloat ? 0.0 : planeRange(f, p).middle;
            // With a middle of 128, MakeDiff turns 100 and 90 into 100 - 90 + 128 = 138, and
            // MergeDiff restores 90 + 138 - 128 = 100. Both must use the same middle. Integer
            // differences survive the round trip only if they fit the format once offset: 255 - 0
            // + 128 = 383 does not fit 8 bits. A zero middle needs no offset term.
            std::string offset = middle == 0.0 ? std::string() : " " + exprNumber(middle) + (make ? " +" : " -");
            return std::string(make ? "x y -" : "x y +") + offset;
        }, core, vsapi, name);
    });
}

} // namespace

void VS_CC makeDiffCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    diffCreate(in, out, core, vsapi, "MakeDiff", true);
}

void VS_CC mergeDiffCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    diffCreate(in, out, core, vsapi, "MergeDiff", false);
}

} // namespace fh::stdlib
