// The API-4.0 table over the core.  Handles are the core's own objects.
#include "vsapi4.h"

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

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace framehost;

// VSVideoFormat and VSVideoInfo are read and written through the core's own record types. These
// checks stop the build if the header and the records drift apart.
static_assert(sizeof(VSVideoFormat) == sizeof(VideoFormatV4));
static_assert(offsetof(VSVideoFormat, numPlanes) == offsetof(VideoFormatV4, numPlanes));
// getVideoInfo returns the address of a VideoInfoV4 under the API type, so a plugin reads the
// fields at the offsets its own header gives.
static_assert(sizeof(VSVideoInfo) == sizeof(VideoInfoV4));
static_assert(offsetof(VSVideoInfo, fpsNum) == offsetof(VideoInfoV4, fpsNum));
static_assert(offsetof(VSVideoInfo, numFrames) == offsetof(VideoInfoV4, numFrames));
// getCoreInfo copies the whole record into the caller's struct, which therefore has to be exactly
// as large.
static_assert(sizeof(VSCoreInfo) == sizeof(CoreInfoRecord));
static_assert(offsetof(VSCoreInfo, usedFramebufferSize) == offsetof(CoreInfoRecord, usedFramebufferSize));

namespace {

// These casts change the type and nothing else: reference counts stay the same and null stays
// null.
Core *C(VSCore *c) { return reinterpret_cast<Core *>(c); }
VSCore *C(Core *c) { return reinterpret_cast<VSCore *>(c); }
Map *M(VSMap *m) { return reinterpret_cast<Map *>(m); }
const Map *M(const VSMap *m) { return reinterpret_cast<const Map *>(m); }
VSMap *M(Map *m) { return reinterpret_cast<VSMap *>(m); }
const VSMap *M(const Map *m) { return reinterpret_cast<const VSMap *>(m); }
// Here a VSNode is a Node. In the API 3 table the same type name stands for a Filter, so code
// cannot be moved between the two unchanged.
Node *N(VSNode *n) { return reinterpret_cast<Node *>(n); }
VSNode *N(Node *n) { return reinterpret_cast<VSNode *>(n); }
Frame *F(VSFrame *f) { return reinterpret_cast<Frame *>(f); }
const Frame *F(const VSFrame *f) { return reinterpret_cast<const Frame *>(f); }
VSFrame *F(Frame *f) { return reinterpret_cast<VSFrame *>(f); }
const VSFrame *F(const Frame *f) { return reinterpret_cast<const VSFrame *>(f); }
Function *Fn(VSFunction *f) { return reinterpret_cast<Function *>(f); }
VSFunction *Fn(Function *f) { return reinterpret_cast<VSFunction *>(f); }
Plugin *P(VSPlugin *p) { return reinterpret_cast<Plugin *>(p); }
const Plugin *P(const VSPlugin *p) { return reinterpret_cast<const Plugin *>(p); }
VSPlugin *P(Plugin *p) { return reinterpret_cast<VSPlugin *>(p); }
const PluginFunction *PF(VSPluginFunction *f) { return reinterpret_cast<const PluginFunction *>(f); }
// The API declares this handle without const, so const is cast away on the way out. The functions
// here only read through it.
VSPluginFunction *PF(const PluginFunction *f) { return reinterpret_cast<VSPluginFunction *>(const_cast<PluginFunction *>(f)); }
FrameContext *X(VSFrameContext *c) { return reinterpret_cast<FrameContext *>(c); }
VSFrameContext *X(FrameContext *c) { return reinterpret_cast<VSFrameContext *>(c); }
const VideoFormatV4 *VF(const VSVideoFormat *f) { return reinterpret_cast<const VideoFormatV4 *>(f); }
GenericFn G(auto fn) { return reinterpret_cast<GenericFn>(fn); }

// A getter failed and the caller gave no error out-parameter.
void unchecked_get(const char *what, const char *key) {
    api_misuse(nullptr, std::string(what) + ": reading \"" + (key ? key : "") + "\" failed and no error argument was given");
}

// Each map getter ends here. The code is stored when the caller gave a place for it, also for
// success; otherwise only a failure is reported.
int report(int e, int *error, const char *what, const char *key) {
    if (error) *error = e;
    else if (e) unchecked_get(what, key);
    return e;
}

const char *K(const char *key) { return key ? key : ""; }

// ---- filters and nodes -------------------------------------------------------

// The instance is handed over even when the filter is refused: it is freed then.
void free_refused(VSFilterFree free, void *instanceData, VSCore *core) {
    // The free function is optional. It runs through v4::call_filter_free, so an exception it
    // throws is caught there and does not reach the plugin's create call.
    if (free) v4::call_filter_free(G(free), instanceData, C(core));
}

// Common part of createVideoFilter and createVideoFilter2. It returns the new node, or null with a
// text in error, and leaves it to the caller how that text is reported.
Node *make_video_filter(const char *name, const VSVideoInfo *vi, VSFilterGetFrame getFrame, VSFilterFree free,
                        int filterMode, void *instanceData, VSCore *core, std::string &error) {
    // vi is dereferenced in the call below, so null has to be sorted out first. The core never
    // sees the filter in that case, which is why the instance is freed here.
    if (!vi) {
        error = std::string(name ? name : "") + ": no video info given";
        free_refused(free, instanceData, core);
        return nullptr;
    }
    // The 4 marks the callbacks as API 4, and the filter mode is translated from the API 4
    // numbering.
    return create_video_filter(C(core), name ? name : "", *reinterpret_cast<const VideoInfoV4 *>(vi), G(getFrame),
                               G(free), 4, instanceData, filter_mode_v4(filterMode), error);
}

void VS_CC createVideoFilter(VSMap *out, const char *name, const VSVideoInfo *vi, VSFilterGetFrame getFrame,
                             VSFilterFree free, int filterMode, const VSFilterDependency *, int, void *instanceData,
                             VSCore *core) {
    std::string error;
    Node *node = make_video_filter(name, vi, getFrame, free, filterMode, instanceData, core, error);
    // A failure goes into the out map. On success the handle takes over the reference returned
    // with the node, and the node is appended to "clip", so entries already there are kept.
    if (!node) M(out)->set_error(error);
    else M(out)->set_node("clip", NodeHandle(node, true), true);
}

VSNode *VS_CC createVideoFilter2(const char *name, const VSVideoInfo *vi, VSFilterGetFrame getFrame, VSFilterFree free,
                                 int filterMode, const VSFilterDependency *, int, void *instanceData, VSCore *core) {
    std::string error;
    Node *node = make_video_filter(name, vi, getFrame, free, filterMode, instanceData, core, error);
    // There is no out map to carry the text, so it is reported as misuse on the core and the
    // caller sees only the null result.
    if (!node) api_misuse(C(core), error);
    return N(node);
}

void VS_CC createAudioFilter(VSMap *out, const char *name, const VSAudioInfo *, VSFilterGetFrame, VSFilterFree free, int,
                             const VSFilterDependency *, int, void *instanceData, VSCore *core) {
    // The message is built before the instance is freed, so a name that is stored inside the
    // instance data can still be read. The instance is freed because the caller has handed it
    // over, even though no filter is made.
    M(out)->set_error(std::string(name ? name : "") + ": audio is not supported by this host");
    free_refused(free, instanceData, core);
}

VSNode *VS_CC createAudioFilter2(const char *name, const VSAudioInfo *, VSFilterGetFrame, VSFilterFree free, int,
                                 const VSFilterDependency *, int, void *instanceData, VSCore *core) {
    // Same refusal as above, with the text going to api_misuse since there is no map to hold it.
    api_misuse(C(core), std::string(name ? name : "") + ": audio is not supported by this host");
    free_refused(free, instanceData, core);
    return nullptr;
}

int VS_CC setLinearFilter(VSNode *) { return 0; }
// Only cmForceDisable switches the cache off; every other mode switches it on. The setting belongs
// to the filter, so it affects all outputs of that filter and not just this node.
void VS_CC setCacheMode(VSNode *node, int mode) { N(node)->filter->set_cache_enabled(mode != cmForceDisable); }
// The values are accepted and have no effect.
void VS_CC setCacheOptions(VSNode *, int, int, int) {}
void VS_CC freeNode(VSNode *node) { if (node) node_release(N(node)); }
// The same pointer comes back with one more reference, so freeNode has to be called once more. The
// node must not be null.
VSNode *VS_CC addNodeRef(VSNode *node) { node_add_ref(N(node)); return node; }
// No audio node can be created through this table, so the answer does not depend on the node.
int VS_CC getNodeType(VSNode *) { return mtVideo; }
// The node carries its video info in both API forms; this is the address of the API 4 one. It
// stays owned by the node.
const VSVideoInfo *VS_CC getVideoInfo(VSNode *node) { return reinterpret_cast<const VSVideoInfo *>(&N(node)->vi4); }
const VSAudioInfo *VS_CC getAudioInfo(VSNode *) { return nullptr; }

// ---- frames --------------------------------------------------------------------

VSFrame *VS_CC newVideoFrame(const VSVideoFormat *format, int width, int height, const VSFrame *propSrc, VSCore *core) {
    // The caller's format struct may be a copy, for example one filled by queryVideoFormat. by_v4
    // finds the core's Format that matches it.
    return F(new_video_frame(C(core), C(core)->formats().by_v4(VF(format)), width, height, F(propSrc)));
}

VSFrame *VS_CC newVideoFrame2(const VSVideoFormat *format, int width, int height, const VSFrame **planeSrc,
                              const int *planes, const VSFrame *propSrc, VSCore *core) {
    // VSFrame and Frame pointers are the same addresses, so the array of plane sources is passed
    // on without converting its elements.
    return F(new_video_frame2(C(core), C(core)->formats().by_v4(VF(format)), width, height,
                              reinterpret_cast<const Frame **>(planeSrc), planes, F(propSrc)));
}

VSFrame *VS_CC newAudioFrame(const VSAudioFormat *, int, const VSFrame *, VSCore *core) {
    // Audio frames are refused with a message and a null result, in line with the audio filter
    // calls above.
    api_misuse(C(core), "newAudioFrame: audio is not supported by this host");
    return nullptr;
}

VSFrame *VS_CC newAudioFrame2(const VSAudioFormat *, int, const VSFrame **, const int *, const VSFrame *, VSCore *core) {
    api_misuse(C(core), "newAudioFrame2: audio is not supported by this host");
    return nullptr;
}

void VS_CC freeFrame(const VSFrame *f) { if (f) F(f)->release(); }
// Adds a reference and returns the same frame. A frame must be given here, while freeFrame accepts
// null.
const VSFrame *VS_CC addFrameRef(const VSFrame *f) { F(f)->add_ref(); return f; }
VSFrame *VS_CC copyFrame(const VSFrame *f, VSCore *) { return F(Frame::copy(F(f))); }
// Both getters return the frame's own map, so it must not be passed to freeMap. It goes away
// together with the frame.
const VSMap *VS_CC getFramePropertiesRO(const VSFrame *f) { return M(&F(f)->props()); }
VSMap *VS_CC getFramePropertiesRW(VSFrame *f) { return M(&F(f)->props()); }

// All per-plane getters ask here first. On a null frame or an index the frame does not have, the
// misuse is reported under the getter's name and the getter returns 0 or null.
bool plane_ok(const Frame *f, int plane, const char *what) {
    if (f && f->valid_plane(plane)) return true;
    api_misuse(nullptr, std::string(what) + ": plane " + std::to_string(plane) + " does not exist");
    return false;
}

ptrdiff_t VS_CC getStride(const VSFrame *f, int plane) { return plane_ok(F(f), plane, "getStride") ? F(f)->stride(plane) : 0; }
const uint8_t *VS_CC getReadPtr(const VSFrame *f, int plane) {
    return plane_ok(F(f), plane, "getReadPtr") ? F(f)->read_ptr(plane) : nullptr;
}
uint8_t *VS_CC getWritePtr(VSFrame *f, int plane) {
    return plane_ok(F(f), plane, "getWritePtr") ? F(f)->write_ptr(plane) : nullptr;
}
const VSVideoFormat *VS_CC getVideoFrameFormat(const VSFrame *f) {
    // This is the address of the v4 record inside the frame's Format, not a copy, so the caller
    // must neither free nor change it.
    return reinterpret_cast<const VSVideoFormat *>(&F(f)->format()->v4);
}
const VSAudioFormat *VS_CC getAudioFrameFormat(const VSFrame *) { return nullptr; }
int VS_CC getFrameType(const VSFrame *) { return mtVideo; }
int VS_CC getFrameWidth(const VSFrame *f, int plane) { return plane_ok(F(f), plane, "getFrameWidth") ? F(f)->width(plane) : 0; }
int VS_CC getFrameHeight(const VSFrame *f, int plane) {
    return plane_ok(F(f), plane, "getFrameHeight") ? F(f)->height(plane) : 0;
}
// The length counts audio samples, and frames here hold only video.
int VS_CC getFrameLength(const VSFrame *) { return 0; }

// ---- formats -------------------------------------------------------------------

int VS_CC getVideoFormatName(const VSVideoFormat *format, char *buffer) {
    // The result is 1 if a name was written and 0 if not. On 0 the buffer is left as it was.
    if (!format || !buffer) return 0;
    std::string name;
    // The undefined family gets its name before the validity check, so the other fields do not
    // matter in that case.
    if (format->colorFamily == cfUndefined) name = "Undefined";
    else if (valid_format(format->colorFamily, format->sampleType, format->bitsPerSample, format->subSamplingW, format->subSamplingH))
        name = format_name(format->colorFamily, format->sampleType, format->bitsPerSample, format->subSamplingW, format->subSamplingH);
    else return 0;
    // The caller's buffer must hold at least 32 bytes, as no size is passed in. A longer name
    // would be cut to 31 characters plus the terminating zero.
    std::snprintf(buffer, 32, "%s", name.c_str());
    return 1;
}

int VS_CC getAudioFormatName(const VSAudioFormat *, char *) { return 0; }

int VS_CC queryVideoFormat(VSVideoFormat *format, int colorFamily, int sampleType, int bitsPerSample, int subSamplingW,
                           int subSamplingH, VSCore *core) {
    if (!format) return 0;
    *format = VSVideoFormat{};
    // An undefined format is a valid answer: the struct has just been cleared and the call
    // succeeds without asking the registry.
    if (colorFamily == cfUndefined) return 1;
    const Format *f = C(core)->formats().get(colorFamily, sampleType, bitsPerSample, subSamplingW, subSamplingH);
    // On failure the caller is left with the cleared struct, not with what it held before the
    // call.
    if (!f) return 0;
    // The caller gets its own copy, so nothing has to be kept alive or freed.
    std::memcpy(format, &f->v4, sizeof *format);
    return 1;
}

int VS_CC queryAudioFormat(VSAudioFormat *, int, int, uint64_t, VSCore *) { return 0; }

uint32_t VS_CC queryVideoFormatID(int colorFamily, int sampleType, int bitsPerSample, int subSamplingW, int subSamplingH,
                                  VSCore *) {
    // The id is computed from the arguments alone, which is why the core is not needed. Invalid
    // combinations are sorted out first, as they would otherwise be packed into an id that belongs
    // to no format; 0 is returned for them.
    if (!valid_format(colorFamily, sampleType, bitsPerSample, subSamplingW, subSamplingH)) return 0;
    return packed_format_id(colorFamily, sampleType, bitsPerSample, subSamplingW, subSamplingH);
}

int VS_CC getVideoFormatByID(VSVideoFormat *format, uint32_t id, VSCore *core) {
    if (!format) return 0;
    *format = VSVideoFormat{};
    // The struct was cleared just before, so an unknown id leaves it cleared and returns 0. The
    // API 3 counterpart returns a pointer to the registered format instead of a copy.
    const Format *f = C(core)->formats().by_id(id);
    if (!f) return 0;
    std::memcpy(format, &f->v4, sizeof *format);
    return 1;
}

// ---- frame requests ------------------------------------------------------------

const VSFrame *VS_CC getFrame(int n, VSNode *node, char *errorMsg, int bufSize) {
    return F(get_frame_into(N(node), n, errorMsg, bufSize));
}

// Adapter between the callback shape shared by both tables and the API 4 type. getFrameAsync
// passes it along with the plugin's callback, and it forwards the result to v4::call_frame_done.
void frame_done(void *, GenericFn cb, void *user, Frame *f, int n, Node *node, const char *error) {
    v4::call_frame_done(cb, user, f, n, node, error);
}

void VS_CC getFrameAsync(int n, VSNode *node, VSFrameDoneCallback callback, void *userData) {
    get_frame_async(N(node), n, frame_done, G(callback), userData);
}

// The frame must have been asked for with requestFrameFilter in an earlier activation of the same
// context.
const VSFrame *VS_CC getFrameFilter(int n, VSNode *node, VSFrameContext *ctx) { return F(X(ctx)->input_frame(N(node), n)); }
void VS_CC requestFrameFilter(int n, VSNode *node, VSFrameContext *ctx) { X(ctx)->request(N(node), n); }
void VS_CC releaseFrameEarly(VSNode *node, int n, VSFrameContext *ctx) { X(ctx)->release_input(N(node), n); }
// Lets a get-frame callback hand over a frame other than the one it was asked for, under its own
// number n.
void VS_CC cacheFrame(const VSFrame *frame, int n, VSFrameContext *ctx) { X(ctx)->cache_extra(const_cast<Frame *>(F(frame)), n); }
void VS_CC setFilterError(const char *errorMessage, VSFrameContext *ctx) { X(ctx)->set_error(errorMessage); }

// ---- functions -----------------------------------------------------------------

VSFunction *VS_CC createFunction(VSPublicFunction func, void *userData, VSFreeFunctionData free, VSCore *core) {
    // The 4 records that func has the API 4 type. The function object takes the user data along
    // with its free function, and the caller releases the object with freeFunction.
    return Fn(new Function(C(core), 4, G(func), userData, G(free)));
}
void VS_CC freeFunction(VSFunction *f) { if (f) Fn(f)->release(); }
VSFunction *VS_CC addFunctionRef(VSFunction *f) { Fn(f)->add_ref(); return f; }
// Works for functions made through either table, because the object itself knows how to call its
// callback. Both maps are dereferenced, so neither may be null.
void VS_CC callFunction(VSFunction *func, const VSMap *in, VSMap *out) { Fn(func)->call(*M(in), *M(out)); }

// ---- maps ----------------------------------------------------------------------

VSMap *VS_CC createMap() { return M(new Map); }
// A null map is accepted, as delete ignores it. Maps that live inside a frame must not be passed.
void VS_CC freeMap(VSMap *map) { delete M(map); }
void VS_CC clearMap(VSMap *map) { M(map)->clear(); }
void VS_CC copyMap(const VSMap *src, VSMap *dst) { M(src)->copy_into(*M(dst)); }
// Without a message a fixed text is used, so the map is marked as failed in any case.
void VS_CC mapSetError(VSMap *map, const char *errorMessage) { M(map)->set_error(errorMessage ? errorMessage : "Error: no error given"); }
const char *VS_CC mapGetError(const VSMap *map) { return M(map)->error(); }
int VS_CC mapNumKeys(const VSMap *map) { return M(map)->num_keys(); }
const char *VS_CC mapGetKey(const VSMap *map, int index) { return M(map)->key(index); }
int VS_CC mapDeleteKey(VSMap *map, const char *key) { return M(map)->erase(K(key)) ? 1 : 0; }
int VS_CC mapNumElements(const VSMap *map, const char *key) { return M(map)->num_elements(K(key)); }
// The core's PropType values equal the API 4 constants, so a cast is enough. The API 3 table has
// to translate them case by case.
int VS_CC mapGetType(const VSMap *map, const char *key) { return int(M(map)->type(K(key))); }

int VS_CC mapSetEmpty(VSMap *map, const char *key, int type) {
    // The number is checked before it is cast to PropType, so ptUnset and unknown values do not
    // reach the map. The test relies on the constants being consecutive from ptInt to
    // ptAudioFrame.
    if (type < ptInt || type > ptAudioFrame) return 1;
    return M(map)->set_empty(K(key), PropType(type)) ? 0 : 1;
}

// The core sets e, report delivers it, and the value is returned whatever the outcome. Callers
// have to look at the error before they use the value.
int64_t VS_CC mapGetInt(const VSMap *map, const char *key, int index, int *error) {
    int e;
    int64_t v = M(map)->get_int(K(key), index, e);
    report(e, error, "mapGetInt", key);
    return v;
}

int VS_CC mapGetIntSaturated(const VSMap *map, const char *key, int index, int *error) {
    int64_t v = mapGetInt(map, key, index, error);
    // Values outside the int range stop at its ends: 3000000000 becomes 2147483647, where a plain
    // cast would typically give -1294967296. Errors are already handled by mapGetInt, under whose
    // name they are reported.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

// The pointer covers all values of the key at once; mapNumElements tells how many there are.
const int64_t *VS_CC mapGetIntArray(const VSMap *map, const char *key, int *error) {
    int e;
    const int64_t *v = M(map)->get_int_array(K(key), e);
    report(e, error, "mapGetIntArray", key);
    return v;
}

// Treats each mode other than maAppend as replace, so it may be trusted only after mode_ok has
// accepted the value.
bool append_mode(int append) { return append == maAppend; }
// API 4 has just these two modes. Creating a key without a value, which API 3 does with its touch
// mode, is the job of mapSetEmpty.
bool mode_ok(int append) { return append == maReplace || append == maAppend; }

int VS_CC mapSetInt(VSMap *map, const char *key, int64_t i, int append) {
    // The test of the mode comes first, so with a bad mode the map is not touched. The result is 0
    // for success and 1 for failure, the reverse of the bool that the map returns.
    return mode_ok(append) && M(map)->set_int(K(key), i, append_mode(append)) ? 0 : 1;
}
int VS_CC mapSetIntArray(VSMap *map, const char *key, const int64_t *i, int size) {
    return M(map)->set_int_array(K(key), i, size) ? 0 : 1;
}

double VS_CC mapGetFloat(const VSMap *map, const char *key, int index, int *error) {
    int e;
    double v = M(map)->get_float(K(key), index, e);
    report(e, error, "mapGetFloat", key);
    return v;
}

float VS_CC mapGetFloatSaturated(const VSMap *map, const char *key, int index, int *error) {
    double v = mapGetFloat(map, key, index, error);
    // The largest float, held as a double so that the comparisons below lose nothing.
    constexpr double hi = std::numeric_limits<float>::max();
    // The limits are applied before the cast because converting a double beyond the float range is
    // undefined. So 1e300 and infinity both become the largest float, about 3.4e38. NaN fails both
    // comparisons and stays NaN.
    if (v > hi) return std::numeric_limits<float>::max();
    if (v < -hi) return -std::numeric_limits<float>::max();
    return float(v);
}

const double *VS_CC mapGetFloatArray(const VSMap *map, const char *key, int *error) {
    int e;
    const double *v = M(map)->get_float_array(K(key), e);
    report(e, error, "mapGetFloatArray", key);
    return v;
}

int VS_CC mapSetFloat(VSMap *map, const char *key, double d, int append) {
    return mode_ok(append) && M(map)->set_float(K(key), d, append_mode(append)) ? 0 : 1;
}
int VS_CC mapSetFloatArray(VSMap *map, const char *key, const double *d, int size) {
    return M(map)->set_float_array(K(key), d, size) ? 0 : 1;
}

const char *VS_CC mapGetData(const VSMap *map, const char *key, int index, int *error) {
    int e;
    const DataItem *d = M(map)->get_data(K(key), index, e);
    report(e, error, "mapGetData", key);
    // The bytes stay owned by the map. They are followed by a zero, but data that contains zeros
    // needs the length from mapGetDataSize.
    return d ? d->bytes.c_str() : nullptr;
}

int VS_CC mapGetDataSize(const VSMap *map, const char *key, int index, int *error) {
    int e;
    const DataItem *d = M(map)->get_data(K(key), index, e);
    report(e, error, "mapGetDataSize", key);
    // An empty item has size 0, so a failed read is shown as -1.
    return d ? int(d->bytes.size()) : -1;
}

int VS_CC mapGetDataTypeHint(const VSMap *map, const char *key, int index, int *error) {
    int e;
    const DataItem *d = M(map)->get_data(K(key), index, e);
    report(e, error, "mapGetDataTypeHint", key);
    // dtUnknown is returned both for a failed read and for data stored without a known type; only
    // the error tells the two apart.
    return d ? d->hint : dtUnknown;
}

int VS_CC mapSetData(VSMap *map, const char *key, const char *data, int size, int type, int append) {
    // Null data passes only with size 0. This also keeps strlen below from being called with null
    // when the size is negative.
    if (!mode_ok(append) || (!data && size != 0)) return 1;
    // A negative size stands for zero-terminated text, so "abc" with -1 is stored as 3 bytes.
    // Otherwise exactly size bytes are taken, embedded zeros included.
    size_t len = size < 0 ? std::strlen(data) : size_t(size);
    // Type values other than binary and UTF-8 are stored as unknown, so no other number ends up as
    // a hint in the map.
    int hint = type == dtBinary || type == dtUtf8 ? type : dtUnknown;
    return M(map)->set_data(K(key), std::string_view(data ? data : "", len), hint, append_mode(append)) ? 0 : 1;
}

VSNode *VS_CC mapGetNode(const VSMap *map, const char *key, int index, int *error) {
    int e;
    Node *n = M(map)->get_node(K(key), index, e);
    report(e, error, "mapGetNode", key);
    return N(n);
}

int VS_CC mapSetNode(VSMap *map, const char *key, VSNode *node, int append) {
    if (!mode_ok(append) || !node) return 1;
    // The false makes the handle add a reference, so the caller keeps its own and must still free
    // it. mapConsumeNode is the variant that takes the caller's reference.
    return M(map)->set_node(K(key), NodeHandle(N(node), false), append_mode(append)) ? 0 : 1;
}

int VS_CC mapConsumeNode(VSMap *map, const char *key, VSNode *node, int append) {
    if (!node) return 1;
    NodeHandle h(N(node), true); // released here if the map refuses it
    // The handle was made before this test on purpose: the caller's reference is used up on a bad
    // mode too. After any call with a node, the caller must not free it again.
    if (!mode_ok(append)) return 1;
    return M(map)->set_node(K(key), std::move(h), append_mode(append)) ? 0 : 1;
}

const VSFrame *VS_CC mapGetFrame(const VSMap *map, const char *key, int index, int *error) {
    int e;
    Frame *f = M(map)->get_frame(K(key), index, e);
    report(e, error, "mapGetFrame", key);
    return F(f);
}

int VS_CC mapSetFrame(VSMap *map, const char *key, const VSFrame *f, int append) {
    if (!mode_ok(append) || !f) return 1;
    // The map gets its own reference through share, and the caller's stays with the caller.
    return M(map)->set_frame(K(key), Ref<Frame>::share(const_cast<Frame *>(F(f))), append_mode(append)) ? 0 : 1;
}

int VS_CC mapConsumeFrame(VSMap *map, const char *key, const VSFrame *f, int append) {
    if (!f) return 1;
    // adopt takes over the caller's reference without adding one. It stands before the mode test
    // so that a refused frame is released when r goes out of scope, and the caller gives up its
    // reference either way.
    auto r = Ref<Frame>::adopt(const_cast<Frame *>(F(f)));
    if (!mode_ok(append)) return 1;
    return M(map)->set_frame(K(key), std::move(r), append_mode(append)) ? 0 : 1;
}

VSFunction *VS_CC mapGetFunction(const VSMap *map, const char *key, int index, int *error) {
    int e;
    Function *f = M(map)->get_function(K(key), index, e);
    report(e, error, "mapGetFunction", key);
    return Fn(f);
}

int VS_CC mapSetFunction(VSMap *map, const char *key, VSFunction *func, int append) {
    if (!mode_ok(append) || !func) return 1;
    // The function object is shared, so the caller still has to call freeFunction for its own
    // reference.
    return M(map)->set_function(K(key), Ref<Function>::share(Fn(func)), append_mode(append)) ? 0 : 1;
}

int VS_CC mapConsumeFunction(VSMap *map, const char *key, VSFunction *func, int append) {
    if (!func) return 1;
    // Takes over the caller's reference ahead of the mode test, so it is dropped on failure and
    // moved into the map on success.
    auto r = Ref<Function>::adopt(Fn(func));
    if (!mode_ok(append)) return 1;
    return M(map)->set_function(K(key), std::move(r), append_mode(append)) ? 0 : 1;
}

// ---- plugins -------------------------------------------------------------------

int VS_CC registerFunction(const char *name, const char *args, const char *returnType, VSPublicFunction argsFunc,
                           void *functionData, VSPlugin *plugin) {
    // A function registered without a return type is listed as returning "any". The result is 1
    // for success, unlike the map setters, where 0 means success.
    return P(plugin)->register_function(K(name), K(args), returnType ? returnType : "any", G(argsFunc), functionData) ? 1 : 0;
}

VSPlugin *VS_CC getPluginByID(const char *identifier, VSCore *core) { return P(C(core)->plugin_by_id(K(identifier))); }
VSPlugin *VS_CC getPluginByNamespace(const char *ns, VSCore *core) { return P(C(core)->plugin_by_ns(K(ns))); }
// Steps through the plugins: start with null, pass in the last result each time, and stop when
// null comes back.
VSPlugin *VS_CC getNextPlugin(VSPlugin *plugin, VSCore *core) { return P(C(core)->next_plugin(P(plugin))); }
// The strings returned by this and the following getters belong to the plugin or function object
// and must not be freed.
const char *VS_CC getPluginName(VSPlugin *plugin) { return P(plugin)->name().c_str(); }
const char *VS_CC getPluginID(VSPlugin *plugin) { return P(plugin)->id().c_str(); }
const char *VS_CC getPluginNamespace(VSPlugin *plugin) { return P(plugin)->ns().c_str(); }
VSPluginFunction *VS_CC getNextPluginFunction(VSPluginFunction *func, VSPlugin *plugin) {
    // Same walk as getNextPlugin, over the functions of one plugin; PF keeps the null that starts
    // and ends it.
    return PF(P(plugin)->next_function(PF(func)));
}
VSPluginFunction *VS_CC getPluginFunctionByName(const char *name, VSPlugin *plugin) { return PF(P(plugin)->function(K(name))); }
const char *VS_CC getPluginFunctionName(VSPluginFunction *func) { return PF(func)->name.c_str(); }
const char *VS_CC getPluginFunctionArguments(VSPluginFunction *func) { return PF(func)->args.c_str(); }
const char *VS_CC getPluginFunctionReturnType(VSPluginFunction *func) { return PF(func)->return_type.c_str(); }
const char *VS_CC getPluginPath(const VSPlugin *plugin) { return P(plugin)->path().c_str(); }
int VS_CC getPluginVersion(const VSPlugin *plugin) { return P(plugin)->version(); }

VSMap *VS_CC invoke(VSPlugin *plugin, const char *name, const VSMap *args) {
    return M(invoke_plugin(P(plugin), name, M(args)));
}

// ---- core ----------------------------------------------------------------------

VSCore *VS_CC createCore(int flags) { return C(Core::create(flags)); }
void VS_CC freeCore(VSCore *core) { if (core) C(core)->free_by_user(); }
int64_t VS_CC setMaxCacheSize(int64_t bytes, VSCore *core) { return C(core)->set_max_cache_size(bytes); }
int VS_CC setThreadCount(int threads, VSCore *core) { return C(core)->set_thread_count(threads); }
void VS_CC getCoreInfo(VSCore *core, VSCoreInfo *info) {
    // The 4 selects the record as API 4 callers expect it. It is built locally and then copied
    // into the caller's struct.
    CoreInfoRecord r = C(core)->info(4);
    std::memcpy(info, &r, sizeof r);
}
int VS_CC getAPIVersion() { return VAPOURSYNTH_API_VERSION; }

// The type is passed on as it comes, because the core uses the API 4 levels; only API 3 needs a
// conversion.
void VS_CC logMessage(int msgType, const char *msg, VSCore *core) { log_message(C(core), msgType, msg ? msg : ""); }

VSLogHandle *VS_CC addLogHandler(VSLogHandler handler, VSLogHandlerFree free, void *userData, VSCore *core) {
    if (!handler) return nullptr;
    // The handler is added to the log of this core, so it has to be removed through the same core.
    int id = C(core)->log().add(LogHandler{4, G(handler), G(free), userData});
    // The handle is the integer id dressed up as a pointer, not an address, so nothing may read
    // through it. Going by way of intptr_t gives the number the width of a pointer. Null is the
    // answer when no handler was given.
    return reinterpret_cast<VSLogHandle *>(intptr_t(id));
}

int VS_CC removeLogHandler(VSLogHandle *handle, VSCore *core) {
    // Undoes the conversion in addLogHandler to get the id back; the result is 1 only if the log
    // had such a handler.
    return C(core)->log().remove(int(reinterpret_cast<intptr_t>(handle))) ? 1 : 0;
}

// Entries are bound to the struct members by position, so this order has to match VSAPI in
// vsapi4.h. The compiler notices a wrong place only if the types differ: getPluginName and
// getPluginID could be exchanged without an error.
const VSAPI kApi = {
    createVideoFilter, createVideoFilter2, createAudioFilter, createAudioFilter2, setLinearFilter, setCacheMode,
    setCacheOptions, freeNode, addNodeRef, getNodeType, getVideoInfo, getAudioInfo, newVideoFrame, newVideoFrame2,
    newAudioFrame, newAudioFrame2, freeFrame, addFrameRef, copyFrame, getFramePropertiesRO, getFramePropertiesRW,
    getStride, getReadPtr, getWritePtr, getVideoFrameFormat, getAudioFrameFormat, getFrameType, getFrameWidth,
    getFrameHeight, getFrameLength, getVideoFormatName, getAudioFormatName, queryVideoFormat, queryAudioFormat,
    queryVideoFormatID, getVideoFormatByID, getFrame, getFrameAsync, getFrameFilter, requestFrameFilter,
    releaseFrameEarly, cacheFrame, setFilterError, createFunction, freeFunction, addFunctionRef, callFunction,
    createMap, freeMap, clearMap, copyMap, mapSetError, mapGetError, mapNumKeys, mapGetKey, mapDeleteKey,
    mapNumElements, mapGetType, mapSetEmpty, mapGetInt, mapGetIntSaturated, mapGetIntArray, mapSetInt, mapSetIntArray,
    mapGetFloat, mapGetFloatSaturated, mapGetFloatArray, mapSetFloat, mapSetFloatArray, mapGetData, mapGetDataSize,
    mapGetDataTypeHint, mapSetData, mapGetNode, mapSetNode, mapConsumeNode, mapGetFrame, mapSetFrame, mapConsumeFrame,
    mapGetFunction, mapSetFunction, mapConsumeFunction, registerFunction, getPluginByID, getPluginByNamespace,
    getNextPlugin, getPluginName, getPluginID, getPluginNamespace, getNextPluginFunction, getPluginFunctionByName,
    getPluginFunctionName, getPluginFunctionArguments, getPluginFunctionReturnType, getPluginPath, getPluginVersion,
    invoke, createCore, freeCore, setMaxCacheSize, setThreadCount, getCoreInfo, getAPIVersion, logMessage,
    addLogHandler, removeLogHandler,
};

// ---- plugin entry table ----------------------------------------------------------

int VS_CC pluginGetAPIVersion() { return VAPOURSYNTH_API_VERSION; }

// Called by the plugin from its entry point. It returns 1 on success and 0 on refusal, and the
// reason for a refusal is also kept as the plugin's load error.
int VS_CC configPlugin(const char *identifier, const char *pluginNamespace, const char *name, int pluginVersion,
                       int apiVersion, int flags, VSPlugin *plugin) {
    std::string error;
    // Of the flags only pcModifiable is used here; the masked value converts to true when that bit
    // is set.
    if (P(plugin)->configure(K(identifier), K(pluginNamespace), K(name), pluginVersion, apiVersion, flags & pcModifiable, error))
        return 1;
    P(plugin)->set_load_error(error);
    return 0;
}

// The small table a plugin gets while it is being loaded. It has static storage, so a plugin may
// keep the pointer after its entry point has returned.
const VSPLUGINAPI kPluginApi = {pluginGetAPIVersion, configPlugin, registerFunction};

} // namespace

namespace framehost::v4 {

// Returned without its type, because the API 3 header defines a VSAPI of its own and the two
// cannot be included together.
const void *table() { return &kApi; }

void call_public(GenericFn fn, const Map &in, Map &out, void *user, Core *core) {
    // Restores the type that G erased and adds the core and this table as the last arguments, so
    // the callback can go on to call the host.
    reinterpret_cast<VSPublicFunction>(fn)(M(&in), M(&out), user, C(core), &kApi);
}

// API 4 callbacks receive the instance pointer itself, so it is a void * here and the callback
// cannot replace it.
const Frame *call_get_frame(GenericFn fn, int n, Activation reason, void *instance, void **frame_data, FrameContext *ctx,
                            Core *core) {
    // There is no activation for single finished inputs in this mapping: FrameReady arrives as
    // arAllFramesReady, like whatever else is neither Initial nor Error.
    int ar = reason == Activation::Initial ? arInitial : reason == Activation::Error ? arError : arAllFramesReady;
    // Exceptions stop here. They are recorded on the frame context with the filter's name in
    // front, and null is returned in place of a frame.
    try {
        return F(reinterpret_cast<VSFilterGetFrame>(fn)(n, ar, instance, frame_data, X(ctx), C(core), &kApi));
    } catch (const std::exception &e) {
        // The joined string is a temporary that lives until set_error has returned.
        ctx->set_error((ctx->node->filter->name() + ": " + e.what()).c_str());
    } catch (...) {
        ctx->set_error((ctx->node->filter->name() + ": unknown exception").c_str());
    }
    return nullptr;
}

// Also reached through free_refused, when no filter was ever made. An exception is reported and
// dropped, since neither route has a result to put it in.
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
    // The type goes through unchanged, while call_log in the v3 namespace first converts it.
    reinterpret_cast<VSLogHandler>(fn)(type, msg, user);
}

// The plugin gets only kPluginApi at this point, through which it configures itself and registers
// its functions. An exception from the entry point becomes the plugin's load error, along with its
// path.
void call_plugin_init(GenericFn entry, Plugin *plugin) {
    try {
        reinterpret_cast<VSInitPlugin>(entry)(P(plugin), &kPluginApi);
    } catch (const std::exception &e) {
        plugin->set_load_error("Plugin " + plugin->path() + " failed to initialise: " + e.what());
    } catch (...) {
        plugin->set_load_error("Plugin " + plugin->path() + " failed to initialise");
    }
}

} // namespace framehost::v4
