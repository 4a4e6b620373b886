// A plugin of API 3 for the host's tests.  Its entry point takes the table
// from getVapourSynthAPI, as real API-3 plugins do, so loading it checks
// that the host library's symbols are visible to plugins.  It has one
// filter with several outputs, a pass-through in any API-3 mode, a filter
// that follows frame-ready activations, functions made with createFunc and
// a function that echoes its arguments through the API-3 map calls.
#include "vsapi3.h"

#include "probe.hpp"

#include <atomic>
#include <string>
#include <vector>

namespace {

// Set once in VapourSynthPluginInit, before any function is registered. int_arg depends on it, as
// it gets no table from its callers.
const VSAPI *g_api = nullptr;
// Lives as long as the library is loaded and is shared by the cores that use it, so a single
// reading means little. Callers compare two readings.
std::atomic<int> g_freed_function_data{0};

// Falls back to def whenever the read reports an error, which covers an absent key and also a
// value of another type.
int64_t int_arg(const VSMap *in, const char *key, int64_t def) {
    int err = 0;
    int64_t v = g_api->propGetInt(in, key, 0, &err);
    return err ? def : v;
}

// ---- one filter, several outputs: output k adds k to plane 0 ----------------------

struct SplitData {
    // A reference owned by the filter instance and given back in free_with_clip. vi points at
    // information that belongs to this node, so it must not be used after the node is freed.
    VSNodeRef *clip;
    const VSVideoInfo *vi;
    int count;
};

// Declares count outputs, each with the format and length of the input. That number fixes the
// range of getOutputIndex in split_get: with count 3 it yields 0, 1 or 2.
void VS_CC split_init(VSMap *, VSMap *, void **inst, VSNode *node, VSCore *, const VSAPI *vsapi) {
    auto *d = static_cast<SplitData *>(*inst);
    std::vector<VSVideoInfo> vis(size_t(d->count), *d->vi);
    vsapi->setVideoInfo(vis.data(), d->count, node);
}

// Called at least twice per frame: first to request the input, then to produce the output once the
// input is there. The outputs share this one function and differ only by the index read from the
// context.
const VSFrameRef *VS_CC split_get(int n, int reason, void **inst, void **, VSFrameContext *ctx, VSCore *core,
                                  const VSAPI *vsapi) {
    auto *d = static_cast<SplitData *>(*inst);
    if (reason == arInitial) {
        vsapi->requestFrameFilter(n, d->clip, ctx);
        return nullptr;
    }
    // Other activations, such as a single frame becoming ready, need no work here. Returning
    // nullptr without setting an error means that no frame is delivered yet.
    if (reason != arAllFramesReady) return nullptr;
    int k = vsapi->getOutputIndex(ctx);
    const VSFrameRef *src = vsapi->getFrameFilter(n, d->clip, ctx);
    // Source frames are shared and must not be written to, so the change is made on a copy.
    VSFrameRef *f = vsapi->copyFrame(src, core);
    for (int y = 0; y < vsapi->getFrameHeight(f, 0); y++) {
        // Rows are stride bytes apart, which can be more than the width because of padding, so
        // each row's start is computed from the stride.
        uint8_t *w = vsapi->getWritePtr(f, 0) + y * vsapi->getStride(f, 0);
        // The cast wraps at 256: a sample of 255 in output 2 becomes 1.
        for (int x = 0; x < vsapi->getFrameWidth(f, 0); x++) w[x] = uint8_t(w[x] + k);
    }
    // The source reference ends here, while the reference to f passes to the host with the return.
    vsapi->freeFrame(src);
    vsapi->propSetInt(vsapi->getFramePropsRW(f), "output", k, paReplace);
    return f;
}

// Works for instance types whose only owned node is a member called clip. A type holding further
// references needs a free function of its own, as SumData has.
template <typename T>
void VS_CC free_with_clip(void *inst, VSCore *, const VSAPI *vsapi) {
    auto *d = static_cast<T *>(inst);
    vsapi->freeNode(d->clip);
    delete d;
}

void VS_CC split_create(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    auto *d = new SplitData{};
    d->clip = vsapi->propGetNode(in, "clip", 0, nullptr);
    d->vi = vsapi->getVideoInfo(d->clip);
    d->count = int(int_arg(in, "count", 2));
    // A clip of varying format has a null format pointer, so that is tested before the sample size
    // is read. One byte per sample is required because split_get writes the plane as uint8_t.
    if (!d->vi->format || d->vi->format->bytesPerSample != 1) {
        vsapi->setError(out, "Split: 8-bit clips of one format only");
        // createFilter hasn't been called yet, so nothing else will free the instance, and this
        // path has to release the node and the struct itself.
        vsapi->freeNode(d->clip);
        delete d;
        return;
    }
    // From here the host owns d and gives it back through free_with_clip. In fmParallel several
    // frames can be in split_get at once, which works because it only reads d.
    vsapi->createFilter(in, out, "Split", split_init, split_get, free_with_clip<SplitData>, fmParallel, 0, d, core);
}

// ---- a pass-through in a chosen mode -------------------------------------------------

struct ModesData {
    VSNodeRef *clip;
    const VSVideoInfo *vi;
    // Kept in API-3 numbering, since createFilter expects it that way. modes_get converts it for
    // its own checks.
    int mode;
    fhtest::CallProbe probe;
};

// Shared by the filters with a single output. It needs nothing from the instance but a vi member,
// which must be set before createFilter runs this.
template <typename T>
void VS_CC vi_init(VSMap *, VSMap *, void **inst, VSNode *node, VSCore *, const VSAPI *vsapi) {
    vsapi->setVideoInfo(static_cast<T *>(*inst)->vi, 1, node);
}

// Passes the input through and checks meanwhile that the host keeps to the promises of the chosen
// mode. Problems are collected in error rather than returned at once, so that each probe.enter is
// matched by its probe.leave.
const VSFrameRef *VS_CC modes_get(int n, int reason, void **inst, void **, VSFrameContext *ctx, VSCore *core,
                                  const VSAPI *vsapi) {
    auto *d = static_cast<ModesData *>(*inst);
    bool production = reason == arAllFramesReady;
    // Turns API-3 mode numbers into a count from zero: fmParallel, 100, becomes 0 and fmSerial,
    // 400, becomes 3.
    int mode4 = d->mode / 100 - 1;
    d->probe.enter(production);
    const VSFrameRef *result = nullptr;
    std::string error;
    // In serial mode one frame must finish before the next begins. serial_frame holds the frame in
    // progress, or -1 for none, so an initial call expects -1 and later calls expect n. If frame 5
    // has started and the initial call for frame 6 arrives, it finds 5 and reports the
    // interleaving.
    if (mode4 == 3) {
        int expected = reason == arInitial ? -1 : n;
        int seen = d->probe.serial_frame.load();
        if (seen != expected) error = "frame " + std::to_string(n) + " interleaved with frame " + std::to_string(seen);
        // The frame ends with its production call or with an error.
        d->probe.serial_frame.store(reason == arInitial || reason == arFrameReady ? n : -1);
    }
    if (reason == arInitial) {
        vsapi->requestFrameFilter(n, d->clip, ctx);
    } else if (production) {
        const VSFrameRef *src = vsapi->getFrameFilter(n, d->clip, ctx);
        if (!src) error = "requested frame missing";
        if (error.empty()) error = fhtest::mode_violation(mode4, d->probe);
        if (error.empty()) {
            VSFrameRef *f = vsapi->copyFrame(src, core);
            // Carries the probe's figure out to the test as a frame property, on a copy, since
            // properties of the source frame can't be changed.
            vsapi->propSetInt(vsapi->getFramePropsRW(f), "max_calls", d->probe.max_calls.load(), paReplace);
            result = f;
        }
        vsapi->freeFrame(src);
    }
    // Comes before the error check, so that failed calls are counted out as well.
    d->probe.leave(production);
    if (!error.empty()) {
        vsapi->setFilterError(("Modes: " + error).c_str(), ctx);
        if (result) vsapi->freeFrame(result);
        return nullptr;
    }
    return result;
}

void VS_CC modes_create(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    auto *d = new ModesData{};
    d->clip = vsapi->propGetNode(in, "clip", 0, nullptr);
    d->vi = vsapi->getVideoInfo(d->clip);
    d->mode = int(int_arg(in, "mode", fmParallel));
    // The mode goes to the host unchanged, so the host schedules the filter by the same value that
    // modes_get checks against.
    vsapi->createFilter(in, out, "Modes", vi_init<ModesData>, modes_get, free_with_clip<ModesData>, d->mode, 0, d, core);
}

// ---- frame-ready activations: the frame of the first clip, with a count ------------------

struct SumData {
    // Just another name for clips[0], with no reference of its own. Freeing it in addition to the
    // vector would release that node twice.
    VSNodeRef *clip; // the first of clips
    const VSVideoInfo *vi;
    std::vector<VSNodeRef *> clips;
};

// Counts frame-ready calls in the per-frame slot that frameData points to. The number is stored in
// the pointer itself, starting from null as 0, so there is no allocation to free when a frame ends
// or fails. With three clips the slot goes 0, 1, 2 and the final call reads 2.
const VSFrameRef *VS_CC sum_get(int n, int reason, void **inst, void **frameData, VSFrameContext *ctx, VSCore *core,
                                const VSAPI *vsapi) {
    auto *d = static_cast<SumData *>(*inst);
    auto ready = reinterpret_cast<intptr_t>(*frameData);
    if (reason == arInitial) {
        for (VSNodeRef *c : d->clips) vsapi->requestFrameFilter(n, c, ctx);
        return nullptr;
    }
    if (reason != arFrameReady && reason != arAllFramesReady) return nullptr;
    VSNodeRef *done = nullptr;
    int done_n = -1;
    // Asks which requested frame caused this activation. Since every clip is asked for frame n, a
    // right answer has that number and one of the nodes in clips.
    vsapi->queryCompletedFrame(&done, &done_n, ctx);
    bool known = done_n == n;
    bool found = false;
    for (VSNodeRef *c : d->clips) found = found || c == done;
    if (!known || !found) {
        vsapi->setFilterError("Sum: queryCompletedFrame named a frame that was not requested", ctx);
        return nullptr;
    }
    // The final call isn't counted, so the property ends up one below the number of clips.
    if (reason == arFrameReady) {
        *frameData = reinterpret_cast<void *>(ready + 1);
        return nullptr;
    }
    const VSFrameRef *src = vsapi->getFrameFilter(n, d->clip, ctx);
    VSFrameRef *f = vsapi->copyFrame(src, core);
    vsapi->freeFrame(src);
    vsapi->propSetInt(vsapi->getFramePropsRW(f), "frame_ready", ready, paReplace);
    return f;
}

// Releases every node in clips, which includes the one also known as clip.
void VS_CC sum_free(void *inst, VSCore *, const VSAPI *vsapi) {
    auto *d = static_cast<SumData *>(inst);
    for (VSNodeRef *c : d->clips) vsapi->freeNode(c);
    delete d;
}

void VS_CC sum_create(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    auto *d = new SumData{};
    for (int i = 0; i < vsapi->propNumElements(in, "clips"); i++) d->clips.push_back(vsapi->propGetNode(in, "clips", i, nullptr));
    // Needs at least one clip. The signature gives clips neither opt nor empty, so the host
    // refuses a call without one before this runs.
    d->clip = d->clips[0];
    d->vi = vsapi->getVideoInfo(d->clip);
    vsapi->createFilter(in, out, "Sum", vi_init<SumData>, sum_get, sum_free, fmParallel, 0, d, core);
}

// ---- functions made by the plugin: "x" + step --------------------------------------------

void VS_CC add_step(const VSMap *in, VSMap *out, void *user, VSCore *, const VSAPI *vsapi) {
    // Passing err keeps a missing x from being fatal. The read then gives 0 and the result is the
    // step alone.
    int err = 0;
    vsapi->propSetInt(out, "x", vsapi->propGetInt(in, "x", 0, &err) + *static_cast<int64_t *>(user), paReplace);
}

// Runs when the last reference to a function made by MakeFunc goes. Counting after the delete
// means that a raised counter stands for data already freed.
void VS_CC free_step(void *user) {
    delete static_cast<int64_t *>(user);
    g_freed_function_data++;
}

void VS_CC make_func_create(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    // The step lives on the heap because the function can outlive this call. It belongs to the
    // function from here on and free_step deletes it.
    VSFuncRef *fn = vsapi->createFunc(add_step, new int64_t(int_arg(in, "step", 1)), free_step, core, vsapi);
    vsapi->propSetFunc(out, "fn", fn, paReplace);
    // The map has taken a reference of its own, so dropping this one leaves the map as the sole
    // holder. If it stayed, the data would never be freed.
    vsapi->freeFunc(fn);
}

void VS_CC freed_count_create(const VSMap *, VSMap *out, void *, VSCore *, const VSAPI *vsapi) {
    vsapi->propSetInt(out, "freed", g_freed_function_data.load(), paReplace);
}

// ---- every kind of element through the API-3 map calls --------------------------------------

void VS_CC echo_create(const VSMap *in, VSMap *out, void *, VSCore *, const VSAPI *vsapi) {
    // Collects key=type; for each key in map order, with the type as its API-3 letter, so an int i
    // and a data s give "i=i;s=s;".
    std::string types;
    for (int k = 0; k < vsapi->propNumKeys(in); k++) {
        const char *key = vsapi->propGetKey(in, k);
        char type = vsapi->propGetType(in, key);
        int n = vsapi->propNumElements(in, key);
        types += std::string(key) + "=" + type + ";";
        int err = 0;
        // Ints and floats are copied as whole arrays, which also covers a key with no elements.
        // The other kinds have no array calls and go one by one.
        switch (type) {
        case ptInt: {
            const int64_t *a = vsapi->propGetIntArray(in, key, &err);
            vsapi->propSetIntArray(out, key, a, n);
            break;
        }
        case ptFloat: {
            const double *a = vsapi->propGetFloatArray(in, key, &err);
            vsapi->propSetFloatArray(out, key, a, n);
            break;
        }
        default:
            if (n == 0) vsapi->propSetNode(out, key, nullptr, paTouch);
            for (int i = 0; i < n && !err; i++) {
                // Data is copied with its explicit size, so that zero bytes inside it survive.
                if (type == ptData)
                    vsapi->propSetData(out, key, vsapi->propGetData(in, key, i, &err), vsapi->propGetDataSize(in, key, i, &err), paAppend);
                else if (type == ptNode) {
                    // Getting a node returns a new reference and setting it adds one for the map,
                    // so the local one is freed at once. Frames and functions below follow the
                    // same pattern.
                    VSNodeRef *node = vsapi->propGetNode(in, key, i, &err);
                    vsapi->propSetNode(out, key, node, paAppend);
                    vsapi->freeNode(node);
                } else if (type == ptFrame) {
                    const VSFrameRef *f = vsapi->propGetFrame(in, key, i, &err);
                    vsapi->propSetFrame(out, key, f, paAppend);
                    vsapi->freeFrame(f);
                } else if (type == ptFunction) {
                    VSFuncRef *fn = vsapi->propGetFunc(in, key, i, &err);
                    vsapi->propSetFunc(out, key, fn, paAppend);
                    vsapi->freeFunc(fn);
                }
            }
        }
        // err is checked after each key, so the message can name the one that failed. Setting the
        // error also discards what was copied so far.
        if (err) {
            vsapi->setError(out, ("Echo: reading " + std::string(key) + " failed").c_str());
            return;
        }
    }
    // Touch keeps an existing key of the same type and refuses another type.
    vsapi->propSetData(out, "types", types.c_str(), -1, paReplace);
    // The inner call runs first. It tries to touch types, which holds data, as an int, and its
    // nonzero result is stored as 1 for the test to read.
    vsapi->propSetInt(out, "touch_other_type", vsapi->propSetInt(out, "types", 0, paTouch), paReplace);
}

} // namespace

