// What an API-3 plugin of one function writes the same way: the filter of
// an instance record, and the entry (the plugin's identity, and the
// function registered under its table's name and signature with its create
// body inside the kit's boundary).
#pragma once

#include "framehost/kit/arguments.hpp"
#include "framehost/kit/boundary.hpp"

#include "vsapi3.h"

#include <memory>
#include <string>

namespace fh::kit {

struct Api3Plugin {
    const char *identifier;
    const char *ns;
    const char *description;
    int apiVersion;
    const FunctionDoc &function; // the registered name and signature
    const char *errorName;       // the name on every text the plugin does not fix
    // The create body; it throws, and runs inside GuardCreate.
    void (*create)(const VSMap *in, VSMap *out, VSCore *core, const VSAPI *vsapi);
};

namespace detail {
template <typename Instance>
void VS_CC InitInstance(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    vsapi->setVideoInfo(static_cast<const Instance *>(*instanceData)->vi, 1, node);
}
template <typename Instance> void VS_CC FreeInstance(void *instanceData, VSCore *, const VSAPI *) {
    delete static_cast<Instance *>(instanceData);
}
} // namespace detail

// The filter of an instance record that holds its output's `vi` (a
// pointer) and releases its references in its destructor; its clip goes to
// `out` as "clip".  The host owns the instance from the call on.
template <typename Instance>
void CreateApi3Filter(const VSMap *in, VSMap *out, const char *name, VSFilterGetFrame getFrame, int filterMode,
                      std::unique_ptr<Instance> instance, VSCore *core, const VSAPI *vsapi) {
    vsapi->createFilter(in, out, name, detail::InitInstance<Instance>, getFrame, detail::FreeInstance<Instance>,
                        filterMode, 0, instance.release(), core);
}

namespace detail {
inline void VS_CC CreateInBoundary(const VSMap *in, VSMap *out, void *plugin, VSCore *core, const VSAPI *vsapi) {
    const Api3Plugin &p = *static_cast<const Api3Plugin *>(plugin);
    GuardCreate(p.errorName, out, vsapi, [&] { p.create(in, out, core, vsapi); });
}
} // namespace detail

// The whole of VapourSynthPluginInit.  The host keeps &p as the function's
// data, so p is a constant at namespace scope.
inline void InitApi3Plugin(const Api3Plugin &p, VSConfigPlugin configFunc, VSRegisterFunction registerFunc,
                           VSPlugin *plugin) {
    configFunc(p.identifier, p.ns, p.description, p.apiVersion, 1, plugin);
    registerFunc(std::string(p.function.name).c_str(), Signature(p.function).c_str(), detail::CreateInBoundary,
                 const_cast<Api3Plugin *>(&p), plugin);
}

} // namespace fh::kit
