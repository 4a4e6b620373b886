// Shared machinery of the standard functions: argument reading, owned
// references, the exception boundary of create and get-frame callbacks, and
// frame-rate / duration arithmetic.
#pragma once

#include "vsapi4.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fh::stdlib {

// A refusal at creation or while producing a frame; the text is the whole
// message, function prefix included.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Read access to an argument map; integers saturate to 32 bits where asked.
class Args {
public:
    Args(const VSMap *in, const VSAPI *vsapi) : in_(in), vsapi_(vsapi) {}
    const VSMap *map() const { return in_; }

    bool has(const char *key) const { return vsapi_->mapNumElements(in_, key) > 0; }
    int count(const char *key) const {
        int n = vsapi_->mapNumElements(in_, key);
        return n < 0 ? 0 : n;
    }
    std::optional<int64_t> int64(const char *key, int index = 0) const;
    int64_t int64Or(const char *key, int64_t fallback) const { return int64(key).value_or(fallback); }
    // Saturated to the int range.
    int int32(const char *key, int fallback) const;
    bool boolean(const char *key, bool fallback) const { return int64Or(key, fallback ? 1 : 0) != 0; }
    std::optional<double> float64(const char *key, int index = 0) const;
    std::optional<std::string> data(const char *key, int index = 0) const;
    // A new reference the caller owns, or null when absent.
    VSNode *node(const char *key, int index = 0) const;
    // The same for an argument the signature requires; throws when absent.
    VSNode *requiredNode(const char *key) const;

private:
    const VSMap *in_;
    const VSAPI *vsapi_;
};

// Owned node references, released in reverse order.
class Nodes {
public:
    explicit Nodes(const VSAPI *vsapi) : vsapi_(vsapi) {}
    Nodes(const Nodes &) = delete;
    Nodes &operator=(const Nodes &) = delete;
    ~Nodes() { clear(); }

    void add(VSNode *n) { nodes_.push_back(n); }
    void clear() {
        while (!nodes_.empty()) {
            vsapi_->freeNode(nodes_.back());
            nodes_.pop_back();
        }
    }
    size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    VSNode *operator[](size_t i) const { return nodes_[i]; }
    const VSVideoInfo &info(size_t i) const { return *vsapi_->getVideoInfo(nodes_[i]); }
    std::vector<VSNode *>::const_iterator begin() const { return nodes_.begin(); }
    std::vector<VSNode *>::const_iterator end() const { return nodes_.end(); }

private:
    const VSAPI *vsapi_;
    std::vector<VSNode *> nodes_;
};

// A frame-property name given as an argument, returned as it is; refused,
// with a message prefixed by function, when the host cannot store it as a
// key (a NUL byte would also cut it short).
const std::string &propertyName(const std::string &name, const char *function, const VSAPI *vsapi);

// Reads every node under key (an array argument) into an owned list.
void readNodes(const Args &args, const char *key, Nodes &into);

// An owned frame reference.
class Frame {
public:
    Frame(const VSFrame *f, const VSAPI *vsapi) : f_(f), vsapi_(vsapi) {}
    Frame(Frame &&o) noexcept : f_(std::exchange(o.f_, nullptr)), vsapi_(o.vsapi_) {}
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
    ~Frame() { if (f_) vsapi_->freeFrame(f_); }
    const VSFrame *get() const { return f_; }
    const VSFrame *release() { return std::exchange(f_, nullptr); }

private:
    const VSFrame *f_;
    const VSAPI *vsapi_;
};

// Base of every filter instance: owns its input nodes.  The one free
// callback deletes through the virtual destructor.
struct FilterBase {
    explicit FilterBase(const VSAPI *vsapi) : nodes(vsapi) {}
    virtual ~FilterBase() = default;
    Nodes nodes;
    VSVideoInfo vi{};
};

void VS_CC freeFilter(void *instanceData, VSCore *core, const VSAPI *vsapi);

// Registers the filter; the host owns the instance from here on.
void createFilter(VSMap *out, const char *name, std::unique_ptr<FilterBase> instance, VSFilterGetFrame getFrame,
                  int mode, int requestPattern, VSCore *core, const VSAPI *vsapi);

// Puts a node on "clip" of the out map (adding a reference).
void returnNode(VSMap *out, VSNode *node, const VSAPI *vsapi);

// The exception boundary of create functions: the body's refusals and any
// other exception become the out map's error (prefixed by name for the
// latter); nothing escapes into the host.
template <typename Body>
void guardCreate(VSMap *out, const VSAPI *vsapi, const char *name, Body &&body) noexcept {
    try {
        body();
    } catch (const Refusal &e) {
        vsapi->mapSetError(out, e.what());
    } catch (const std::exception &e) {
        vsapi->mapSetError(out, (std::string(name) + ": " + e.what()).c_str());
    } catch (...) {
        vsapi->mapSetError(out, (std::string(name) + ": unknown error").c_str());
    }
}

