// The small C++ host API: RAII handles over the API-4 table, for tests and
// tools (the Python binding keeps its own, in python/src).  Header-only; it
// needs nothing from the host but the exported getVapourSynthAPI, so it also
// works against any other host of the API.
//
// Ownership: every handle owns exactly one reference and releases it in its
// destructor; copies add a reference.  Errors from the host become
// fh::Error carrying the host's text.
#pragma once

#include "vsapi4.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fh {

// Adds no state to std::runtime_error, so callers can catch host failures apart from other runtime
// errors.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The table is fetched once, on the first call, and the static's initialisation is thread-safe. A
// null result is kept too, so later calls throw again instead of retrying.
inline const VSAPI *api() {
    static const VSAPI *table = getVapourSynthAPI(VAPOURSYNTH_API_VERSION);
    if (!table) throw Error("the host does not provide API 4.0");
    return table;
}

// Map's declarations name these types before they are complete; the member bodies that need them
// follow after Func.
class Frame;
class Clip;
class Func;

// An owned map.  set() replaces, append() adds one element.
class Map {
public:
    Map() : map_(api()->createMap()) {}
    // Takes over the caller's map, which the destructor then frees.
    explicit Map(VSMap *adopt) : map_(adopt) {}
    Map(const Map &other) : map_(api()->createMap()) { api()->copyMap(other.map_, map_); }
    // Leaves other with a null map_. The remaining methods pass map_ on unchecked, so a moved-from
    // map has to be assigned before it is used again.
    Map(Map &&other) noexcept : map_(std::exchange(other.map_, nullptr)) {}
    // The by-value parameter is already a copy or a moved map; after the swap it carries the old
    // map away and frees it. Self-assignment works for the same reason. Frame, Clip and Func
    // assign the same way.
    Map &operator=(Map other) noexcept { std::swap(map_, other.map_); return *this; }
    ~Map() { if (map_) api()->freeMap(map_); }

    // Borrowed: the Map still owns the pointer, unlike with release(), after which the caller must
    // free it.
    VSMap *get() const { return map_; }
    VSMap *release() { return std::exchange(map_, nullptr); }

    Map &set(const char *key, int64_t v) { api()->mapSetInt(map_, key, v, maReplace); return *this; }
    // Without this overload a plain int would be ambiguous between int64_t and double.
    Map &set(const char *key, int v) { return set(key, int64_t(v)); }
    Map &set(const char *key, double v) { api()->mapSetFloat(map_, key, v, maReplace); return *this; }
    Map &set(const char *key, const std::string &v) {
        // The length is passed explicitly, so zero bytes inside the string are stored as well.
        api()->mapSetData(map_, key, v.data(), int(v.size()), dtUtf8, maReplace);
        return *this;
    }
    Map &set(const char *key, const char *v) { return set(key, std::string(v)); }
    inline Map &set(const char *key, const Clip &v);
    inline Map &set(const char *key, const Frame &v);
    inline Map &set(const char *key, const Func &v);
    Map &set(const char *key, const std::vector<int64_t> &v) {
        api()->mapSetIntArray(map_, key, v.data(), int(v.size()));
        return *this;
    }
    Map &set(const char *key, const std::vector<double> &v) {
        api()->mapSetFloatArray(map_, key, v.data(), int(v.size()));
        return *this;
    }
    inline Map &set(const char *key, const std::vector<Clip> &v);

    // Appending has no int overload, so a plain int has to be cast to int64_t or double.
    Map &append(const char *key, int64_t v) { api()->mapSetInt(map_, key, v, maAppend); return *this; }
    Map &append(const char *key, double v) { api()->mapSetFloat(map_, key, v, maAppend); return *this; }
    Map &append(const char *key, const std::string &v) {
        api()->mapSetData(map_, key, v.data(), int(v.size()), dtUtf8, maAppend);
        return *this;
    }
    inline Map &append(const char *key, const Clip &v);

    // A missing key counts as -1 elements, so a key that exists but is empty still gives true.
    bool has(const char *key) const { return api()->mapNumElements(map_, key) >= 0; }
    // Gives -1 for a missing key, so test for that before using the result as a loop bound or
    // size.
    int size(const char *key) const { return api()->mapNumElements(map_, key); }
    int type(const char *key) const { return api()->mapGetType(map_, key); }

    int64_t get_int(const char *key, int index = 0) const {
        int err = 0;
        int64_t v = api()->mapGetInt(map_, key, index, &err);
        check(err, key);
        return v;
    }
    double get_float(const char *key, int index = 0) const {
        int err = 0;
        double v = api()->mapGetFloat(map_, key, index, &err);
        check(err, key);
        return v;
    }
    std::string get_data(const char *key, int index = 0) const {
        int err = 0;
        const char *p = api()->mapGetData(map_, key, index, &err);
        // Has to come before p is used, as a failed read gives no data to build the string from.
        check(err, key);
        // Uses the stored size instead of searching for a terminator, so data with zero bytes
        // comes back whole.
        return std::string(p, size_t(api()->mapGetDataSize(map_, key, index, &err)));
    }
    inline Clip get_clip(const char *key = "clip", int index = 0) const;
    inline Frame get_frame(const char *key, int index = 0) const;

