// The API-3.6 table over the core.  Handles are the core's own objects: a
// VSNodeRef is the same node an API-4 caller sees, and the VSNode given to
// an init callback is the filter instance.
#include "vsapi3.h"

#include "callbacks.hpp"
#include "core.hpp"
#include "filter.hpp"
#include "format.hpp"
#include "frame.hpp"
#include "function.hpp"
#include "map.hpp"
#include "operations.hpp"
#include "plugin.hpp"
#include "scheduler.hpp"

#include <cstddef>
#include <cstring>
#include <mutex>

using namespace framehost;

// Records of the core are handed to plugins through pointer casts, so both layouts must agree in
// size and in these fields. A mismatch stops the build here instead of letting a plugin read the
// wrong bytes.
static_assert(sizeof(VSFormat) == sizeof(FormatV3));
static_assert(offsetof(VSFormat, id) == offsetof(FormatV3, id));
static_assert(offsetof(VSFormat, numPlanes) == offsetof(FormatV3, numPlanes));
// setVideoInfo indexes a plugin's array of these as VideoInfoV3, so the size is also the step from
// one output to the next.
static_assert(sizeof(VSVideoInfo) == sizeof(VideoInfoV3));
static_assert(offsetof(VSVideoInfo, fpsNum) == offsetof(VideoInfoV3, fpsNum));
static_assert(offsetof(VSVideoInfo, flags) == offsetof(VideoInfoV3, flags));
// getCoreInfo2 copies a whole CoreInfoRecord into the caller's VSCoreInfo. Equal sizes keep that
// copy within the struct.
static_assert(sizeof(VSCoreInfo) == sizeof(CoreInfoRecord));

