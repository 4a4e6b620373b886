// Shared types of the Python binding.  The binding reaches the host only
// through the API-4 table; every wrapper owns exactly one host reference and
// keeps the core alive, so objects may be released in any order.
#pragma once

#include "vsapi4.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fhpy {

namespace py = pybind11;

// Raised to Python as framehost.Error.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The host's API-4 table; throws Error when the host provides none.
const VSAPI *api();

// Host calls that may wait for worker threads run without the GIL, because
// those workers may need it to call Python functions.  Safe on threads that
// do not hold the GIL.
class WithoutGil {
public:
    WithoutGil() : state_(PyGILState_Check() ? PyEval_SaveThread() : nullptr) {}
    ~WithoutGil() {
        if (state_) PyEval_RestoreThread(state_);
    }
    WithoutGil(const WithoutGil &) = delete;
    WithoutGil &operator=(const WithoutGil &) = delete;

private:
    PyThreadState *state_;
};

// A core; freed when the last wrapper referring to it goes.  A borrowed core
// (owned == false) is one the host handed to a callback.
struct CoreOwner {
    VSCore *core = nullptr;
    bool owned = true;
    ~CoreOwner();
};
using CorePtr = std::shared_ptr<CoreOwner>;

// The Python Core object: one handle on a core.
struct CoreObject {
    CorePtr ref;
};

// The number of worker threads of a core.
int thread_count(VSCore *core);

struct VideoNode {
    CorePtr core;
    VSNode *node = nullptr;
    VideoNode(CorePtr c, VSNode *n) : core(std::move(c)), node(n) {}
    ~VideoNode();
    VideoNode(const VideoNode &) = delete;
    VideoNode &operator=(const VideoNode &) = delete;
    const VSVideoInfo &info() const { return *api()->getVideoInfo(node); }
};
using NodePtr = std::shared_ptr<VideoNode>;

// A frame.  Fetched frames are read-only; frames made by copy() belong to
// Python alone and are writable.  A closed frame refuses further use; its
// host reference goes at once unless a plane or the properties still hold
// it, and then with the last of them.
struct VideoFrame {
    CorePtr core;
    const VSFrame *frame = nullptr;
    bool writable = false;
    bool closed = false;
    VideoFrame(CorePtr c, const VSFrame *f, bool w) : core(std::move(c)), frame(f), writable(w) {}
    ~VideoFrame();
    VideoFrame(const VideoFrame &) = delete;
    VideoFrame &operator=(const VideoFrame &) = delete;
};
using FramePtr = std::shared_ptr<VideoFrame>;

// A function object of the host (from a map, or made from a Python callable).
struct HostFunction {
    CorePtr core;
    VSFunction *func = nullptr;
    HostFunction(CorePtr c, VSFunction *f) : core(std::move(c)), func(f) {}
    ~HostFunction();
    HostFunction(const HostFunction &) = delete;
    HostFunction &operator=(const HostFunction &) = delete;
};
using FunctionPtr = std::shared_ptr<HostFunction>;

struct VideoFormat {
    VSVideoFormat f{};
    uint32_t id = 0;
    std::string name;
};

// The format record with its id and name, as the given core knows it.
VideoFormat describe_format(const VSVideoFormat &f, VSCore *core);
// A format given as a VideoFormat or a preset id; throws Error naming `what`.
VSVideoFormat format_from_python(py::handle value, VSCore *core, const std::string &what);

// Owned map for the duration of a call.
struct MapDeleter {
    void operator()(VSMap *m) const { api()->freeMap(m); }
};
using MapPtr = std::unique_ptr<VSMap, MapDeleter>;
inline MapPtr new_map() { return MapPtr(api()->createMap()); }

// Whether a text reaches the host whole as a C string: a NUL byte would cut
// it short, and the host would see another key or name.
inline bool fits_c_string(const std::string &s) { return s.find('\0') == std::string::npos; }

// Map reading: the values of one key as a list, or the whole map as a dict
// (single values unwrapped when asked).
py::list map_values(const VSMap *m, const char *key, const CorePtr &core);
py::dict map_to_dict(const VSMap *m, const CorePtr &core, bool unwrap_single);
py::object unwrap(py::list values);

// Map writing.  `type` is an argument type of a signature ("int", "float",
// "data", "vnode", "vframe", "func"; API-3 names are accepted too).  Errors
// name the key after `context` (for example "std.Trim: ").
void map_set_typed(VSMap *m, const std::string &key, const std::string &type, bool array, py::handle value,
                   const CorePtr &core, const std::string &context);
void map_set_inferred(VSMap *m, const std::string &key, py::handle value, const CorePtr &core,
                      const std::string &context);

// Moves the elements of one key from src to dst, replacing dst's.
void move_key(VSMap *src, VSMap *dst, const std::string &key);

// A host function that calls a Python callable (taking the GIL).
VSFunction *function_from_callable(py::handle callable, const CorePtr &core);

// Registration of the classes, one function per file.
void bind_core(py::module_ &m);
void bind_format(py::module_ &m);
void bind_frame(py::module_ &m);
void bind_node(py::module_ &m);
void bind_functions(py::module_ &m);
void bind_arrays_source(py::module_ &m);
void bind_frame_selection(py::module_ &m);
void bind_clip_output(py::module_ &m);

} // namespace fhpy