    // The error state of the map, or "" when there is none.
    std::string error() const {
        const char *e = api()->mapGetError(map_);
        return e ? e : "";
    }

private:
    // Turns the error code of a read into an exception; the getters call it before they use the
    // value.
    static void check(int err, const char *key) {
        if (err) throw Error(std::string("map: cannot read key \"") + key + "\" (error " + std::to_string(err) + ")");
    }
    // Owned; null only after a move or release().
    VSMap *map_;
};

// A frame reference; writable only while it is the sole owner of a frame it made.
class Frame {
public:
    Frame() = default;
    // Takes over a reference the caller already owns and adds none. Adopting a borrowed pointer
    // would release one reference too many.
    static Frame adopt(const VSFrame *f) { Frame r; r.frame_ = f; return r; }
    // Copying an empty handle gives an empty handle, without a call to the host.
    Frame(const Frame &o) : frame_(o.frame_ ? api()->addFrameRef(o.frame_) : nullptr) {}
    Frame(Frame &&o) noexcept : frame_(std::exchange(o.frame_, nullptr)) {}
    Frame &operator=(Frame o) noexcept { std::swap(frame_, o.frame_); return *this; }
    ~Frame() { if (frame_) api()->freeFrame(frame_); }

    explicit operator bool() const { return frame_ != nullptr; }
    const VSFrame *get() const { return frame_; }
    const VSFrame *release() { return std::exchange(frame_, nullptr); }

    // This and the accessors below hand frame_ to the host unchecked, so an empty handle must be
    // ruled out first.
    const VSVideoFormat &format() const { return *api()->getVideoFrameFormat(frame_); }
    int width(int plane = 0) const { return api()->getFrameWidth(frame_, plane); }
    int height(int plane = 0) const { return api()->getFrameHeight(frame_, plane); }
    ptrdiff_t stride(int plane = 0) const { return api()->getStride(frame_, plane); }
    const uint8_t *read_ptr(int plane = 0) const { return api()->getReadPtr(frame_, plane); }
    // Only for frames this handle made (Core::new_frame, copy()).
    uint8_t *write_ptr(int plane = 0) { return api()->getWritePtr(const_cast<VSFrame *>(frame_), plane); }

    // The stride counts bytes, so it is applied before the cast: with a stride of 64, row 2 starts
    // at byte 128. T must match the sample size of the format.
    template <typename T> const T *row(int plane, int y) const {
        return reinterpret_cast<const T *>(read_ptr(plane) + stride(plane) * y);
    }
    template <typename T> T *write_row(int plane, int y) {
        return reinterpret_cast<T *>(write_ptr(plane) + stride(plane) * y);
    }
    // x counts samples of type T, not bytes, and no index is checked.
    template <typename T> T at(int plane, int x, int y) const { return row<T>(plane, y)[x]; }

    // Properties: read-only view, or writable on frames this handle made.
    const VSMap *props() const { return api()->getFramePropertiesRO(frame_); }
    // frame_ is held as const for read-only and writable frames alike, hence the cast.
    VSMap *props_rw() { return api()->getFramePropertiesRW(const_cast<VSFrame *>(frame_)); }
    int64_t prop_int(const char *key, int index = 0) const {
        int err = 0;
        int64_t v = api()->mapGetInt(props(), key, index, &err);
        if (err) throw Error(std::string("frame property \"") + key + "\" missing or not an int");
        return v;
    }
    double prop_float(const char *key, int index = 0) const {
        int err = 0;
        double v = api()->mapGetFloat(props(), key, index, &err);
        if (err) throw Error(std::string("frame property \"") + key + "\" missing or not a float");
        return v;
    }
    bool has_prop(const char *key) const { return api()->mapNumElements(props(), key) >= 0; }

    // The host's copy is a new frame that can be written without changing this one; adopt() takes
    // over its only reference.
    Frame copy(VSCore *core) const { return adopt(api()->copyFrame(frame_, core)); }

private:
    const VSFrame *frame_ = nullptr;
};

// A clip (video node) reference.
class Clip {
public:
    Clip() = default;
    // Takes over the caller's reference, like Frame::adopt.
    static Clip adopt(VSNode *n) { Clip c; c.node_ = n; return c; }
    Clip(const Clip &o) : node_(o.node_ ? api()->addNodeRef(o.node_) : nullptr) {}
    Clip(Clip &&o) noexcept : node_(std::exchange(o.node_, nullptr)) {}
    Clip &operator=(Clip o) noexcept { std::swap(node_, o.node_); return *this; }
    ~Clip() { if (node_) api()->freeNode(node_); }

