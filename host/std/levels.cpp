// std.Levels: [min_in, max_in] clamped and stretched to [min_out, max_out]
// through the curve x^(1/gamma).
#include "expr_call.hpp"
#include "plane_selection.hpp"
#include "std_functions.hpp"

#include <cmath>

namespace fh::stdlib {

void VS_CC levelsCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Levels", [&] {
        Args args(in, vsapi);
        Nodes clips(vsapi);
        clips.add(args.requiredNode("clip"));
        requirePixelFormat(clips.info(0), "Levels");
        const VSVideoFormat &f = clips.info(0).format;
        auto planes = selectPlanes(args, "planes", f, "Levels");
        std::string exprs[3];
        // Expressions are built for all planes, selected or not, so a bad value for an unselected
        // plane is refused too.
        for (int p = 0; p < f.numPlanes; ++p) {
            PlaneRange r = planeRange(f, p);
            double minIn = planeValue(args, "min_in", p, r.low), maxIn = planeValue(args, "max_in", p, r.high);
            double minOut = planeValue(args, "min_out", p, r.low), maxOut = planeValue(args, "max_out", p, r.high);
            double gamma = planeValue(args, "gamma", p, 1.0);
            // Written as a negated comparison so that NaN, which fails every comparison, is
            // refused as well.
            if (!(gamma > 0.0) || !std::isfinite(gamma)) throw Refusal("Levels: gamma must be positive");
            // The strict order keeps the divisor maxIn - minIn above zero.
            if (!(minIn < maxIn) || !std::isfinite(minIn) || !std::isfinite(maxIn))
                throw Refusal("Levels: min_in must be below max_in");
            if (!std::isfinite(minOut) || !std::isfinite(maxOut))
                throw Refusal("Levels: min_out and max_out must be finite");
            // Clamping comes before the stretch, so the quotient lies in 0 to 1 and pow never sees
            // a negative base. With 16 to 235 in and 0 to 255 out, 235 gives 219 / 219 * 255 + 0 =
            // 255.
            std::string e = "x " + exprNumber(minIn) + " max " + exprNumber(maxIn) + " min " + exprNumber(minIn) +
                            " - " + exprNumber(maxIn - minIn) + " /";
            if (gamma != 1.0) e += " " + exprNumber(1.0 / gamma) + " pow";
            // max_out may be below min_out; the factor is then negative and the ramp runs
            // downwards.
            exprs[p] = e + " " + exprNumber(maxOut - minOut) + " * " + exprNumber(minOut) + " +";
        }
        returnPlaneExpr(out, clips, planes, [&](int p) { return exprs[p]; }, core, vsapi, "Levels");
    });
}

} // namespace fh::stdlib
