// A plugin of API 4 for the host's tests: a source, a pass-through in any
// filter mode that checks its mode's rules, a filter that fails on one
// frame, one that fetches a frame while it is being created, several
// clips from one call, and a function that echoes its arguments through
// every kind of map element.
#include "vsapi4.h"

#include "probe.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Free callback of the instances that hold one clip.
template <typename T>
void VS_CC free_with_clip(void *inst, VSCore *, const VSAPI *vsapi) {
    // The instance holds one node reference, taken with mapGetNode or addNodeRef by its create
    // function. It is released before the delete because d->clip can't be read afterwards.
    auto *d = static_cast<T *>(inst);
    vsapi->freeNode(d->clip);
    delete d;
}

struct SourceData {
    VSVideoInfo vi;
};

// Every sample of frame n is (n + plane) & 255 (8-bit) or that value as a float.
const VSFrame *VS_CC source_get(int n, int reason, void *inst, void **, VSFrameContext *, VSCore *core, const VSAPI *vsapi) {
    // A source asks for no input frames, so the whole frame is made in the initial call.
    if (reason != arInitial) return nullptr;
    auto *d = static_cast<SourceData *>(inst);
    VSFrame *f = vsapi->newVideoFrame(&d->vi.format, d->vi.width, d->vi.height, nullptr, core);
    for (int p = 0; p < d->vi.format.numPlanes; p++) {
        uint8_t *w = vsapi->getWritePtr(f, p);
        ptrdiff_t stride = vsapi->getStride(f, p);
        int width = vsapi->getFrameWidth(f, p), height = vsapi->getFrameHeight(f, p);
        for (int y = 0; y < height; y++) {
            if (d->vi.format.sampleType == stFloat) {
                // The stride counts bytes, so the row offset is added to the byte pointer before
                // the cast to float.
                auto *row = reinterpret_cast<float *>(w + y * stride);
                for (int x = 0; x < width; x++) row[x] = float(n + p);
            } else {
                // memset writes bytes, not samples: for n = 3, p = 1 each byte is 4, and a 16-bit
                // sample reads as 0x0404 = 1028. Bytes also wrap where floats don't: frame 300 of
                // plane 0 gives byte 44 but float 300.0.
                std::memset(w + y * stride, (n + p) & 255, size_t(width * d->vi.format.bytesPerSample));
            }
        }
    }
    // Grab reads this property back to learn which frame it was handed.
    vsapi->mapSetInt(vsapi->getFramePropertiesRW(f), "n", n, maReplace);
    return f;
}

void VS_CC free_delete_source(void *inst, VSCore *, const VSAPI *) { delete static_cast<SourceData *>(inst); }

// Reads an optional integer argument. Passing &err turns an absent key into a reported error,
// which selects def; without it the API treats a failed read as fatal.
int64_t int_arg(const VSMap *in, const char *key, int64_t def, const VSAPI *vsapi) {
    int err = 0;
    int64_t v = vsapi->mapGetInt(in, key, 0, &err);
    return err ? def : v;
}

void VS_CC source_create(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    auto *d = new SourceData{};
    int64_t id = int_arg(in, "format", pfGray8, vsapi);
    // The format is checked before the filter exists, so on failure d still belongs to this
    // function and must be deleted here. After createVideoFilter it is freed through
    // free_delete_source.
    if (!vsapi->getVideoFormatByID(&d->vi.format, uint32_t(id), core)) {
        delete d;
        vsapi->mapSetError(out, "Source: unknown format");
        return;
    }
    d->vi.width = int(int_arg(in, "width", 64, vsapi));
    d->vi.height = int(int_arg(in, "height", 64, vsapi));
    d->vi.numFrames = int(int_arg(in, "frames", 10, vsapi));
    d->vi.fpsNum = 25;
    d->vi.fpsDen = 1;
    int mode = int(int_arg(in, "mode", fmParallel, vsapi));
    vsapi->createVideoFilter(out, "Source", &d->vi, source_get, free_delete_source, mode, nullptr, 0, d, core);
}

// ---- a pass-through in a chosen mode ---------------------------------------------

struct ModesData {
    VSNode *clip;
    int mode;
    // Shared by all calls on this instance, which may run on several threads at once; its counters
    // are atomic for that reason.
    fhtest::CallProbe probe;
};

