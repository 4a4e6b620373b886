// std.CopyFrameProps: the properties of prop_src's frame n (its last frame
// past its end) replace those of clip's frame n; with props, only the
// listed ones, each ending up as prop_src has it (absent there: removed).
#include "std_common.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

// Node 0 is the clip that supplies the pixels and node 1 is prop_src. While all is true, the name
// list is not consulted.
struct CopyFrameProps : FilterBase {
    using FilterBase::FilterBase;
    bool all = true;
    std::vector<std::string> props;
};

const VSFrame *VS_CC copyFramePropsGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                            VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<CopyFrameProps *>(instanceData);
    // Worked out on every activation, since the frame fetched later must be the same one that was
    // requested. With a 10-frame prop_src, frame 25 reads its frame 9.
    int other = clampFrame(n, d->nodes.info(1).numFrames);
    if (reason == arInitial) {
        vsapi->requestFrameFilter(n, d->nodes[0], ctx);
        vsapi->requestFrameFilter(other, d->nodes[1], ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    return guardFrame(ctx, vsapi, "CopyFrameProps", [&]() -> const VSFrame * {
        Frame src(vsapi->getFrameFilter(n, d->nodes[0], ctx), vsapi);
        Frame from(vsapi->getFrameFilter(other, d->nodes[1], ctx), vsapi);
        // The copy gives a writable property map, so the input frame's own properties stay as they
        // are.
        VSFrame *dst = shallowCopy(src.get(), core, vsapi);
        VSMap *props = vsapi->getFramePropertiesRW(dst);
        const VSMap *source = vsapi->getFramePropertiesRO(from.get());
        if (d->all) {
            // copyMap replaces keys of the same name but leaves others in place, so without
            // clearing, the clip's own properties would survive.
            vsapi->clearMap(props);
            vsapi->copyMap(source, props);
            return dst;
        }
        // The source map is read-only, so it is copied to a scratch map and the unwanted keys are
        // deleted there.
        VSMap *picked = vsapi->createMap();
        vsapi->copyMap(source, picked);
        // Counting down matters because deleting key k shifts the later ones, which have already
        // been visited.
        for (int k = vsapi->mapNumKeys(picked) - 1; k >= 0; --k) {
            std::string key = vsapi->mapGetKey(picked, k);
            bool wanted = false;
            for (const std::string &p : d->props) wanted = wanted || p == key;
            if (!wanted) vsapi->mapDeleteKey(picked, key.c_str());
        }
        // Listed names are removed first so that one missing in prop_src ends up missing here. If
        // A and B are listed, the clip has A, B and C and prop_src has just A, the result is
        // prop_src's A and the clip's C.
        for (const std::string &p : d->props) vsapi->mapDeleteKey(props, p.c_str());
        vsapi->copyMap(picked, props);
        vsapi->freeMap(picked);
        return dst;
    });
}

} // namespace

void VS_CC copyFramePropsCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "CopyFrameProps", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<CopyFrameProps>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        d->nodes.add(args.requiredNode("prop_src"));
        d->vi = d->nodes.info(0);
        // Clamping a frame number to the last frame needs at least one frame to exist.
        if (d->nodes.info(1).numFrames < 1) throw Refusal("CopyFrameProps: prop_src has no frames");
        // Leaving props out is what selects the full replacement.
        d->all = !args.has("props");
        // Names go through propertyName during creation, so the frame function can use the list as
        // it stands.
        for (int i = 0; i < args.count("props"); ++i)
            d->props.push_back(propertyName(*args.data("props", i), "CopyFrameProps", vsapi));
        createFilter(out, "CopyFrameProps", std::move(d), copyFramePropsGetFrame, fmParallel, rpGeneral, core, vsapi);
    });
}

} // namespace fh::stdlib
