// std.SetFieldBased: "_FieldBased" set to 0 (progressive), 1 (bottom field
// first) or 2 (top field first); "_Field" goes, since it no longer applies.
#include "std_common.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

struct SetFieldBased : FilterBase {
    using FilterBase::FilterBase;
    // Checked to be 0, 1 or 2 at creation and written to each frame unchanged.
    int64_t value = 0;
};

// Asks for frame n, then rewrites two properties on a copy of it; the pixels are not touched. The
// constant d->value is only read here, which suits the parallel mode the filter is created with.
const VSFrame *VS_CC setFieldBasedGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                           VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<SetFieldBased *>(instanceData);
    if (reason == arInitial) {
        vsapi->requestFrameFilter(n, d->nodes[0], ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    return guardFrame(ctx, vsapi, "SetFieldBased", [&]() -> const VSFrame * {
        Frame src(vsapi->getFrameFilter(n, d->nodes[0], ctx), vsapi);
        VSFrame *dst = shallowCopy(src.get(), core, vsapi);
        VSMap *props = vsapi->getFramePropertiesRW(dst);
        vsapi->mapDeleteKey(props, "_Field");
        // maReplace drops a value already present, so the property ends up with exactly one
        // element.
        vsapi->mapSetInt(props, "_FieldBased", d->value, maReplace);
        return dst;
    });
}

} // namespace

void VS_CC setFieldBasedCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "SetFieldBased", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<SetFieldBased>(vsapi);
        // The default of -1 lies outside the accepted range, so a missing value is refused by the
        // same test as a wrong one.
        d->value = args.int64Or("value", -1);
        if (d->value < 0 || d->value > 2) throw Refusal("SetFieldBased: value must be 0, 1 or 2");
        d->nodes.add(args.requiredNode("clip"));
        d->vi = d->nodes.info(0);
        // Output frame n needs just source frame n, which is what rpStrictSpatial declares to the
        // core.
        createFilter(out, "SetFieldBased", std::move(d), setFieldBasedGetFrame, fmParallel, rpStrictSpatial, core,
                     vsapi);
    });
}

} // namespace fh::stdlib
