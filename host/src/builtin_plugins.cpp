// The plugins compiled into the host library.  The standard functions, Y4M
// I/O and resizing live in their own folders and may be absent from a
// build: their init functions are weak, and a core without them still gets
// an "std" plugin with LoadPlugin, which needs the core's loader.
#include "vsapi4.h"

#include "core.hpp"
#include "plugin.hpp"

#include <dlfcn.h>
#include <string>

extern "C" {
void fhStdPluginInit2(VSPlugin *plugin, const VSPLUGINAPI *vspapi) __attribute__((weak));
void fhIoPluginInit2(VSPlugin *plugin, const VSPLUGINAPI *vspapi) __attribute__((weak));
void fhResizePluginInit2(VSPlugin *plugin, const VSPLUGINAPI *vspapi) __attribute__((weak));
}

namespace framehost {

namespace {

constexpr const char *kStdId = "com.vapoursynth.std";
constexpr const char *kLoadPluginArgs = "path:data;altsearchpath:int:opt;forcens:data:opt;forceid:data:opt;";

void VS_CC configure_bare_std(VSPlugin *plugin, const VSPLUGINAPI *vspapi) {
    vspapi->configPlugin(kStdId, "std", "VapourSynth Core Functions", VAPOURSYNTH_API_VERSION, VAPOURSYNTH_API_VERSION, 0,
                         plugin);
}

std::string optional_data(const VSMap *in, const char *key, const VSAPI *vsapi) {
    int err = 0;
    const char *v = vsapi->mapGetData(in, key, 0, &err);
    return err || !v ? std::string() : std::string(v);
}

void VS_CC load_plugin_function(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    std::string path = optional_data(in, "path", vsapi);
    std::string error = reinterpret_cast<Core *>(core)->load_plugin(path, optional_data(in, "forcens", vsapi),
                                                                       optional_data(in, "forceid", vsapi));
    if (!error.empty()) vsapi->mapSetError(out, ("LoadPlugin: " + error).c_str());
}

std::string host_library_path() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&host_library_path), &info) && info.dli_fname) return info.dli_fname;
    return "";
}

GenericFn G(void(VS_CC *fn)(VSPlugin *, const VSPLUGINAPI *)) { return reinterpret_cast<GenericFn>(fn); }

} // namespace

void add_builtin_plugins(Core *core) {
    std::string path = host_library_path();
    Plugin *std_plugin = fhStdPluginInit2 ? core->add_builtin_plugin(G(fhStdPluginInit2), path) : nullptr;
    if (!std_plugin) std_plugin = core->add_builtin_plugin(G(configure_bare_std), path);
    if (std_plugin && !std_plugin->function("LoadPlugin"))
        std_plugin->register_builtin("LoadPlugin", kLoadPluginArgs, "", reinterpret_cast<GenericFn>(load_plugin_function), nullptr);
    if (fhIoPluginInit2) core->add_builtin_plugin(G(fhIoPluginInit2), path);
    if (fhResizePluginInit2) core->add_builtin_plugin(G(fhResizePluginInit2), path);
}

} // namespace framehost
