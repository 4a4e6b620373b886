// Loading the host's test plugins (tests/host/plugins) into a core.
#pragma once

#include "framehost/host.hpp"

#include <string>

namespace fhtest {

inline std::string plugin_path(int api) { return std::string(FH_TEST_PLUGIN_DIR) + "/fhtest" + std::to_string(api) + ".so"; }

// A core with both test plugins ("fht3" and "fht4") loaded.
struct PluginCore {
    fh::Core core;
    explicit PluginCore(int threads = 4) : core(threads) {
        core.load_plugin(plugin_path(3));
        core.load_plugin(plugin_path(4));
    }
    fh::Clip source(int frames = 10, int width = 64, int height = 48, int format = pfGray8) const {
        return core.clip("fht4", "Source",
                         fh::Map().set("frames", frames).set("width", width).set("height", height).set("format", format));
    }
};

} // namespace fhtest