// The same for get-frame: the error goes to the frame context.
template <typename Body>
const VSFrame *guardFrame(VSFrameContext *ctx, const VSAPI *vsapi, const char *name, Body &&body) noexcept {
    try {
        return body();
    } catch (const Refusal &e) {
        vsapi->setFilterError(e.what(), ctx);
    } catch (const std::exception &e) {
        vsapi->setFilterError((std::string(name) + ": " + e.what()).c_str(), ctx);
    } catch (...) {
        vsapi->setFilterError((std::string(name) + ": unknown error").c_str(), ctx);
    }
    return nullptr;
}

// The get-frame body of filters that hand one source frame on unchanged.
inline const VSFrame *passFrame(VSNode *node, int src, int reason, VSFrameContext *ctx, const VSAPI *vsapi) {
    if (reason == arInitial) {
        vsapi->requestFrameFilter(src, node, ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    return vsapi->getFrameFilter(src, node, ctx);
}

// Frame number n of a clip with numFrames frames, clamped to its last one.
inline int clampFrame(int n, int numFrames) { return n < numFrames ? n : numFrames - 1; }

// Requests, then fetches, frame n of every node (clamped to each clip's
// last frame).  A fetched frame of a constant-format clip must have the
// clip's format and size, since the caller reads its pixels by them;
// otherwise this throws a refusal prefixed by name.
void requestAll(int n, const Nodes &nodes, VSFrameContext *ctx, const VSAPI *vsapi);
std::vector<Frame> fetchAll(int n, const Nodes &nodes, VSFrameContext *ctx, const VSAPI *vsapi, const char *name);

// The arguments of one get-frame call.
struct FrameCall {
    int n;
    int reason;
    VSFrameContext *ctx;
    VSCore *core;
    const VSAPI *vsapi;
};

// Per plane, the input frame whose plane a new frame shares unchanged;
// null where the filter writes the plane.
using SharedPlanes = std::array<const VSFrame *, 3>;

// The get-frame body of filters that make one new frame of their own format
// and size from frame n of every input: requests the inputs; once they are
// ready fetches them (with fetchAll's checks), makes the frame with the
// first input's properties and the planes shared(src) names, and has
// fill(src, dst) write the others.  Any error becomes the frame's error,
// prefixed by name.
template <typename Shared, typename Fill>
const VSFrame *newFrameOfInputs(const FilterBase &d, const char *name, const FrameCall &call, Shared &&shared,
                                Fill &&fill) {
    const VSAPI *vsapi = call.vsapi;
    if (call.reason == arInitial) {
        requestAll(call.n, d.nodes, call.ctx, vsapi);
        return nullptr;
    }
    if (call.reason != arAllFramesReady) return nullptr;
    return guardFrame(call.ctx, vsapi, name, [&]() -> const VSFrame * {
        std::vector<Frame> src = fetchAll(call.n, d.nodes, call.ctx, vsapi, name);
        SharedPlanes planeSrc = shared(src);
        static constexpr int kPlanes[3] = {0, 1, 2};
        Frame dst(vsapi->newVideoFrame2(&d.vi.format, d.vi.width, d.vi.height, planeSrc.data(), kPlanes,
                                        src[0].get(), call.core),
                  vsapi);
        if (!dst.get()) throw Refusal(std::string(name) + ": cannot allocate a frame");
        fill(src, const_cast<VSFrame *>(dst.get()));
        return dst.release();
    });
}

// The same with every plane written by fill.
template <typename Fill>
const VSFrame *newFrameOfInputs(const FilterBase &d, const char *name, const FrameCall &call, Fill &&fill) {
    return newFrameOfInputs(d, name, call, [](const std::vector<Frame> &) { return SharedPlanes{}; }, fill);
}

// num/den in lowest terms (den > 0 kept positive).
void reduceRational(int64_t &num, int64_t &den);

// (num·mulNum)/(den·mulDen) in lowest terms; false when it does not fit in 64 bits.
bool scaleRational(int64_t &num, int64_t &den, int64_t mulNum, int64_t mulDen);

// Multiplies the _DurationNum/_DurationDen pair of props by mulNum/mulDen
// when both are present and valid; left alone otherwise.
void scaleDuration(VSMap *props, int64_t mulNum, int64_t mulDen, const VSAPI *vsapi);

// A new writable frame sharing the planes and copying the properties of src.
VSFrame *shallowCopy(const VSFrame *src, VSCore *core, const VSAPI *vsapi);

// A format known to the core from an id of either API version.
std::optional<VSVideoFormat> formatFromId(int64_t id, VSCore *core, const VSAPI *vsapi);

bool sameFormat(const VSVideoFormat &a, const VSVideoFormat &b);
inline bool isConstant(const VSVideoInfo &vi) {
    return vi.format.colorFamily != cfUndefined && vi.width > 0 && vi.height > 0;
}
bool sameFrameSize(const VSVideoInfo &a, const VSVideoInfo &b);

} // namespace fh::stdlib