namespace {

// These helpers only change the type of a pointer: no reference is taken or dropped, and null
// stays null. The argument type picks the overload and so the direction.
Core *C(VSCore *c) { return reinterpret_cast<Core *>(c); }
VSCore *C(Core *c) { return reinterpret_cast<VSCore *>(c); }
Map *M(VSMap *m) { return reinterpret_cast<Map *>(m); }
const Map *M(const VSMap *m) { return reinterpret_cast<const Map *>(m); }
VSMap *M(Map *m) { return reinterpret_cast<VSMap *>(m); }
const VSMap *M(const Map *m) { return reinterpret_cast<const VSMap *>(m); }
Node *N(VSNodeRef *n) { return reinterpret_cast<Node *>(n); }
VSNodeRef *N(Node *n) { return reinterpret_cast<VSNodeRef *>(n); }
// In this table a VSNode is a Filter, while a VSNodeRef is a Node. The casts cannot detect a
// mix-up, so keep N and Fi apart.
Filter *Fi(VSNode *n) { return reinterpret_cast<Filter *>(n); }
VSNode *Fi(Filter *f) { return reinterpret_cast<VSNode *>(f); }
Frame *F(VSFrameRef *f) { return reinterpret_cast<Frame *>(f); }
const Frame *F(const VSFrameRef *f) { return reinterpret_cast<const Frame *>(f); }
VSFrameRef *F(Frame *f) { return reinterpret_cast<VSFrameRef *>(f); }
const VSFrameRef *F(const Frame *f) { return reinterpret_cast<const VSFrameRef *>(f); }
Function *Fn(VSFuncRef *f) { return reinterpret_cast<Function *>(f); }
VSFuncRef *Fn(Function *f) { return reinterpret_cast<VSFuncRef *>(f); }
Plugin *P(VSPlugin *p) { return reinterpret_cast<Plugin *>(p); }
const Plugin *P(const VSPlugin *p) { return reinterpret_cast<const Plugin *>(p); }
VSPlugin *P(Plugin *p) { return reinterpret_cast<VSPlugin *>(p); }
FrameContext *X(VSFrameContext *c) { return reinterpret_cast<FrameContext *>(c); }
VSFrameContext *X(FrameContext *c) { return reinterpret_cast<VSFrameContext *>(c); }
const FormatV3 *VF(const VSFormat *f) { return reinterpret_cast<const FormatV3 *>(f); }
// The result points at the v3 record inside the Format, not at a copy. Null is tested first
// because taking the address of a member needs a real object.
const VSFormat *VF(const Format *f) { return f ? reinterpret_cast<const VSFormat *>(&f->v3) : nullptr; }
// The function type is erased for storage. Whoever calls the pointer must first cast it back to
// its exact type, as the functions in framehost::v3 do.
GenericFn G(auto fn) { return reinterpret_cast<GenericFn>(fn); }
// Building a std::string from a null pointer is undefined, so null text is turned into an empty
// string before it reaches the core.
const char *K(const char *key) { return key ? key : ""; }

// createFilter passes the address of the table to init, but the table can only be filled once all
// its functions are declared. Hence this early declaration.
extern const VSAPI kApi;

// A number outside the listed levels is treated as kFatal, the same as mtFatal.
int type_from_v3(int t) {
    switch (t) {
    case mtDebug: return kDebug;
    case mtWarning: return kWarning;
    case mtCritical: return kCritical;
    default: return kFatal;
    }
}

// This is not an exact inverse of type_from_v3: kInformation goes out as mtDebug, which would come
// back as kDebug.
int type_to_v3(int t) {
    switch (t) {
    case kDebug:
    case kInformation: return mtDebug;
    case kWarning: return mtWarning;
    case kCritical: return mtCritical;
    default: return mtFatal;
    }
}

// Shared ending of the map getters. With an error pointer the code is stored, also when it is 0
// for success. Without one, a nonzero code is reported through api_misuse, since the caller could
// not notice the failure otherwise.
int report(int e, int *error, const char *what, const char *key) {
    if (error) *error = e;
    else if (e) api_misuse(nullptr, std::string(what) + ": reading \"" + K(key) + "\" failed and no error argument was given");
    return e;
}

// ---- core ----------------------------------------------------------------------

VSCore *VS_CC createCore(int threads) {
    // API 3 passes a thread count where the API 4 call passes flags. The core is therefore created
    // with flags 0 and gets its thread count before the caller sees the handle.
    Core *core = Core::create(0);
    core->set_thread_count(threads);
    return C(core);
}
void VS_CC freeCore(VSCore *core) { if (core) C(core)->free_by_user(); }
const VSCoreInfo *VS_CC getCoreInfo(VSCore *core) { return reinterpret_cast<const VSCoreInfo *>(C(core)->info_v3()); }
void VS_CC getCoreInfo2(VSCore *core, VSCoreInfo *info) {
    // The 3 asks for the record as API 3 callers expect it; the API 4 table passes 4 to the same
    // method.
    CoreInfoRecord r = C(core)->info(3);
    // VSCoreInfo and CoreInfoRecord are separate types of equal size, so the bytes are copied
    // instead of assigned.
    std::memcpy(info, &r, sizeof r);
}

// A clone is the same pointer with one more reference, so each clone needs its own free call. The
// handle must not be null here, whereas the free functions below accept null.
const VSFrameRef *VS_CC cloneFrameRef(const VSFrameRef *f) { F(f)->add_ref(); return f; }
VSNodeRef *VS_CC cloneNodeRef(VSNodeRef *node) { node_add_ref(N(node)); return node; }
VSFuncRef *VS_CC cloneFuncRef(VSFuncRef *f) { Fn(f)->add_ref(); return f; }
void VS_CC freeFrame(const VSFrameRef *f) { if (f) F(f)->release(); }
// Nodes are counted through node_add_ref and node_release, not through methods of their own as
// frames and functions are.
void VS_CC freeNode(VSNodeRef *node) { if (node) node_release(N(node)); }
void VS_CC freeFunc(VSFuncRef *f) { if (f) Fn(f)->release(); }

// ---- frames --------------------------------------------------------------------

VSFrameRef *VS_CC newVideoFrame(const VSFormat *format, int width, int height, const VSFrameRef *propSrc, VSCore *core) {
    // The plugin's format pointer is not used directly: by_v3 looks up the core's own Format for
    // it, and the frame is built from that.
    return F(new_video_frame(C(core), C(core)->formats().by_v3(VF(format)), width, height, F(propSrc)));
}

VSFrameRef *VS_CC newVideoFrame2(const VSFormat *format, int width, int height, const VSFrameRef **planeSrc,
                                 const int *planes, const VSFrameRef *propSrc, VSCore *core) {
    // Since a VSFrameRef pointer is a Frame pointer under another type, the plugin's array can be
    // read in place and needs no converted copy.
    return F(new_video_frame2(C(core), C(core)->formats().by_v3(VF(format)), width, height,
                              reinterpret_cast<const Frame **>(planeSrc), planes, F(propSrc)));
}

VSFrameRef *VS_CC copyFrame(const VSFrameRef *f, VSCore *) { return F(Frame::copy(F(f))); }
void VS_CC copyFrameProps(const VSFrameRef *src, VSFrameRef *dst, VSCore *) {
    // A frame given as both source and destination is left as it is. Otherwise the property map is
    // assigned as a whole, not key by key.
    if (src != dst) F(dst)->props() = F(src)->props();
}

// Guard in front of the per-plane getters. A null frame and a bad plane index both end in the same
// message, for example "getStride: plane 3 does not exist", and the getter then returns 0 or null
// instead of indexing a plane.
bool plane_ok(const Frame *f, int plane, const char *what) {
    if (f && f->valid_plane(plane)) return true;
    api_misuse(nullptr, std::string(what) + ": plane " + std::to_string(plane) + " does not exist");
    return false;
}

// API 3 declares the stride as int, so the core's wider value is narrowed here. The API 4 getter
// returns it as ptrdiff_t.
int VS_CC getStride(const VSFrameRef *f, int plane) { return plane_ok(F(f), plane, "getStride") ? int(F(f)->stride(plane)) : 0; }
const uint8_t *VS_CC getReadPtr(const VSFrameRef *f, int plane) {
    return plane_ok(F(f), plane, "getReadPtr") ? F(f)->read_ptr(plane) : nullptr;
}
uint8_t *VS_CC getWritePtr(VSFrameRef *f, int plane) {
    return plane_ok(F(f), plane, "getWritePtr") ? F(f)->write_ptr(plane) : nullptr;
}
const VSFormat *VS_CC getFrameFormat(const VSFrameRef *f) { return VF(F(f)->format()); }
int VS_CC getFrameWidth(const VSFrameRef *f, int plane) { return plane_ok(F(f), plane, "getFrameWidth") ? F(f)->width(plane) : 0; }
int VS_CC getFrameHeight(const VSFrameRef *f, int plane) {
    return plane_ok(F(f), plane, "getFrameHeight") ? F(f)->height(plane) : 0;
}
// Both property getters return the address of the map inside the frame. It must not go to freeMap,
// which would delete it, and it is usable only as long as the frame lives.
const VSMap *VS_CC getFramePropsRO(const VSFrameRef *f) { return M(&F(f)->props()); }
VSMap *VS_CC getFramePropsRW(VSFrameRef *f) { return M(&F(f)->props()); }

// ---- plugins -------------------------------------------------------------------

void VS_CC registerFunction(const char *name, const char *args, VSPublicFunction argsFunc, void *functionData,
                            VSPlugin *plugin) {
    // API 3 functions declare no return type, so an empty one is registered. Nothing is returned
    // to the plugin, so the result of the registration is not passed on.
    P(plugin)->register_function(K(name), K(args), "", G(argsFunc), functionData);
}

void VS_CC configPlugin(const char *identifier, const char *defaultNamespace, const char *name, int apiVersion,
                        int readonly, VSPlugin *plugin) {
    std::string error;
    // API 3 has no plugin version, hence the 0. The readonly argument is the opposite of the
    // modifiable flag the core takes, so readonly = 1 becomes false. A refusal is kept as the
    // plugin's load error because this call cannot return one.
    if (!P(plugin)->configure(K(identifier), K(defaultNamespace), K(name), 0, apiVersion, !readonly, error))
        P(plugin)->set_load_error(error);
}

VSPlugin *VS_CC getPluginById(const char *identifier, VSCore *core) { return P(C(core)->plugin_by_id(K(identifier))); }
VSPlugin *VS_CC getPluginByNs(const char *ns, VSCore *core) { return P(C(core)->plugin_by_ns(K(ns))); }

// The map is allocated here and handed to the caller, who gives it back with freeMap.
VSMap *VS_CC getPlugins(VSCore *core) {
    auto *m = new Map;
    // Counting from 1 gives each plugin a key of its own: Plugin1, Plugin2 and so on. The values
    // are namespace, identifier and name joined by semicolons.
    int i = 1;
    for (Plugin *p : C(core)->plugins())
        m->set_data("Plugin" + std::to_string(i++), p->ns() + ";" + p->id() + ";" + p->name(), kHintUtf8, false);
    return M(m);
}

VSMap *VS_CC getFunctions(VSPlugin *plugin) {
    auto *m = new Map;
    // The loop has no count to go by: it asks for index 0, 1, 2 and so on until function_at
    // returns null. A function "Crop" with arguments "clip:clip;" is stored under "Crop" as
    // "Crop;clip:clip;".
    for (size_t i = 0; const PluginFunction *f = P(plugin)->function_at(i); i++)
        m->set_data(f->name, f->name + ";" + f->args, kHintUtf8, false);
    return M(m);
}

// The text belongs to the plugin object, so the caller must not free it.
const char *VS_CC getPluginPath(const VSPlugin *plugin) { return P(plugin)->path().c_str(); }

VSMap *VS_CC invoke(VSPlugin *plugin, const char *name, const VSMap *args) {
    return M(invoke_plugin(P(plugin), name, M(args)));
}

// ---- filters -------------------------------------------------------------------

void VS_CC createFilter(const VSMap *in, VSMap *out, const char *name, VSFilterInit init, VSFilterGetFrame getFrame,
                        VSFilterFree free, int filterMode, int flags, void *instanceData, VSCore *core) {
    std::string fname = K(name);
    // The creation reference is held by this function and must be released on every way out. The 3
    // marks the callbacks as API 3, whose get-frame function takes the instance by address.
    auto *filter = new Filter(C(core), fname, FilterCallbacks{3, G(getFrame), G(free), instanceData},
                              filter_mode_v3(filterMode), flags);
    // The flag is applied before init runs, so the cache setting is in place when the filter sets
    // itself up.
    if (flags & nfNoCache) filter->set_cache_enabled(false);
    if (!init || !getFrame) {
        M(out)->set_error(fname + ": no init or get-frame function given");
        filter->release();
        return;
    }
    // init is expected to call setVideoInfo on this same filter, which adds outputs or fills
    // setup_error. A thrown exception becomes an error in the out map, so it does not pass through
    // the C function table.
    try {
        // init gets the address of the slot that holds the instance pointer, so it can store
        // another pointer there for the later callbacks. The const is cast away because the API 3
        // init type takes a plain VSMap.
        init(const_cast<VSMap *>(in), out, filter->instance_slot(), Fi(filter), core, &kApi);
    } catch (const std::exception &e) {
        M(out)->set_error(fname + ": " + e.what());
    } catch (...) {
        M(out)->set_error(fname + ": unknown exception in init");
    }
    // The first cause wins: an error that init reported itself is kept, then one recorded by
    // setVideoInfo, and only then the complaint that there are no outputs.
    if (!M(out)->error()) {
        if (!filter->setup_error.empty()) M(out)->set_error(filter->setup_error);
        else if (filter->num_outputs() == 0) M(out)->set_error(fname + ": the filter did not set its video info");
    }
    // This is a second test, not an else, because the block above may just have set an error.
    if (M(out)->error()) {
        filter->release(); // runs the free callback: the instance was handed over
        return;
    }
    // The outputs are appended to "clip" in index order, so a filter with two outputs yields
    // elements 0 and 1. The false makes the handle take its own reference instead of taking over
    // an existing one.
    for (int i = 0; i < filter->num_outputs(); i++) M(out)->set_node("clip", NodeHandle(filter->output(i), false), true);
    // The creation reference is no longer needed: from here on the node references in the out map
    // hold the filter.
    filter->release();
}

// Called by the plugin from inside init. It returns nothing, so problems are left in setup_error,
// which createFilter reads once init has returned.
void VS_CC setVideoInfo(const VSVideoInfo *vi, int numOutputs, VSNode *node) {
    Filter *filter = Fi(node);
    // Outputs are only ever added, so a second call would extend the first list. It is refused,
    // and the outputs already there stay.
    if (filter->num_outputs() > 0) {
        filter->setup_error = filter->name() + ": setVideoInfo was called twice";
        return;
    }
    if (!vi || numOutputs < 1) {
        filter->setup_error = filter->name() + ": setVideoInfo needs at least one output";
        return;
    }
    // Each output is checked and stored in both the API 3 and the API 4 form, so callers of either
    // table can read it. If the second of three is bad, the first remains added, but setup_error
    // makes createFilter drop the whole filter.
    for (int i = 0; i < numOutputs; i++) {
        VideoInfoV3 v3;
        VideoInfoV4 v4;
        std::string error;
        if (!make_video_info_v3(filter->core(), reinterpret_cast<const VideoInfoV3 *>(vi)[i], filter->flags(), v3, v4, error)) {
            filter->setup_error = filter->name() + ": " + error;
            return;
        }
        filter->add_output(v3, v4);
    }
}

// The pointer leads into the node itself, so it is good only while the caller holds a reference to
// that node.
const VSVideoInfo *VS_CC getVideoInfo(VSNodeRef *node) { return reinterpret_cast<const VSVideoInfo *>(&N(node)->vi3); }

// A null message is replaced by a fixed text, so the map still ends up in its error state.
void VS_CC setError(VSMap *map, const char *errorMessage) { M(map)->set_error(errorMessage ? errorMessage : "Error: no error given"); }
const char *VS_CC getError(const VSMap *map) { return M(map)->error(); }
void VS_CC setFilterError(const char *errorMessage, VSFrameContext *ctx) { X(ctx)->set_error(errorMessage); }

// ---- formats -------------------------------------------------------------------

const VSFormat *VS_CC getFormatPreset(int id, VSCore *core) { return id > 0 ? VF(C(core)->formats().by_id(uint32_t(id))) : nullptr; }

const VSFormat *VS_CC registerFormat(int colorFamily, int sampleType, int bitsPerSample, int subSamplingW, int subSamplingH,
                                     VSCore *core) {
    // API 3 numbers its colour families differently from the core, so the value is translated
    // first. A negative result means no such family, and null is returned, as it is when the
    // registry yields no format.
    int cf = FormatRegistry::family_from_v3(colorFamily);
    if (cf < 0) return nullptr;
    return VF(C(core)->formats().get(cf, sampleType, bitsPerSample, subSamplingW, subSamplingH));
}

// ---- frame requests ------------------------------------------------------------

const VSFrameRef *VS_CC getFrame(int n, VSNodeRef *node, char *errorMsg, int bufSize) {
    return F(get_frame_into(N(node), n, errorMsg, bufSize));
}

// get_frame_async takes one callback shape for both tables. The plugin's own callback travels
// along as cb, and this adapter passes it to v3::call_frame_done, which restores its type.
void frame_done(void *, GenericFn cb, void *user, Frame *f, int n, Node *node, const char *error) {
    v3::call_frame_done(cb, user, f, n, node, error);
}

void VS_CC getFrameAsync(int n, VSNodeRef *node, VSFrameDoneCallback callback, void *userData) {
    get_frame_async(N(node), n, frame_done, G(callback), userData);
}

// A filter first asks for an input with requestFrameFilter and fetches it here in a later
// activation.
const VSFrameRef *VS_CC getFrameFilter(int n, VSNodeRef *node, VSFrameContext *ctx) { return F(X(ctx)->input_frame(N(node), n)); }
void VS_CC requestFrameFilter(int n, VSNodeRef *node, VSFrameContext *ctx) { X(ctx)->request(N(node), n); }
void VS_CC queryCompletedFrame(VSNodeRef **node, int *n, VSFrameContext *ctx) {
    // The core writes a Node pointer while the caller's slot has another type, so a local takes
    // the value first. Starting from null, the caller gets null if nothing is stored.
    Node *done = nullptr;
    X(ctx)->query_completed(&done, n);
    *node = N(done);
}
void VS_CC releaseFrameEarly(VSNodeRef *node, int n, VSFrameContext *ctx) { X(ctx)->release_input(N(node), n); }
int VS_CC getOutputIndex(VSFrameContext *ctx) { return X(ctx)->node->index; }

// ---- functions -----------------------------------------------------------------

VSFuncRef *VS_CC createFunc(VSPublicFunction func, void *userData, VSFreeFuncData free, VSCore *core, const VSAPI *) {
    // The 3 records which callback type func really has, so that it can be called through the
    // matching table. The user data and its free function go to the new object, which the caller
    // releases with freeFunc.
    return Fn(new Function(C(core), 3, G(func), userData, G(free)));
}
void VS_CC callFunc(VSFuncRef *func, const VSMap *in, VSMap *out, VSCore *, const VSAPI *) { Fn(func)->call(*M(in), *M(out)); }

// ---- maps ----------------------------------------------------------------------

VSMap *VS_CC createMap() { return M(new Map); }
// Deleting null does nothing, so a null map is accepted. Only maps handed over to the caller
// belong here, such as those of createMap or getPlugins, not the property map of a frame.
void VS_CC freeMap(VSMap *map) { delete M(map); }
void VS_CC clearMap(VSMap *map) { M(map)->clear(); }

int VS_CC propNumKeys(const VSMap *map) { return M(map)->num_keys(); }
const char *VS_CC propGetKey(const VSMap *map, int index) { return M(map)->key(index); }
int VS_CC propNumElements(const VSMap *map, const char *key) { return M(map)->num_elements(K(key)); }

// API 3 reports types as characters, so each kind is translated one by one. Whatever has no case
// of its own is reported as ptUnset.
char VS_CC propGetType(const VSMap *map, const char *key) {
    switch (M(map)->type(K(key))) {
    case PropType::Int: return ptInt;
    case PropType::Float: return ptFloat;
    case PropType::Data: return ptData;
    case PropType::VideoNode: return ptNode;
    case PropType::VideoFrame: return ptFrame;
    case PropType::Function: return ptFunction;
    default: return ptUnset;
    }
}

// The getters below share this pattern: the core fills e, report passes it on, and the value is
// returned even after a failure. The value means nothing unless the error is 0.
int64_t VS_CC propGetInt(const VSMap *map, const char *key, int index, int *error) {
    int e;
    int64_t v = M(map)->get_int(K(key), index, e);
    report(e, error, "propGetInt", key);
    return v;
}

double VS_CC propGetFloat(const VSMap *map, const char *key, int index, int *error) {
    int e;
    double v = M(map)->get_float(K(key), index, e);
    report(e, error, "propGetFloat", key);
    return v;
}

const char *VS_CC propGetData(const VSMap *map, const char *key, int index, int *error) {
    int e;
    const DataItem *d = M(map)->get_data(K(key), index, e);
    report(e, error, "propGetData", key);
    // The pointer leads into the item stored in the map and is terminated by a zero. Binary data
    // may hold zeros itself, so take its length from propGetDataSize.
    return d ? d->bytes.c_str() : nullptr;
}

int VS_CC propGetDataSize(const VSMap *map, const char *key, int index, int *error) {
    int e;
    const DataItem *d = M(map)->get_data(K(key), index, e);
    report(e, error, "propGetDataSize", key);
    // Failure gives -1, because 0 is a valid size for an empty item.
    return d ? int(d->bytes.size()) : -1;
}

VSNodeRef *VS_CC propGetNode(const VSMap *map, const char *key, int index, int *error) {
    int e;
    Node *n = M(map)->get_node(K(key), index, e);
    report(e, error, "propGetNode", key);
    return N(n);
}

const VSFrameRef *VS_CC propGetFrame(const VSMap *map, const char *key, int index, int *error) {
    int e;
    Frame *f = M(map)->get_frame(K(key), index, e);
    report(e, error, "propGetFrame", key);
    return F(f);
}

VSFuncRef *VS_CC propGetFunc(const VSMap *map, const char *key, int index, int *error) {
    int e;
    Function *f = M(map)->get_function(K(key), index, e);
    report(e, error, "propGetFunc", key);
    return Fn(f);
}

// There is no index: the pointer covers all elements of the key, and their number comes from
// propNumElements.
const int64_t *VS_CC propGetIntArray(const VSMap *map, const char *key, int *error) {
    int e;
    const int64_t *v = M(map)->get_int_array(K(key), e);
    report(e, error, "propGetIntArray", key);
    return v;
}

const double *VS_CC propGetFloatArray(const VSMap *map, const char *key, int *error) {
    int e;
    const double *v = M(map)->get_float_array(K(key), e);
    report(e, error, "propGetFloatArray", key);
    return v;
}

// Here 1 means that the key was removed, while the setters below return 0 for success.
int VS_CC propDeleteKey(VSMap *map, const char *key) { return M(map)->erase(K(key)) ? 1 : 0; }

// Replace and append store the value; touch only makes sure the key exists.
template <typename Set>
int set_prop(Map &m, const char *key, PropType type, int append, Set &&set) {
    // Touch never runs the set callback, so the value passed along is ignored and its checks are
    // skipped.
    if (append == paTouch) return m.touch(K(key), type) ? 0 : 1;
    // An unknown mode is refused before the map is changed.
    if (append != paReplace && append != paAppend) return 1;
    // The callback gets true for append and false for replace. Its bool answer is turned round,
    // since this API uses 0 for success and 1 for failure.
    return set(append == paAppend) ? 0 : 1;
}

int VS_CC propSetInt(VSMap *map, const char *key, int64_t i, int append) {
    return set_prop(*M(map), key, PropType::Int, append, [&](bool a) { return M(map)->set_int(K(key), i, a); });
}
int VS_CC propSetFloat(VSMap *map, const char *key, double d, int append) {
    return set_prop(*M(map), key, PropType::Float, append, [&](bool a) { return M(map)->set_float(K(key), d, a); });
}
int VS_CC propSetData(VSMap *map, const char *key, const char *data, int size, int append) {
    return set_prop(*M(map), key, PropType::Data, append, [&](bool a) {
        // Null data is accepted only as an empty item of size 0. The test must come before strlen,
        // which would read through the null pointer when the size is negative.
        if (!data && size != 0) return false;
        // A negative size means zero-terminated text: "abc" with size -1 gives a length of 3. With
        // size 2 only "ab" is stored, and no terminator is needed.
        size_t len = size < 0 ? std::strlen(data) : size_t(size);
        return M(map)->set_data(K(key), std::string_view(data ? data : "", len), kHintUnknown, a);
    });
}
int VS_CC propSetNode(VSMap *map, const char *key, VSNodeRef *node, int append) {
    // A null node is refused. Otherwise the map takes a reference of its own and the caller keeps
    // the one it had, so it still has to free it.
    return set_prop(*M(map), key, PropType::VideoNode, append,
                    [&](bool a) { return node && M(map)->set_node(K(key), NodeHandle(N(node), false), a); });
}
int VS_CC propSetFrame(VSMap *map, const char *key, const VSFrameRef *f, int append) {
    return set_prop(*M(map), key, PropType::VideoFrame, append, [&](bool a) {
        // share adds a reference for the map. The const is cast away only because Ref holds a
        // plain Frame.
        return f && M(map)->set_frame(K(key), Ref<Frame>::share(const_cast<Frame *>(F(f))), a);
    });
}
int VS_CC propSetFunc(VSMap *map, const char *key, VSFuncRef *func, int append) {
    return set_prop(*M(map), key, PropType::Function, append,
                    [&](bool a) { return func && M(map)->set_function(K(key), Ref<Function>::share(Fn(func)), a); });
}
int VS_CC propSetIntArray(VSMap *map, const char *key, const int64_t *i, int size) {
    return M(map)->set_int_array(K(key), i, size) ? 0 : 1;
}
int VS_CC propSetFloatArray(VSMap *map, const char *key, const double *d, int size) {
    return M(map)->set_float_array(K(key), d, size) ? 0 : 1;
}

// ---- core settings and messages ---------------------------------------------------

int64_t VS_CC setMaxCacheSize(int64_t bytes, VSCore *core) { return C(core)->set_max_cache_size(bytes); }
int VS_CC setThreadCount(int threads, VSCore *core) { return C(core)->set_thread_count(threads); }

// Removing the old handler, adding the new one and storing its id must happen as one step.
// Otherwise two threads could both remove the same old handler, and the id of one new handler
// would be lost.
std::mutex legacy_handler_m;
int legacy_handler_id = 0; // the handler installed through setMessageHandler

// Keeps a single slot: each call replaces the handler set by the call before, and a null handler
// only removes it. Handlers from addMessageHandler are not touched, since only the stored id is
// removed.
void VS_CC setMessageHandler(VSMessageHandler handler, void *userData) {
    std::lock_guard lock(legacy_handler_m);
    if (legacy_handler_id) global_log_handlers().remove(legacy_handler_id);
    // This call takes no free function, so null is stored in its place.
    legacy_handler_id = handler ? global_log_handlers().add(LogHandler{3, G(handler), nullptr, userData}) : 0;
}

int VS_CC addMessageHandler(VSMessageHandler handler, VSMessageHandlerFree free, void *userData) {
    if (!handler) return 0;
    // The returned id is what removeMessageHandler expects. API 3 handlers go into one global
    // list, while the API 4 table adds its handlers to a particular core.
    return global_log_handlers().add(LogHandler{3, G(handler), G(free), userData});
}

int VS_CC removeMessageHandler(int id) { return global_log_handlers().remove(id) ? 1 : 0; }

// API 3 messages name no core, so null is passed for it.
void VS_CC logMessage(int msgType, const char *msg) { log_message(nullptr, type_from_v3(msgType), msg ? msg : ""); }

// The entries are matched to the struct by position, so their order must follow VSAPI in vsapi3.h.
// Swapping two functions of the same type, such as getFrameWidth and getFrameHeight, would compile
// and silently exchange them.
const VSAPI kApi = {
    createCore, freeCore, getCoreInfo, cloneFrameRef, cloneNodeRef, cloneFuncRef, freeFrame, freeNode, freeFunc,
    newVideoFrame, copyFrame, copyFrameProps, registerFunction, getPluginById, getPluginByNs, getPlugins, getFunctions,
    createFilter, setError, getError, setFilterError, invoke, getFormatPreset, registerFormat, getFrame, getFrameAsync,
    getFrameFilter, requestFrameFilter, queryCompletedFrame, releaseFrameEarly, getStride, getReadPtr, getWritePtr,
    createFunc, callFunc, createMap, freeMap, clearMap, getVideoInfo, setVideoInfo, getFrameFormat, getFrameWidth,
    getFrameHeight, getFramePropsRO, getFramePropsRW, propNumKeys, propGetKey, propNumElements, propGetType, propGetInt,
    propGetFloat, propGetData, propGetDataSize, propGetNode, propGetFrame, propGetFunc, propDeleteKey, propSetInt,
    propSetFloat, propSetData, propSetNode, propSetFrame, propSetFunc, setMaxCacheSize, getOutputIndex, newVideoFrame2,
    setMessageHandler, setThreadCount, getPluginPath, propGetIntArray, propGetFloatArray, propSetIntArray,
    propSetFloatArray, logMessage, addMessageHandler, removeMessageHandler, getCoreInfo2,
};

} // namespace

