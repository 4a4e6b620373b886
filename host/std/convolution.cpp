// std.Convolution: a 3×3 or 5×5 matrix ("s"), or a row ("h") or column
// ("v") of 3 to 25 weights; the sum is divided by divisor (the weights'
// sum by default, 1 when that is 0), bias is added, and without saturate
// the result's magnitude is taken.
#include "expr_call.hpp"
#include "neighbourhood.hpp"
#include "plane_selection.hpp"
#include "std_functions.hpp"

#include <cmath>

namespace fh::stdlib {

void VS_CC convolutionCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Convolution", [&] {
        Args args(in, vsapi);
        Nodes clips(vsapi);
        clips.add(args.requiredNode("clip"));
        requirePixelFormat(clips.info(0), "Convolution");
        const VSVideoFormat &f = clips.info(0).format;
        auto planes = selectPlanes(args, "planes", f, "Convolution");
        std::string mode = args.data("mode").value_or("s");
        int count = args.count("matrix");
        if (mode == "s") {
            // Only 9 and 25 are accepted here because the side length and the offsets below are
            // derived from the count alone.
            if (count != 9 && count != 25) throw Refusal("Convolution: the matrix must have 9 or 25 elements in mode s");
        } else if (mode == "h" || mode == "v") {
            if (count < 3 || count > 25 || count % 2 == 0)
                throw Refusal("Convolution: the matrix must have an odd number of elements from 3 to 25 in modes h and v");
        } else {
            throw Refusal("Convolution: mode must be \"s\", \"h\" or \"v\"");
        }
        std::vector<double> m;
        double sum = 0;
        for (int i = 0; i < count; ++i) {
            double v = *args.float64("matrix", i);
            if (!std::isfinite(v)) throw Refusal("Convolution: the matrix elements must be finite");
            m.push_back(v);
            sum += v;
        }
        double divisor = args.float64("divisor").value_or(0.0);
        if (!std::isfinite(divisor)) throw Refusal("Convolution: divisor must be finite");
        // An explicit divisor of 0 counts as not given. The weights 1 2 1 then divide by 4, while
        // -1 0 1 sum to 0 and divide by 1, which avoids an infinite reciprocal.
        if (divisor == 0.0) divisor = sum == 0.0 ? 1.0 : sum;
        double bias = args.float64("bias").value_or(0.0);
        if (!std::isfinite(bias)) throw Refusal("Convolution: bias must be finite");
        bool saturate = args.boolean("saturate", true);

        // r is the distance from the centre to the edge: 9 weights give side 3 and r = 1.
        int side = mode == "s" ? (count == 9 ? 3 : 5) : count, r = side / 2;
        std::string e;
        int terms = 0;
        for (int i = 0; i < count; ++i) {
            // Square matrices are read row by row from the top left. In a 3×3 matrix, index 5 is
            // dx = 5 % 3 - 1 = 1 and dy = 5 / 3 - 1 = 0, the right neighbour.
            int dx = mode == "s" ? i % side - r : (mode == "h" ? i - r : 0);
            int dy = mode == "s" ? i / side - r : (mode == "v" ? i - r : 0);
            // Zero weights add no work to the expression. The plus sign therefore depends on terms
            // and not on i: in 0 1 1 the second weight is the first term and must not be followed
            // by an addition.
            if (m[size_t(i)] == 0.0) continue;
            e += (terms ? " " : "") + neighbour(dx, dy) + " " + exprNumber(m[size_t(i)]) + " *" + (terms ? " +" : "");
            ++terms;
        }
        // An all-zero matrix still needs an operand for the multiplication that follows; the
        // result is then just the bias.
        if (terms == 0) e = "0";
        e += " " + exprNumber(1.0 / divisor) + " * " + exprNumber(bias) + " +";
        // The magnitude is taken after the bias is added: a scaled sum of -40 with bias 10 gives
        // 30.
        if (!saturate) e += " abs";
        returnPlaneExpr(out, clips, planes, [&](int) { return e; }, core, vsapi, "Convolution");
    });
}

} // namespace fh::stdlib
