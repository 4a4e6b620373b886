// std.BoxBlur: hpasses horizontal averages over 2·hradius + 1 samples,
// then vpasses vertical ones over 2·vradius + 1; integer samples are
// rounded after every pass.
#include "expr_call.hpp"
#include "neighbourhood.hpp"
#include "plane_selection.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

// Builds a postfix mean along one axis. Radius 1 gives the samples at -1, 0 and 1 with two
// additions, then a multiplication by 1/3.
std::string boxAverage(int radius, bool horizontal) {
    std::string e;
    for (int i = -radius; i <= radius; ++i) {
        e += (e.empty() ? "" : " ") + (horizontal ? neighbour(i, 0) : neighbour(0, i));
        // The first sample has nothing to be added to. Adding right after each later one keeps the
        // running sum and at most one sample on the expression stack.
        if (i > -radius) e += " +";
    }
    return e + " " + exprNumber(1.0 / (2 * radius + 1)) + " *";
}

} // namespace

void VS_CC boxBlurCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "BoxBlur", [&] {
        Args args(in, vsapi);
        Nodes clips(vsapi);
        clips.add(args.requiredNode("clip"));
        requirePixelFormat(clips.info(0), "BoxBlur");
        auto planes = selectPlanes(args, "planes", clips.info(0).format, "BoxBlur");
        int64_t hr = args.int64Or("hradius", 1), hp = args.int64Or("hpasses", 1);
        int64_t vr = args.int64Or("vradius", 1), vp = args.int64Or("vpasses", 1);
        // Each pass is one Expr; the offsets stay within Expr's reach.
        if (hr < 0 || vr < 0 || hr > 100 || vr > 100) throw Refusal("BoxBlur: radii must be between 0 and 100");
        if (hp < 0 || vp < 0 || hp > 16 || vp > 16) throw Refusal("BoxBlur: passes must be between 0 and 16");
        // Each entry is a radius and whether the pass is horizontal. A zero radius or a zero pass
        // count contributes no entries for that direction.
        std::vector<std::pair<int, bool>> passes;
        for (int i = 0; hr > 0 && i < hp; ++i) passes.emplace_back(int(hr), true);
        for (int i = 0; vr > 0 && i < vp; ++i) passes.emplace_back(int(vr), false);
        if (passes.empty()) {
            // With nothing to blur, the expression x hands the selected planes through unchanged.
            returnPlaneExpr(out, clips, planes, [](int) { return std::string("x"); }, core, vsapi, "BoxBlur");
            return;
        }
        // Passes are chained: the clip made by one is the sole input of the next, and planes that
        // are not selected are copied along at every step.
        for (size_t i = 0; i < passes.size(); ++i) {
            VSMap *step = vsapi->createMap();
            const std::string e = boxAverage(passes[i].first, passes[i].second);
            // The temporary map is not owned by any object, so it has to be freed by hand before
            // the exception travels on to guardCreate.
            try {
                returnPlaneExpr(step, clips, planes, [&](int) { return e; }, core, vsapi, "BoxBlur");
            } catch (...) {
                vsapi->freeMap(step);
                throw;
            }
            int err = 0;
            // mapGetNode returns a reference of its own, so the node survives the freeing of the
            // map.
            VSNode *next = vsapi->mapGetNode(step, "clip", 0, &err);
            vsapi->freeMap(step);
            // Everything in clips is passed to Expr and index 0 is read as x, so the previous clip
            // must go before the new one is added.
            clips.clear();
            clips.add(next);
        }
        returnNode(out, clips[0], vsapi);
    });
}

} // namespace fh::stdlib
