// std.Minimum and std.Maximum: the extreme of each sample and its chosen
// 3×3 neighbours (coordinates: top-left, top, top-right, left, right,
// bottom-left, bottom, bottom-right), moving at most threshold from it.
#include "expr_call.hpp"
#include "neighbourhood.hpp"
#include "plane_selection.hpp"
#include "std_functions.hpp"

#include <cmath>

namespace fh::stdlib {
namespace {

// Builds one postfix Expr string for both filters and hands it to returnPlaneExpr. The string
// starts from x, the sample itself, so the centre takes part even when no neighbour is chosen.
void extremeCreate(const VSMap *in, VSMap *out, VSCore *core, const VSAPI *vsapi, const char *name, bool minimum) {
    guardCreate(out, vsapi, name, [&] {
        const std::string prefix = std::string(name) + ": ";
        Args args(in, vsapi);
        Nodes clips(vsapi);
        clips.add(args.requiredNode("clip"));
        requirePixelFormat(clips.info(0), name);
        const VSVideoFormat &f = clips.info(0).format;
        auto planes = selectPlanes(args, "planes", f, name);
        // The order must match the coordinates argument, because element i there switches offset i
        // here on or off.
        static constexpr int kOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
        int count = args.count("coordinates");
        if (count != 0 && count != 8) throw Refusal(prefix + "coordinates must have 8 elements");
        std::string e = "x";
        const char *op = minimum ? " min" : " max";
        // With no coordinates given, the count test short-circuits, so no element is read and all
        // eight neighbours join.
        for (int i = 0; i < 8; ++i)
            if (count == 0 || *args.int64("coordinates", i) != 0)
                e += " " + neighbour(kOffsets[i][0], kOffsets[i][1]) + op;
        // The limit is the last term, applied to the finished extreme. For Minimum with threshold
        // 10, a sample of 100 whose lowest neighbour is 60 gives max(60, 100 - 10) = 90.
        if (auto t = args.float64("threshold")) {
            // Written as a negated comparison so that NaN is refused too.
            if (!(*t >= 0) || !std::isfinite(*t)) throw Refusal(prefix + "threshold must be a finite value of 0 or more");
            e += minimum ? " x " + exprNumber(*t) + " - max" : " x " + exprNumber(*t) + " + min";
        }
        returnPlaneExpr(out, clips, planes, [&](int) { return e; }, core, vsapi, name);
    });
}

} // namespace

void VS_CC minimumCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    extremeCreate(in, out, core, vsapi, "Minimum", true);
}

void VS_CC maximumCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    extremeCreate(in, out, core, vsapi, "Maximum", false);
}

} // namespace fh::stdlib