// Every call passes through enter and leave exactly once, so errors are collected in a string
// instead of returning early. An early return between the two would leave the counters raised and
// make later calls look concurrent.
const VSFrame *VS_CC modes_get(int n, int reason, void *inst, void **frameData, VSFrameContext *ctx, VSCore *,
                               const VSAPI *vsapi) {
    auto *d = static_cast<ModesData *>(inst);
    bool production = reason == arAllFramesReady;
    d->probe.enter(production);
    const VSFrame *result = nullptr;
    std::string error;
    if (d->mode == fmFrameState) {
        // Frame state: nothing of another frame between a frame's initial call and its end.
        int expected = reason == arInitial ? -1 : n;
        // Example: the initial call for frame 4 expects -1 and stores 4, then its production call
        // expects 4 and stores -1. If frame 5's initial call came in between, it would see 4 and
        // report the interleaving.
        int seen = d->probe.serial_frame.load();
        if (seen != expected) error = "frame " + std::to_string(n) + " interleaved with frame " + std::to_string(seen);
        d->probe.serial_frame.store(reason == arInitial ? n : -1);
    }
    if (reason == arInitial) {
        *frameData = reinterpret_cast<void *>(intptr_t(1));
        vsapi->requestFrameFilter(n, d->clip, ctx);
    } else if (production) {
        if (*frameData != reinterpret_cast<void *>(intptr_t(1))) error = "frame data lost between calls";
        const VSFrame *src = vsapi->getFrameFilter(n, d->clip, ctx);
        if (!src) error = "requested frame missing";
        // The probe's maxima never fall, so an overlap seen once also fails each later production
        // call of this instance, not just the calls that overlapped.
        if (error.empty()) error = fhtest::mode_violation(d->mode, d->probe);
        if (error.empty()) {
            // The source frame is read-only and may be shared, so the property goes on a copy.
            VSFrame *f = vsapi->copyFrame(src, nullptr);
            vsapi->mapSetInt(vsapi->getFramePropertiesRW(f), "max_calls", d->probe.max_calls.load(), maReplace);
            result = f;
        }
        // Released on the error path as well as on success, since getFrameFilter gave this call
        // its own reference.
        if (src) vsapi->freeFrame(src);
    }
    d->probe.leave(production);
    if (!error.empty()) vsapi->setFilterError(("Modes: " + error).c_str(), ctx);
    return error.empty() ? result : (result ? (vsapi->freeFrame(result), nullptr) : nullptr);
}

void VS_CC modes_create(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    auto *d = new ModesData{};
    // No error variable is needed: the registered signature makes clip a required argument.
    d->clip = vsapi->mapGetNode(in, "clip", 0, nullptr);
    d->mode = int(int_arg(in, "mode", fmParallel, vsapi));
    // rpStrictSpatial promises that output frame n requests only frame n of the clip. modes_get
    // keeps that promise, and a change to its requests must change this too.
    VSFilterDependency dep{d->clip, rpStrictSpatial};
    vsapi->createVideoFilter(out, "Modes", vsapi->getVideoInfo(d->clip), modes_get, free_with_clip<ModesData>, d->mode, &dep, 1, d, core);
}

// ---- failure on one frame ----------------------------------------------------------

struct FailData {
    VSNode *clip;
    int at;
    std::string message;
};

// The chosen frame fails in its initial call without requesting anything, so it never reaches the
// ready stage. For other frames the reference from getFrameFilter is returned as it is, and
// ownership goes to the caller.
const VSFrame *VS_CC fail_get(int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *, const VSAPI *vsapi) {
    auto *d = static_cast<FailData *>(inst);
    if (reason == arInitial) {
        if (n == d->at) vsapi->setFilterError(d->message.c_str(), ctx);
        else vsapi->requestFrameFilter(n, d->clip, ctx);
        return nullptr;
    }
    if (reason == arAllFramesReady) return vsapi->getFrameFilter(n, d->clip, ctx);
    return nullptr;
}

void VS_CC fail_create(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    auto *d = new FailData{};
    d->clip = vsapi->mapGetNode(in, "clip", 0, nullptr);
    d->at = int(int_arg(in, "at", 0, vsapi));
    int err = 0;
    const char *m = vsapi->mapGetData(in, "message", 0, &err);
    // m points into the argument map's storage and is used only if the read succeeded. The string
    // keeps its own copy for frame calls that come long after this function returns.
    d->message = err ? "Fail: failed" : m;
    vsapi->createVideoFilter(out, "Fail", vsapi->getVideoInfo(d->clip), fail_get, free_with_clip<FailData>, fmParallel, nullptr, 0, d, core);
}

// ---- a frame fetched while the filter is created ---------------------------------------

struct GrabData {
    VSNode *clip;
    // The "n" property of the frame fetched at creation, written to every output frame.
    int64_t grabbed;
};

