// Core: the plugins as attributes (core.std, core.resize, ...), the
// worker count, the cache budget and the format registry.
#include "binding.hpp"
#include "functions.hpp"

#include <pybind11/stl.h>

namespace fhpy {

// Wraps a host core for Python. The bindings reach it through the shared owner in CoreObject,
// which is also passed on to the plugins and functions they hand out. Thread count, cache size and
// version are read from the host at each access, so no copy here can go stale. Two Core objects
// are equal, and hash alike, when they refer to the same host core.
int thread_count(VSCore *core) {
    VSCoreInfo info{};
    api()->getCoreInfo(core, &info);
    return info.numThreads;
}

namespace {

// Zero or a negative thread count skips the setter and leaves the host's own default in place.
CoreObject make_core(int threads, bool autoload) {
    VSCore *c = api()->createCore(autoload ? 0 : ccfDisableAutoLoading);
    if (!c) throw Error("the host could not create a core");
    auto owner = std::make_shared<CoreOwner>();
    owner->core = c;
    if (threads > 0) api()->setThreadCount(threads, c);
    return CoreObject{owner};
}

VSCoreInfo info_of(const CoreObject &c) {
    VSCoreInfo info{};
    api()->getCoreInfo(c.ref->core, &info);
    return info;
}

// __dir__ joins this list to the plugin namespaces. It is kept by hand, so a new attribute must be
// entered here to be listed.
const std::vector<std::string> &core_attributes() {
    static const std::vector<std::string> names = {
        "num_threads", "max_cache_size", "plugins", "query_video_format", "get_video_format", "version",
        "clip_from_arrays", "create_function"};
    return names;
}

} // namespace

// Python calls __getattr__ only after ordinary lookup fails, so a plugin namespace that shares its
// name with a property or method bound here cannot be reached as an attribute.
void bind_core(py::module_ &m) {
    py::class_<CoreObject>(m, "Core")
        .def(py::init(&make_core), py::arg("threads") = 0, py::arg("autoload") = true,
             "A new core; threads 0 means one worker per hardware thread.")
        .def_property(
            "num_threads", [](const CoreObject &c) { return thread_count(c.ref->core); },
            [](const CoreObject &c, int n) {
                // Unlike the constructor, which makes no call for 0, this setter passes 0 on to
                // the host.
                if (n < 0) throw Error("num_threads must be 0 (automatic) or more");
                api()->setThreadCount(n, c.ref->core);
            })
        .def_property(
            "max_cache_size", [](const CoreObject &c) { return info_of(c).maxFramebufferSize >> 20; },
            [](const CoreObject &c, int64_t mb) {
                if (mb < 0) throw Error("max_cache_size must not be negative");
                // Megabytes become bytes by a shift of 20: 512 turns into 536870912. The getter
                // shifts back, so it rounds down to whole megabytes.
                api()->setMaxCacheSize(mb << 20, c.ref->core);
            },
            "The frame cache budget in megabytes.")
        .def("version",
             [](const CoreObject &c) {
                 const char *v = info_of(c).versionString;
                 // A std::string must not be built from a null pointer, hence the empty string in
                 // its place.
                 return std::string(v ? v : "");
             })
        .def("plugins", [](const CoreObject &c) { return plugins_of(c.ref); })
        .def(
            "query_video_format",
            [](const CoreObject &c, int color_family, int sample_type, int bits, int ssw, int ssh) {
                VSVideoFormat f{};
                if (!api()->queryVideoFormat(&f, color_family, sample_type, bits, ssw, ssh, c.ref->core))
                    throw Error("query_video_format: no video format has color family " + std::to_string(color_family) +
                                ", sample type " + std::to_string(sample_type) + ", " + std::to_string(bits) +
                                " bits and subsampling " + std::to_string(ssw) + "/" + std::to_string(ssh));
                return describe_format(f, c.ref->core);
            },
            py::arg("color_family"), py::arg("sample_type"), py::arg("bits_per_sample"),
            py::arg("subsampling_w") = 0, py::arg("subsampling_h") = 0)
        .def("get_video_format",
             [](const CoreObject &c, py::handle id) {
                 return describe_format(format_from_python(id, c.ref->core, "get_video_format"), c.ref->core);
             },
             py::arg("id"))
        .def("create_function",
             [](const CoreObject &c, py::function fn) {
                 // The callable's record keeps only a weak reference to the core, while the
                 // HostFunction is given c.ref itself.
                 return std::make_shared<HostFunction>(c.ref, function_from_callable(fn, c.ref));
             },
             py::arg("function"), "A host function that calls a Python callable.")
        .def("__getattr__",
             [](const CoreObject &c, const std::string &name) {
                 // c_str() is read up to the first NUL, so a name with one inside could match a
                 // shorter namespace; such names count as unknown.
                 VSPlugin *p = fits_c_string(name) ? api()->getPluginByNamespace(name.c_str(), c.ref->core) : nullptr;
                 // It has to be an AttributeError: hasattr() and getattr() with a default rely on
                 // that type.
                 if (!p) throw py::attribute_error("there is no namespace called " + name);
                 return Plugin{c.ref, p};
             })
        .def("__dir__",
             [](const CoreObject &c) {
                 std::vector<std::string> names = core_attributes();
                 for (const Plugin &p : plugins_of(c.ref)) {
                     const char *ns = api()->getPluginNamespace(p.plugin);
                     // A plugin without a namespace has no attribute name to offer, so it is left
                     // out.
                     if (ns && *ns) names.emplace_back(ns);
                 }
                 return names;
             })
        .def("__eq__", [](const CoreObject &a, const CoreObject &b) { return a.ref->core == b.ref->core; })
        .def("__hash__", [](const CoreObject &c) { return std::hash<const void *>()(c.ref->core); })
        .def("__repr__", [](const CoreObject &c) {
            return "<framehost.Core with " + std::to_string(thread_count(c.ref->core)) + " threads>";
        });
}

} // namespace fhpy
