// Python loads extension modules and their libraries with RTLD_LOCAL, which
// hides the host library's symbols from plugins loaded later.  An API-3
// plugin that calls getVapourSynthAPI from its entry point must still load.
// This binary does not link the host library; it opens it the way Python does.
#include "vsapi4.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RtldLocal, PluginFindsTheHostWhenTheHostWasOpenedLocally) {
    void *host = dlopen(FH_HOST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(host, nullptr) << dlerror();
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "getVapourSynthAPI"), nullptr) << "the host must start out invisible";
    auto get_api = reinterpret_cast<VSGetVapourSynthAPI>(dlsym(host, "getVapourSynthAPI"));
    ASSERT_NE(get_api, nullptr);
    const VSAPI *vsapi = get_api(VAPOURSYNTH_API_VERSION);
    VSCore *core = vsapi->createCore(ccfDisableAutoLoading);
    VSMap *args = vsapi->createMap();
    vsapi->mapSetData(args, "path", FH_TEST_PLUGIN_DIR "/fhtest3.so", -1, dtUtf8, maReplace);
    VSMap *out = vsapi->invoke(vsapi->getPluginByNamespace("std", core), "LoadPlugin", args);
    const char *error = vsapi->mapGetError(out);
    EXPECT_EQ(error, nullptr) << error;
    EXPECT_NE(vsapi->getPluginByNamespace("fht3", core), nullptr);
    vsapi->freeMap(out);
    vsapi->freeMap(args);
    vsapi->freeCore(core);
}

} // namespace