    explicit operator bool() const { return node_ != nullptr; }
    VSNode *get() const { return node_; }
    VSNode *release() { return std::exchange(node_, nullptr); }

    // The reference points into data of the node, so it must not outlive the last handle to that
    // node.
    const VSVideoInfo &info() const { return *api()->getVideoInfo(node_); }
    int width() const { return info().width; }
    int height() const { return info().height; }
    int num_frames() const { return info().numFrames; }
    const VSVideoFormat &format() const { return info().format; }

    // Synchronous fetch; throws with the host's error text.
    Frame frame(int n) const {
        // Zeroed so that an empty message can be told from a real one when the fetch fails.
        char msg[1024] = {0};
        // Blocks until the frame is ready, so it does not belong inside a filter's own get-frame
        // callback, where it can deadlock.
        const VSFrame *f = api()->getFrame(n, node_, msg, sizeof msg);
        if (!f) throw Error(msg[0] ? msg : "getFrame failed without a message");
        return Frame::adopt(f);
    }
    // The error text a fetch of frame n gives, or "" when it succeeds.
    std::string frame_error(int n) const {
        char msg[1024] = {0};
        const VSFrame *f = api()->getFrame(n, node_, msg, sizeof msg);
        // Only the message matters here, so the fetched frame is released at once.
        if (f) { api()->freeFrame(f); return ""; }
        return msg[0] ? msg : "getFrame failed without a message";
    }

private:
    VSNode *node_ = nullptr;
};

// A reference to a host function, counted in the same way as Frame and Clip.
class Func {
public:
    Func() = default;
    static Func adopt(VSFunction *f) { Func r; r.func_ = f; return r; }
    Func(const Func &o) : func_(o.func_ ? api()->addFunctionRef(o.func_) : nullptr) {}
    Func(Func &&o) noexcept : func_(std::exchange(o.func_, nullptr)) {}
    Func &operator=(Func o) noexcept { std::swap(func_, o.func_); return *this; }
    ~Func() { if (func_) api()->freeFunction(func_); }
    VSFunction *get() const { return func_; }
    // Does not throw when the called function fails; the error stays in the returned map, where
    // error() reads it.
    Map call(const Map &in) const {
        Map out;
        api()->callFunction(func_, in.get(), out.get());
        return out;
    }

private:
    VSFunction *func_ = nullptr;
};

// The map takes its own reference to the node, so v keeps its own and may be destroyed afterwards.
inline Map &Map::set(const char *key, const Clip &v) { api()->mapSetNode(map_, key, v.get(), maReplace); return *this; }
inline Map &Map::append(const char *key, const Clip &v) { api()->mapSetNode(map_, key, v.get(), maAppend); return *this; }
inline Map &Map::set(const char *key, const std::vector<Clip> &v) {
    // Elements are appended one at a time below, so old ones have to go first. An empty vector
    // therefore leaves the key absent.
    api()->mapDeleteKey(map_, key);
    for (const Clip &c : v) api()->mapSetNode(map_, key, c.get(), maAppend);
    return *this;
}
inline Map &Map::set(const char *key, const Frame &v) { api()->mapSetFrame(map_, key, v.get(), maReplace); return *this; }
inline Map &Map::set(const char *key, const Func &v) { api()->mapSetFunction(map_, key, v.get(), maReplace); return *this; }
inline Clip Map::get_clip(const char *key, int index) const {
    int err = 0;
    VSNode *n = api()->mapGetNode(map_, key, index, &err);
    check(err, key);
    // mapGetNode returned a new reference, which the handle takes over. A failed read has already
    // thrown by this point, with no reference to release.
    return Clip::adopt(n);
}
inline Frame Map::get_frame(const char *key, int index) const {
    int err = 0;
    const VSFrame *f = api()->mapGetFrame(map_, key, index, &err);
    check(err, key);
    return Frame::adopt(f);
}

namespace detail {
// Instance data of the filter made by clip_from_frames. It owns one reference per entry, so it
// must not be copied: two destructors would release the same references.
struct FrameListSource {
    std::vector<const VSFrame *> frames;
    ~FrameListSource() { for (auto f : frames) api()->freeFrame(f); }
};
inline const VSFrame *VS_CC frame_list_get(int n, int reason, void *inst, void **, VSFrameContext *, VSCore *,
                                           const VSAPI *vsapi) {
    // The frames exist already and nothing is requested upstream, so the first call can answer
    // directly.
    if (reason != arInitial) return nullptr;
    auto *src = static_cast<FrameListSource *>(inst);
    // The host takes over the returned reference, so one is added and the list keeps its own for
    // repeated requests. The index relies on numFrames being the size of this vector.
    return vsapi->addFrameRef(src->frames[size_t(n)]);
}
// Called by the host when the filter is destroyed; deleting the source releases its frames.
inline void VS_CC frame_list_free(void *inst, VSCore *, const VSAPI *) { delete static_cast<FrameListSource *>(inst); }
} // namespace detail

