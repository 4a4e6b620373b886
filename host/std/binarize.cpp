// std.Binarize: v0 below the threshold, v1 from it on; by default the
// plane's middle, lowest and highest values.
#include "expr_call.hpp"
#include "plane_selection.hpp"
#include "std_functions.hpp"

#include <cmath>

namespace fh::stdlib {

// Has no frame callback of its own: it writes one postfix expression per plane and leaves the work
// to returnPlaneExpr.
void VS_CC binarizeCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Binarize", [&] {
        Args args(in, vsapi);
        Nodes clips(vsapi);
        clips.add(args.requiredNode("clip"));
        requirePixelFormat(clips.info(0), "Binarize");
        const VSVideoFormat &f = clips.info(0).format;
        auto planes = selectPlanes(args, "planes", f, "Binarize");
        std::string exprs[3];
        for (int p = 0; p < f.numPlanes; ++p) {
            PlaneRange r = planeRange(f, p);
            double t = planeValue(args, "threshold", p, r.middle);
            double v0 = planeValue(args, "v0", p, r.low), v1 = planeValue(args, "v1", p, r.high);
            // The numbers become text in the expression, so infinities and NaN are stopped here,
            // even for a plane that is not selected.
            if (!std::isfinite(t) || !std::isfinite(v0) || !std::isfinite(v1))
                throw Refusal("Binarize: threshold, v0 and v1 must be finite");
            // With threshold 100, v0 = 0 and v1 = 255 this reads as x < 100 ? 0 : 255, so 99
            // becomes 0 and 100 becomes 255.
            exprs[p] = "x " + exprNumber(t) + " < " + exprNumber(v0) + " " + exprNumber(v1) + " ?";
        }
        returnPlaneExpr(out, clips, planes, [&](int p) { return exprs[p]; }, core, vsapi, "Binarize");
    });
}

} // namespace fh::stdlib
