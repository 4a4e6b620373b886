#include "plugin/vapor_globals.h"

#include <dlfcn.h>

// Resolved at load time when a host library is globally visible; left null
// otherwise, so that loading never fails on the symbol itself.
#pragma weak getVapourSynthAPI

namespace VaporGlobals {

const VSAPI *API = nullptr;
const char *Identifier = "org.framehost.travex";
const char *Namespace = "trvf";
const char *Description = "Travex Single Precision";

namespace {

using GetApiFunction = const VSAPI *(VS_CC *)(int);

// A host library that was loaded privately (for example as the dependency of
// a Python extension module) is not in the global scope; find it by name.
GetApiFunction FindInLoadedHostLibrary() {
    static const char *const libraries[] = {"libframehost.so", "libvapoursynth.so"};
    for (const char *name : libraries) {
        void *handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
        if (!handle) continue;
        auto function = reinterpret_cast<GetApiFunction>(dlsym(handle, "getVapourSynthAPI"));
        dlclose(handle);  // only drops the reference RTLD_NOLOAD added
        if (function) return function;
    }
    return nullptr;
}

} // namespace

const VSAPI *ObtainHostAPI() {
    GetApiFunction function = &getVapourSynthAPI;
    if (!function) function = reinterpret_cast<GetApiFunction>(dlsym(RTLD_DEFAULT, "getVapourSynthAPI"));
    if (!function) function = FindInLoadedHostLibrary();
    return function ? function(ApiVersion) : nullptr;
}

} // namespace VaporGlobals
