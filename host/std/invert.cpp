// std.Invert: each selected plane mirrored within its range (float chroma
// about 0).
#include "expr_call.hpp"
#include "plane_selection.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {

void VS_CC invertCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Invert", [&] {
        Args args(in, vsapi);
        Nodes clips(vsapi);
        clips.add(args.requiredNode("clip"));
        requirePixelFormat(clips.info(0), "Invert");
        const VSVideoFormat &f = clips.info(0).format;
        auto planes = selectPlanes(args, "planes", f, "Invert");
        // The callback gives the expression for one plane, since luma and chroma can have
        // different ranges.
        returnPlaneExpr(out, clips, planes, [&](int p) {
            PlaneRange r = planeRange(f, p);
            // Postfix for (low + high) - x. With a range of 0 to 255 this is "255 x -", which
            // turns 55 into 200; a range centred on 0 has the sum 0 and just flips the sign.
            return exprNumber(r.low + r.high) + " x -";
        }, core, vsapi, "Invert");
    });
}

} // namespace fh::stdlib
