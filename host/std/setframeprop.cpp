// std.SetFrameProp: sets (or deletes) one property on every frame.
#include "std_common.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

// What to write, fixed at creation. Kind says which of the three vectors applies; the others stay
// empty, and for Delete all of them do.
struct SetFrameProp : FilterBase {
    using FilterBase::FilterBase;
    std::string prop;
    std::vector<int64_t> ints;
    std::vector<double> floats;
    std::vector<std::string> data;
    enum class Kind { Delete, Int, Float, Data } kind = Kind::Delete;
};

const VSFrame *VS_CC setFramePropGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                          VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<SetFrameProp *>(instanceData);
    if (reason == arInitial) {
        vsapi->requestFrameFilter(n, d->nodes[0], ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    // The values were read and checked at creation, so each frame costs a copy of the frame and
    // one change to its property map.
    return guardFrame(ctx, vsapi, "SetFrameProp", [&]() -> const VSFrame * {
        Frame src(vsapi->getFrameFilter(n, d->nodes[0], ctx), vsapi);
        VSFrame *dst = shallowCopy(src.get(), core, vsapi);
        VSMap *props = vsapi->getFramePropertiesRW(dst);
        const char *key = d->prop.c_str();
        switch (d->kind) {
        case SetFrameProp::Kind::Delete: vsapi->mapDeleteKey(props, key); break;
        // The array call replaces whatever the key held, so no delete is needed first, unlike in
        // the Data case.
        case SetFrameProp::Kind::Int: vsapi->mapSetIntArray(props, key, d->ints.data(), int(d->ints.size())); break;
        case SetFrameProp::Kind::Float:
            vsapi->mapSetFloatArray(props, key, d->floats.data(), int(d->floats.size()));
            break;
        case SetFrameProp::Kind::Data:
            // Strings have no array call and are appended one by one. Without this delete they
            // would land behind the values the frame already had.
            vsapi->mapDeleteKey(props, key);
            for (const std::string &s : d->data)
                vsapi->mapSetData(props, key, s.data(), int(s.size()), dtUnknown, maAppend);
            break;
        }
        return dst;
    });
}

} // namespace

void VS_CC setFramePropCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "SetFrameProp", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<SetFrameProp>(vsapi);
        d->nodes.add(args.requiredNode("clip"));
        d->vi = d->nodes.info(0);
        // A missing prop becomes an empty string, so one test refuses both cases.
        d->prop = args.data("prop").value_or("");
        if (d->prop.empty()) throw Refusal("SetFrameProp: prop must not be empty");
        // Called for its check alone; the name it returns is not needed, as d->prop already holds
        // it.
        propertyName(d->prop, "SetFrameProp", vsapi);
        bool erase = args.boolean("delete", false);
        // delete counts by its value, the others by their presence. So delete=0 together with
        // intval counts as 1 and is accepted, while delete=0 alone counts as 0 and is refused.
        int given = int(erase) + int(args.has("intval")) + int(args.has("floatval")) + int(args.has("data"));
        if (given > 1) throw Refusal("SetFrameProp: only one of delete, intval, floatval and data can be passed");
        if (given == 0) throw Refusal("SetFrameProp: one of delete, intval, floatval and data must be passed");
        if (erase) {
            d->kind = SetFrameProp::Kind::Delete;
        } else if (args.has("intval")) {
            d->kind = SetFrameProp::Kind::Int;
            for (int i = 0; i < args.count("intval"); ++i) d->ints.push_back(*args.int64("intval", i));
        } else if (args.has("floatval")) {
            d->kind = SetFrameProp::Kind::Float;
            for (int i = 0; i < args.count("floatval"); ++i) d->floats.push_back(*args.float64("floatval", i));
        } else {
            // Exactly one of the four was given, so data is what remains here.
            d->kind = SetFrameProp::Kind::Data;
            for (int i = 0; i < args.count("data"); ++i) d->data.push_back(*args.data("data", i));
        }
        createFilter(out, "SetFrameProp", std::move(d), setFramePropGetFrame, fmParallel, rpStrictSpatial, core,
                     vsapi);
    });
}

} // namespace fh::stdlib
