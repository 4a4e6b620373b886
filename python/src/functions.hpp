// Plugins and their functions as Python objects.
#pragma once

#include "binding.hpp"
#include "signature.hpp"

namespace fhpy {

struct Plugin {
    CorePtr core;
    VSPlugin *plugin = nullptr;
};

struct PluginFunction {
    CorePtr core;
    VSPlugin *plugin = nullptr;
    std::string ns, name, args, returns;
    Signature sig;
};

// The namespaces of the core's plugins, in the host's order.
std::vector<Plugin> plugins_of(const CorePtr &core);

} // namespace fhpy