// The host looks this function up by name when it loads the library. The table is fetched before
// anything is registered, so no plugin function can run while g_api is still null.
VS_EXTERNAL_API(void) VapourSynthPluginInit(VSConfigPlugin configFunc, VSRegisterFunction registerFunc, VSPlugin *plugin) {
    g_api = getVapourSynthAPI(VAPOURSYNTH_API_VERSION);
    // Without a table the plugin registers nothing, not even its identifier.
    if (!g_api) return;
    // Not read-only, so that tests can register functions of their own into it.
    configFunc("org.framehost.test3", "fht3", "framehost API-3 test plugin", VAPOURSYNTH_API_VERSION, 0, plugin);
    // The order of these calls is visible from outside: the host lists functions as registered,
    // and a test compares the whole list.
    registerFunc("Split", "clip:clip;count:int:opt;", split_create, nullptr, plugin);
    registerFunc("Modes", "clip:clip;mode:int;", modes_create, nullptr, plugin);
    registerFunc("Sum", "clips:clip[];", sum_create, nullptr, plugin);
    registerFunc("MakeFunc", "step:int:opt;", make_func_create, nullptr, plugin);
    registerFunc("FreedCount", "", freed_count_create, nullptr, plugin);
    // Only i has the empty flag, so it is the one argument that can arrive as a key without
    // elements.
    registerFunc("Echo", "i:int[]:opt:empty;f:float[]:opt;s:data[]:opt;c:clip[]:opt;v:frame[]:opt;fn:func[]:opt;", echo_create,
                 nullptr, plugin);
}
