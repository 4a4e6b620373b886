// std.Median: the median of each sample's 3×3 neighbourhood.
#include "expr_call.hpp"
#include "neighbourhood.hpp"
#include "plane_selection.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {

void VS_CC medianCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Median", [&] {
        Args args(in, vsapi);
        Nodes clips(vsapi);
        clips.add(args.requiredNode("clip"));
        requirePixelFormat(clips.info(0), "Median");
        auto planes = selectPlanes(args, "planes", clips.info(0).format, "Median");
        std::string e;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) e += neighbour(dx, dy) + " ";
        // Sorted, the fifth of nine is on top once four are dropped; the
        // four beneath it go after it is swapped below them.
        e += "sort9 drop4 swap4 drop4";
        returnPlaneExpr(out, clips, planes, [&](int) { return e; }, core, vsapi, "Median");
    });
}

} // namespace fh::stdlib
