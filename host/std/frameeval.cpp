// std.FrameEval: frame n comes from the clip that eval(n) returns (with
// f, the prop_src frames n, when given); std.ModifyFrame: frame n is the
// frame that selector(n, f) returns, f being frame n of clips.  The
// functions run on the host's workers, one call at a time (unordered mode).
#include "std_common.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

// Holds the user's function for the filter's lifetime. The destructor receives no API pointer, so
// api is kept here for it; a Refusal during creation, after the function was fetched, thus
// releases it too.
struct Evaluated : FilterBase {
    using FilterBase::FilterBase;
    const char *name = "";
    VSFunction *function = nullptr;
    const VSAPI *api = nullptr;
    bool eval = true;  // FrameEval; ModifyFrame otherwise.  nodes[1 ...] give f
    ~Evaluated() override {
        if (function) api->freeFunction(function);
    }
};

// Frees the map on every way out of a scope, a thrown Refusal included. A copy would free the same
// map twice, so keep each instance where it is made.
struct MapOwner {
    const VSAPI *vsapi;
    VSMap *map;
    ~MapOwner() { vsapi->freeMap(map); }
};

// Calls the function with n and the fetched frames as f; the result map.
void call(const Evaluated &d, int n, const std::vector<Frame> &frames, VSMap *out, const VSAPI *vsapi) {
    MapOwner in{vsapi, vsapi->createMap()};
    vsapi->mapSetInt(in.map, "n", n, maReplace);
    // Appending keeps all frames under the one key, in node order; with no extra clips, f is not
    // set at all.
    for (const Frame &f : frames) vsapi->mapSetFrame(in.map, "f", f.get(), maAppend);
    vsapi->callFunction(d.function, in.map, out);
    if (const char *e = vsapi->mapGetError(out)) throw Refusal(std::string(d.name) + ": " + e);
    // Ensures that the caller can take key 0 of the result.
    if (vsapi->mapNumKeys(out) < 1) throw Refusal(std::string(d.name) + ": the function returned nothing");
}

// A frame must match the declared format and size of a constant clip.
void checkFrame(const Evaluated &d, const VSFrame *f, const VSAPI *vsapi) {
    // A clip of variable format or size declares nothing to compare with, so any frame passes.
    if (!isConstant(d.vi)) return;
    if (!sameFormat(*vsapi->getVideoFrameFormat(f), d.vi.format) || vsapi->getFrameWidth(f, 0) != d.vi.width ||
        vsapi->getFrameHeight(f, 0) != d.vi.height)
        throw Refusal(std::string(d.name) + ": the returned frame has another format or size than the clip");
}

// Works in two phases: first the frames for f are requested, then, once they are ready, the
// function is called and its result turned into a frame. nodes[0] is never requested, as it only
// supplies the declared video info.
const VSFrame *VS_CC evaluatedGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx,
                                       VSCore *, const VSAPI *vsapi) {
    auto *d = static_cast<Evaluated *>(instanceData);
    // Shared by both phases, so the frame fetched is exactly the one that was requested.
    auto sourceFrame = [&](size_t i) { return clampFrame(n, d->nodes.info(i).numFrames); };
    if (reason == arInitial) {
        for (size_t i = 1; i < d->nodes.size(); ++i)
            vsapi->requestFrameFilter(sourceFrame(i), d->nodes[i], ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    return guardFrame(ctx, vsapi, d->name, [&]() -> const VSFrame * {
        std::vector<Frame> frames;
        for (size_t i = 1; i < d->nodes.size(); ++i)
            frames.emplace_back(vsapi->getFrameFilter(sourceFrame(i), d->nodes[i], ctx), vsapi);
        MapOwner out{vsapi, vsapi->createMap()};
        call(*d, n, frames, out.map, vsapi);
        // Only the first key of the result counts, whatever its name.
        const char *key = vsapi->mapGetKey(out.map, 0);
        int err = 0;
        if (vsapi->mapGetType(out.map, key) == ptVideoFrame) {
            if (d->eval) throw Refusal(std::string(d->name) + ": the function must return a clip");
            // The owner releases the frame if checkFrame throws; release() then hands it to the
            // host.
            Frame f(vsapi->mapGetFrame(out.map, key, 0, &err), vsapi);
            checkFrame(*d, f.get(), vsapi);
            return f.release();
        }
        if (vsapi->mapGetType(out.map, key) != ptVideoNode || !d->eval)
            throw Refusal(std::string(d->name) + (d->eval ? ": the function must return a clip"
                                                          : ": the function must return a frame"));
        // The clip is taken from the result anew for each n, so the function may return a
        // different one every time.
        Nodes result(vsapi);
        result.add(vsapi->mapGetNode(out.map, key, 0, &err));
        // The returned clip may have fewer frames than n, so the number is fitted to its own
        // length, not to the declared one.
        int count = result.info(0).numFrames;
        char message[1024] = {0};
        // The host lets a worker wait for another node's frame.
        Frame f(vsapi->getFrame(clampFrame(n, count), result[0], message, sizeof message), vsapi);
        if (!f.get()) throw Refusal(std::string(d->name) + ": " + message);
        checkFrame(*d, f.get(), vsapi);
        return f.release();
    });
}

void evaluatedCreate(const VSMap *in, VSMap *out, VSCore *core, const VSAPI *vsapi, const char *name, bool eval) {
    guardCreate(out, vsapi, name, [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<Evaluated>(vsapi);
        d->name = name;
        d->api = vsapi;
        d->nodes.add(args.requiredNode("clip"));
        d->vi = d->nodes.info(0);
        int err = 0;
        // The function is stored in d at once, so a refusal further down still frees it.
        d->function = vsapi->mapGetFunction(in, eval ? "eval" : "selector", 0, &err);
        if (err || !d->function) throw Refusal(std::string(name) + (eval ? ": eval is required" : ": selector is required"));
        d->eval = eval;
        // Appended after clip, which puts the function's inputs at index 1 and up, as
        // evaluatedGetFrame expects. prop_src may be empty, but clips may not.
        readNodes(args, eval ? "prop_src" : "clips", d->nodes);
        if (!eval && d->nodes.size() < 2) throw Refusal("ModifyFrame: clips must hold at least one clip");
        // A clip without frames has no frame to offer for any n, so it is refused here rather than
        // at the first request.
        for (size_t i = 1; i < d->nodes.size(); ++i)
            if (d->nodes.info(i).numFrames < 1) throw Refusal(std::string(name) + ": a clip without frames was given");
        // rpGeneral because the frame requested from an input can differ from n when that input is
        // shorter.
        createFilter(out, name, std::move(d), evaluatedGetFrame, fmUnordered, rpGeneral, core, vsapi);
    });
}

} // namespace

void VS_CC frameEvalCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    evaluatedCreate(in, out, core, vsapi, "FrameEval", true);
}

void VS_CC modifyFrameCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    evaluatedCreate(in, out, core, vsapi, "ModifyFrame", false);
}

} // namespace fh::stdlib
