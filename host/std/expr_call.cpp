/*
 * Runs std.Expr on behalf of other functions: the clips and expressions are packed into an
 * argument map, the plugin is invoked, and either its clip goes to the caller's map or its error
 * is rethrown under the caller's name. Both maps are freed on the success path and on the refusals
 * that follow the call.
 */
#include "expr_call.hpp"

#include <cstdio>

namespace fh::stdlib {

// Seventeen significant digits identify any double, and the longest such text fits well within the
// buffer.
std::string exprNumber(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

void returnExpr(VSMap *out, const Nodes &clips, const std::vector<std::string> &exprs, VSCore *core,
                const VSAPI *vsapi, const char *function) {
    VSPlugin *std = vsapi->getPluginByNamespace("std", core);
    if (!std) throw Refusal(std::string(function) + ": the standard plugin is missing");
    VSMap *args = vsapi->createMap();
    for (VSNode *n : clips) vsapi->mapSetNode(args, "clips", n, maAppend);
    for (const std::string &e : exprs) vsapi->mapSetData(args, "expr", e.data(), int(e.size()), dtUtf8, maAppend);
    VSMap *result = vsapi->invoke(std, "Expr", args);
    vsapi->freeMap(args);
    if (const char *e = vsapi->mapGetError(result)) {
        // The error text belongs to the result map, so it is copied before that map is freed.
        std::string text = std::string(function) + ": " + e;
        vsapi->freeMap(result);
        throw Refusal(text);
    }
    int err = 0;
    VSNode *node = vsapi->mapGetNode(result, "clip", 0, &err);
    vsapi->freeMap(result);
    if (err || !node) throw Refusal(std::string(function) + ": Expr returned no clip");
    // Hands the node's reference over to out, so it must not be freed here.
    vsapi->mapConsumeNode(out, "clip", node, maAppend);
}

} // namespace fh::stdlib