// An owned core.  threads 0 means one worker per hardware thread.
class Core {
public:
    explicit Core(int threads = 0, int flags = 0) : core_(api()->createCore(flags)) {
        if (!core_) throw Error("cannot create a core");
        // Zero or a negative count leaves the host's default in place.
        if (threads > 0) api()->setThreadCount(threads, core_);
    }
    // Deleting the copy operations also rules out moves, so a Core is passed by reference.
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;
    // Frames, clips and functions that belong to the core should be released before this runs, so
    // declare the Core ahead of them.
    ~Core() { if (core_) api()->freeCore(core_); }

    VSCore *get() const { return core_; }

    // The result is borrowed and needs no release; it is null when no plugin has the namespace.
    VSPlugin *plugin(const char *ns) const { return api()->getPluginByNamespace(ns, core_); }

    // Calls ns.function(args) and returns the result map; errors stay in the map.
    Map invoke(const char *ns, const char *function, const Map &args = Map()) const {
        VSPlugin *p = plugin(ns);
        if (!p) throw Error(std::string("no plugin with namespace \"") + ns + "\"");
        return Map(api()->invoke(p, function, args.get()));
    }
    // Calls ns.function(args) and returns its "clip"; throws with the host's text.
    Clip clip(const char *ns, const char *function, const Map &args = Map()) const {
        Map out = invoke(ns, function, args);
        // Checked before get_clip, which would otherwise report only a missing key in place of the
        // host's message.
        std::string e = out.error();
        if (!e.empty()) throw Error(e);
        return out.get_clip("clip");
    }
    // The error text ns.function(args) reports, or "" when it succeeds.
    std::string error_of(const char *ns, const char *function, const Map &args = Map()) const {
        // An unknown namespace still throws from invoke; only errors reported by the function
        // itself are returned.
        return invoke(ns, function, args).error();
    }
    // Loads a plugin library; throws with the loader's text.
    void load_plugin(const std::string &path) const {
        // set() returns a reference to the temporary Map, which lives until invoke has returned.
        Map out = invoke("std", "LoadPlugin", Map().set("path", path));
        std::string e = out.error();
        if (!e.empty()) throw Error(e);
    }

    // ssw and ssh are powers of two: 1 and 1 halve the chroma planes in both directions.
    VSVideoFormat query_format(int colorFamily, int sampleType, int bits, int ssw = 0, int ssh = 0) const {
        VSVideoFormat f{};
        if (!api()->queryVideoFormat(&f, colorFamily, sampleType, bits, ssw, ssh, core_))
            throw Error("invalid video format");
        return f;
    }
    Frame new_frame(const VSVideoFormat &format, int width, int height) const {
        // No property source is given, so the frame starts without properties. Its pixels are
        // uninitialised and have to be written before they are read.
        return Frame::adopt(api()->newVideoFrame(&format, width, height, nullptr, core_));
    }
    // A clip serving the given frames (all of one format and size) in order.
    Clip clip_from_frames(const std::vector<Frame> &frames, int64_t fpsNum = 25, int64_t fpsDen = 1) const {
        // The format and size below are read from frames[0], so an empty list cannot go on.
        if (frames.empty()) throw Error("clip_from_frames: no frames");
        VSVideoInfo vi{};
        // Only the first frame is consulted; the caller has to make sure that the others match it.
        vi.format = frames[0].format();
        vi.width = frames[0].width();
        vi.height = frames[0].height();
        vi.fpsNum = fpsNum;
        vi.fpsDen = fpsDen;
        vi.numFrames = int(frames.size());
        // Held by unique_ptr so that references already collected are released if an exception
        // ends the loop early.
        auto src = std::make_unique<detail::FrameListSource>();
        // Each frame gets an extra reference, so the clip does not depend on the caller's handles
        // staying alive.
        for (const Frame &f : frames) src->frames.push_back(api()->addFrameRef(f.get()));
        // No dependencies are declared because the filter has no input nodes. Parallel mode suits
        // it, as frame_list_get only reads the vector. The release() passes ownership of the
        // source to the filter, whose free callback deletes it.
        VSNode *n = api()->createVideoFilter2("FrameList", &vi, detail::frame_list_get, detail::frame_list_free,
                                              fmParallel, nullptr, 0, src.release(), core_);
        if (!n) throw Error("clip_from_frames: the host refused the filter");
        return Clip::adopt(n);
    }

private:
    VSCore *core_;
};

} // namespace fh