const VSFrame *VS_CC grab_get(int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *, const VSAPI *vsapi) {
    auto *d = static_cast<GrabData *>(inst);
    if (reason == arInitial) {
        vsapi->requestFrameFilter(n, d->clip, ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    const VSFrame *src = vsapi->getFrameFilter(n, d->clip, ctx);
    VSFrame *f = vsapi->copyFrame(src, nullptr);
    vsapi->freeFrame(src);
    // Appending keeps what an earlier Grab left on the copied frame: two of them in a chain give
    // "grabbed" two elements.
    vsapi->mapSetInt(vsapi->getFramePropertiesRW(f), "grabbed", d->grabbed, maAppend);
    return f;
}

void VS_CC grab_create(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    VSNode *clip = vsapi->mapGetNode(in, "clip", 0, nullptr);
    int n = int(int_arg(in, "n", 0, vsapi));
    char msg[512];
    // A blocking request, allowed here because this is a create function; a filter's frame
    // callback must use requestFrameFilter instead. msg is read only when no frame comes back.
    const VSFrame *f = vsapi->getFrame(n, clip, msg, sizeof msg);
    if (!f) {
        vsapi->freeNode(clip);
        vsapi->mapSetError(out, (std::string("Grab: ") + msg).c_str());
        return;
    }
    int err = 0;
    // d takes over the clip reference, so from here free_with_clip releases it. The property is
    // copied out as an integer, which lets the frame go right after.
    auto *d = new GrabData{clip, vsapi->mapGetInt(vsapi->getFramePropertiesRO(f), "n", 0, &err)};
    vsapi->freeFrame(f);
    vsapi->createVideoFilter(out, "Grab", vsapi->getVideoInfo(clip), grab_get, free_with_clip<GrabData>, fmParallel, nullptr, 0, d, core);
}

// ---- several clips from one call: output k adds k to every sample of plane 0 ------------

struct OffsetData {
    VSNode *clip;
    int offset;
};

const VSFrame *VS_CC offset_get(int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<OffsetData *>(inst);
    if (reason == arInitial) {
        vsapi->requestFrameFilter(n, d->clip, ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    const VSFrame *src = vsapi->getFrameFilter(n, d->clip, ctx);
    // A null entry asks for a fresh plane 0, which the loop below fills completely. Planes 1 and 2
    // come from src unchanged, and src is also given as the source of the properties.
    const VSFrame *planes[3] = {nullptr, src, src};
    const int which[3] = {0, 1, 2};
    VSFrame *f = vsapi->newVideoFrame2(vsapi->getVideoFrameFormat(src), vsapi->getFrameWidth(src, 0),
                                       vsapi->getFrameHeight(src, 0), planes, which, src, core);
    for (int y = 0; y < vsapi->getFrameHeight(src, 0); y++) {
        const uint8_t *r = vsapi->getReadPtr(src, 0) + y * vsapi->getStride(src, 0);
        uint8_t *w = vsapi->getWritePtr(f, 0) + y * vsapi->getStride(f, 0);
        // The cast wraps the sum: a sample of 250 with offset 10 gives 260, stored as 4.
        for (int x = 0; x < vsapi->getFrameWidth(src, 0); x++) w[x] = uint8_t(r[x] + d->offset);
    }
    vsapi->freeFrame(src);
    vsapi->mapSetInt(vsapi->getFramePropertiesRW(f), "output", d->offset, maReplace);
    return f;
}

void VS_CC split_create(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    VSNode *clip = vsapi->mapGetNode(in, "clip", 0, nullptr);
    const VSVideoInfo *vi = vsapi->getVideoInfo(clip);
    // offset_get adds to single bytes, so wider samples are refused before any output is made.
    if (vi->format.bytesPerSample != 1) {
        vsapi->freeNode(clip);
        vsapi->mapSetError(out, "Split: 8-bit clips only");
        return;
    }
    int count = int(int_arg(in, "count", 2, vsapi));
    for (int k = 0; k < count; k++) {
        // Each instance frees one reference in its free callback, so each needs one of its own.
        // With count = 3 the outputs add 0, 1 and 2.
        auto *d = new OffsetData{vsapi->addNodeRef(clip), k};
        VSNode *node = vsapi->createVideoFilter2("Split", vi, offset_get, free_with_clip<OffsetData>, fmParallel, nullptr, 0, d, core);
        // The map takes over the new node, so it must not be freed here. Appending puts all
        // outputs under one key in order of k.
        vsapi->mapConsumeNode(out, "clip", node, maAppend);
    }
    // Drops this function's own reference, last because the loop still uses the clip and its video
    // info.
    vsapi->freeNode(clip);
}

// ---- every kind of map element, copied from the arguments to the result ---------------

void VS_CC echo_create(const VSMap *in, VSMap *out, void *, VSCore *, const VSAPI *vsapi) {
    std::string types;
    for (int k = 0; k < vsapi->mapNumKeys(in); k++) {
        const char *key = vsapi->mapGetKey(in, k);
        int n = vsapi->mapNumElements(in, key);
        int type = vsapi->mapGetType(in, key);
        // Builds a record such as "i=1;" for an integer argument i, so a test can check the types
        // that arrived and not just the values.
        types += std::string(key) + "=" + std::to_string(type) + ";";
        // An empty array has no elements for the loop to copy; without this its key and type would
        // vanish from the result.
        if (n == 0) vsapi->mapSetEmpty(out, key, type);
        for (int i = 0; i < n; i++) {
            int err = 0;
            switch (type) {
            case ptInt: vsapi->mapSetInt(out, key, vsapi->mapGetInt(in, key, i, &err), maAppend); break;
            case ptFloat: vsapi->mapSetFloat(out, key, vsapi->mapGetFloat(in, key, i, &err), maAppend); break;
            case ptData:
                // Passing the stored size keeps data with embedded zero bytes whole, and the hint
                // keeps text and binary data apart.
                vsapi->mapSetData(out, key, vsapi->mapGetData(in, key, i, &err), vsapi->mapGetDataSize(in, key, i, &err),
                                  vsapi->mapGetDataTypeHint(in, key, i, &err), maAppend);
                break;
            // mapGetNode returns a new reference and mapConsumeNode takes it over, so the two
            // balance without a freeNode. Frames below work the same way.
            case ptVideoNode: vsapi->mapConsumeNode(out, key, vsapi->mapGetNode(in, key, i, &err), maAppend); break;
            case ptVideoFrame: vsapi->mapConsumeFrame(out, key, vsapi->mapGetFrame(in, key, i, &err), maAppend); break;
            case ptFunction: {
                // Each function is called with its own index as x, and its returned x is appended
                // to "called". A function that returns no x sets err, which is reported only after
                // both maps are freed and fn is handed over.
                VSFunction *fn = vsapi->mapGetFunction(in, key, i, &err);
                VSMap *args = vsapi->createMap();
                VSMap *res = vsapi->createMap();
                vsapi->mapSetInt(args, "x", i, maReplace);
                vsapi->callFunction(fn, args, res);
                vsapi->mapSetInt(out, "called", vsapi->mapGetInt(res, "x", 0, &err), maAppend);
                vsapi->freeMap(args);
                vsapi->freeMap(res);
                vsapi->mapConsumeFunction(out, key, fn, maAppend);
                break;
            }
            default: break;
            }
            // The error replaces whatever was copied so far, so there is no point in going on to
            // the remaining elements.
            if (err) {
                vsapi->mapSetError(out, ("Echo: reading " + std::string(key) + " failed").c_str());
                return;
            }
        }
    }
    vsapi->mapSetData(out, "types", types.c_str(), -1, dtUtf8, maReplace);
}

} // namespace

VS_EXTERNAL_API(void) VapourSynthPluginInit2(VSPlugin *plugin, const VSPLUGINAPI *vspapi) {
    // Modifiable, so that tests can register functions of their own into it.
    vspapi->configPlugin("org.framehost.test4", "fht4", "framehost API-4 test plugin", 1, VAPOURSYNTH_API_VERSION, pcModifiable,
                         plugin);
    vspapi->registerFunction("Source", "width:int:opt;height:int:opt;frames:int:opt;format:int:opt;mode:int:opt;",
                             "clip:vnode;", source_create, nullptr, plugin);
    vspapi->registerFunction("Modes", "clip:vnode;mode:int;", "clip:vnode;", modes_create, nullptr, plugin);
    vspapi->registerFunction("Fail", "clip:vnode;at:int;message:data:opt;", "clip:vnode;", fail_create, nullptr, plugin);
    vspapi->registerFunction("Grab", "clip:vnode;n:int;", "clip:vnode;", grab_create, nullptr, plugin);
    // The return type is an array because split_create appends one node per output.
    vspapi->registerFunction("Split", "clip:vnode;count:int:opt;", "clip:vnode[];", split_create, nullptr, plugin);
    // The "empty" flag lets i arrive with no elements, which exercises the mapSetEmpty path. The
    // return type is "any" because the result's keys follow the arguments given.
    vspapi->registerFunction("Echo",
                             "i:int[]:empty:opt;f:float[]:opt;s:data[]:opt;c:vnode[]:opt;v:vframe[]:opt;fn:func[]:opt;one:int:opt;",
                             "any", echo_create, nullptr, plugin);
}
