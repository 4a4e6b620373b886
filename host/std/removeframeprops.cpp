// std.RemoveFrameProps: every property removed, or only the listed ones.
#include "std_common.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

struct RemoveFrameProps : FilterBase {
    using FilterBase::FilterBase;
    // Set when the props argument is absent; the list below is then empty.
    bool all = true;
    std::vector<std::string> props;
};

// Requests frame n on the first call, and once it is ready edits the properties of a copy, leaving
// the source frame as it was for its other users.
const VSFrame *VS_CC removeFramePropsGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                              VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<RemoveFrameProps *>(instanceData);
    if (reason == arInitial) {
        vsapi->requestFrameFilter(n, d->nodes[0], ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    return guardFrame(ctx, vsapi, "RemoveFrameProps", [&]() -> const VSFrame * {
        Frame src(vsapi->getFrameFilter(n, d->nodes[0], ctx), vsapi);
        VSFrame *dst = shallowCopy(src.get(), core, vsapi);
        VSMap *props = vsapi->getFramePropertiesRW(dst);
        // Both modes share this path: after clearMap the list is empty and the loop does nothing,
        // and with a list the map is not cleared. A listed key that the frame lacks is no error.
        if (d->all) vsapi->clearMap(props);
        for (const std::string &key : d->props) vsapi->mapDeleteKey(props, key.c_str());
        return dst;
    });
}

} // namespace

void VS_CC removeFramePropsCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "RemoveFrameProps", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<RemoveFrameProps>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        d->vi = d->nodes.info(0);
        d->all = !args.has("props");
        // Names are checked once here, so a bad one stops creation instead of failing on every
        // frame.
        for (int i = 0; i < args.count("props"); ++i)
            d->props.push_back(propertyName(*args.data("props", i), "RemoveFrameProps", vsapi));
        createFilter(out, "RemoveFrameProps", std::move(d), removeFramePropsGetFrame, fmParallel, rpStrictSpatial, core,
                     vsapi);
    });
}

} // namespace fh::stdlib