namespace framehost::v3 {

// Both API headers define a type called VSAPI, so the table leaves here as a plain pointer that
// code can pass on without including either header.
const void *table() { return &kApi; }

void call_public(GenericFn fn, const Map &in, Map &out, void *user, Core *core) {
    reinterpret_cast<VSPublicFunction>(fn)(M(&in), M(&out), user, C(core), &kApi);
}

// API 3 callbacks take the address of the instance pointer, so instance is a void ** here, unlike
// in the v4 function of the same name.
const Frame *call_get_frame(GenericFn fn, int n, Activation reason, void **instance, void **frame_data, FrameContext *ctx,
                            Core *core) {
    // API 3 knows a separate activation for single finished inputs, so FrameReady is kept apart.
    // Whatever is not listed becomes arAllFramesReady.
    int ar = reason == Activation::Initial    ? arInitial
             : reason == Activation::FrameReady ? arFrameReady
             : reason == Activation::Error      ? arError
                                                : arAllFramesReady;
    // An exception is turned into an error on the frame context, prefixed with the filter's name,
    // and the call returns null. It thus does not unwind into the core code that asked for the
    // frame.
    try {
        return F(reinterpret_cast<VSFilterGetFrame>(fn)(n, ar, instance, frame_data, X(ctx), C(core), &kApi));
    } catch (const std::exception &e) {
        ctx->set_error((ctx->node->filter->name() + ": " + e.what()).c_str());
    } catch (...) {
        ctx->set_error((ctx->node->filter->name() + ": unknown exception").c_str());
    }
    return nullptr;
}

// A free function has no way to report failure, so an exception is swallowed after a message and
// the release of the filter can go on.
void call_filter_free(GenericFn fn, void *instance, Core *core) {
    try {
        reinterpret_cast<VSFilterFree>(fn)(instance, C(core), &kApi);
    } catch (...) {
        api_misuse(core, "a filter's free function threw an exception");
    }
}

void call_frame_done(GenericFn fn, void *user, const Frame *f, int n, Node *node, const char *error) {
    reinterpret_cast<VSFrameDoneCallback>(fn)(user, F(f), n, N(node), error);
}

void call_log(GenericFn fn, int type, const char *msg, void *user) {
    // The core's levels are not the API 3 numbers, so the type is converted before the handler
    // sees it.
    reinterpret_cast<VSMessageHandler>(fn)(type_to_v3(type), msg, user);
}

// An API 3 plugin gets two functions instead of a table and calls them while its entry point runs.
// The entry point returns nothing, so an exception is recorded as the plugin's load error together
// with its path.
void call_plugin_init(GenericFn entry, Plugin *plugin) {
    try {
        reinterpret_cast<VSInitPlugin>(entry)(configPlugin, registerFunction, P(plugin));
    } catch (const std::exception &e) {
        plugin->set_load_error("Plugin " + plugin->path() + " failed to initialise: " + e.what());
    } catch (...) {
        plugin->set_load_error("Plugin " + plugin->path() + " failed to initialise");
    }
}

} // namespace framehost::v3
