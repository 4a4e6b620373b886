// std.Limiter: each selected plane clamped to [min, max], by default the
// plane's range.
#include "expr_call.hpp"
#include "plane_selection.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {

void VS_CC limiterCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Limiter", [&] {
        Args args(in, vsapi);
        Nodes clips(vsapi);
        clips.add(args.requiredNode("clip"));
        requirePixelFormat(clips.info(0), "Limiter");
        const VSVideoFormat &f = clips.info(0).format;
        auto planes = selectPlanes(args, "planes", f, "Limiter");
        std::string exprs[3];
        // Bounds are checked for all planes, including those that planes leaves out.
        for (int p = 0; p < f.numPlanes; ++p) {
            PlaneRange r = planeRange(f, p);
            double lo = planeValue(args, "min", p, r.low), hi = planeValue(args, "max", p, r.high);
            // NaN fails the comparison and is refused. Equal bounds pass and make the plane
            // constant.
            if (!(lo <= hi)) throw Refusal("Limiter: min bigger than max");
            // With bounds 16 and 235 the expression is "x 16 max 235 min", so 10 becomes 16 and
            // 240 becomes 235. Having lo <= hi makes the order of the two clamps irrelevant.
            exprs[p] = "x " + exprNumber(lo) + " max " + exprNumber(hi) + " min";
        }
        returnPlaneExpr(out, clips, planes, [&](int p) { return exprs[p]; }, core, vsapi, "Limiter");
    });
}

} // namespace fh::stdlib
