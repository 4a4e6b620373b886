// Standard functions that are one expression per plane build their clip
// with std.Expr, so they share its evaluation and its rounding.
#pragma once

#include "std_common.hpp"

#include <array>
#include <string>
#include <vector>

namespace fh::stdlib {

// A number as an expression token, exact for every double.
std::string exprNumber(double v);

// std.Expr over clips with one expression per plane ("" copies the plane of
// the first clip); the resulting clip goes to "clip" of out.  A refusal by
// Expr is reported as "<function>: " + its text.
void returnExpr(VSMap *out, const Nodes &clips, const std::vector<std::string> &exprs, VSCore *core,
                const VSAPI *vsapi, const char *function);

// The same with the expression of each selected plane from expressionOf(p);
// the other planes are copied from the first clip.
template <typename ExpressionOf>
void returnPlaneExpr(VSMap *out, const Nodes &clips, const std::array<bool, 3> &planes, ExpressionOf &&expressionOf,
                     VSCore *core, const VSAPI *vsapi, const char *function) {
    std::vector<std::string> exprs;
    for (int p = 0; p < clips.info(0).format.numPlanes; ++p)
        exprs.push_back(planes[size_t(p)] ? std::string(expressionOf(p)) : std::string());
    returnExpr(out, clips, exprs, core, vsapi, function);
}

} // namespace fh::stdlib
