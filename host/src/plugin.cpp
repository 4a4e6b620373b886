/*
 * Holds one plugin's identity and its list of functions, and runs those functions on request. A
 * loaded library first passes configure(), which settles its names and version, then adds
 * functions through register_function(); the core's own functions enter by register_builtin(),
 * which skips both state checks. Both ways end in add_function(), which parses the signature that
 * invoke() later checks arguments against. The mutex guards only the function list, so a plugin's
 * code runs without it held.
 */
#include "plugin.hpp"

#include "callbacks.hpp"
#include "core.hpp"
#include "filter.hpp"
#include "log.hpp"

#include <dlfcn.h>

namespace framehost {

Plugin::Plugin(Core *core, std::string path, void *handle, int api)
    : core_(core), path_(std::move(path)), handle_(handle), api_(api) {}

Plugin::~Plugin() {
    // The entries point into the library's code, so they go before it is unloaded. Built-in
    // plugins have no handle to close.
    functions_.clear();
    if (handle_ && !core_->keeps_libraries()) dlclose(handle_);
}

bool Plugin::configure(const std::string &id, const std::string &ns, const std::string &name, int version,
                       int api_version, bool modifiable, std::string &error) {
    if (configured_) { error = "Plugin " + path_ + " tried to configure itself twice"; return false; }
    int major = api_version, minor = 0;
    // From 0x10000 up the value packs major and minor: 0x30006 gives 3 and 6. A smaller value is a
    // bare major, so 3 means 3.0.
    if (api_version >= 0x10000) { major = api_version >> 16; minor = api_version & 0xFFFF; }
    if (api_ == 3 && (major != 3 || minor > 6)) {
        error = "Plugin " + path_ + " needs API " + std::to_string(major) + "." + std::to_string(minor) +
                ", this host provides API 3 up to 3.6";
        return false;
    }
    if (api_ == 4 && (major != 4 || minor > 0)) {
        error = "Plugin " + path_ + " needs API " + std::to_string(major) + "." + std::to_string(minor) +
                ", this host provides API 4.0";
        return false;
    }
    // A forced name replaces the plugin's own before the checks, so validity and uniqueness are
    // judged on the name that will be used.
    std::string real_id = force_id_.empty() ? id : force_id_;
    std::string real_ns = force_ns_.empty() ? ns : force_ns_;
    if (real_id.empty() || !valid_key(real_ns)) {
        error = "Plugin " + path_ + " has an invalid identifier or namespace (\"" + real_id + "\", \"" + real_ns + "\")";
        return false;
    }
    // The last check before the fields are set: a refusal at any point leaves the plugin
    // unconfigured and its names untouched.
    if (!core_->plugin_name_free(real_id, real_ns, error)) return false;
    id_ = real_id;
    ns_ = real_ns;
    name_ = name;
    version_ = version;
    modifiable_ = modifiable;
    configured_ = true;
    return true;
}

bool Plugin::register_function(const std::string &name, const std::string &args, const std::string &return_type,
                               GenericFn fn, void *data) {
    if (!configured_) {
        log_message(core_, kCritical, "Plugin " + path_ + " registered " + name + " before configuring itself");
        return false;
    }
    if (loaded_ && !modifiable_) {
        log_message(core_, kCritical, "Plugin " + ns_ + " is read-only; " + name + " was not registered");
        return false;
    }
    return add_function(name, args, return_type, fn, data);
}

bool Plugin::register_builtin(const std::string &name, const std::string &args, const std::string &return_type,
                              GenericFn fn, void *data) {
    return add_function(name, args, return_type, fn, data);
}

bool Plugin::add_function(const std::string &name, const std::string &args, const std::string &return_type,
                          GenericFn fn, void *data) {
    auto refuse = [&](const std::string &why) {
        log_message(core_, kCritical, "Function " + ns_ + "." + name + " was not registered: " + why);
        return false;
    };
    if (!valid_key(name)) return refuse("invalid function name");
    if (!fn) return refuse("no function given");
    std::string error;
    auto sig = parse_signature(args, api_, error);
    if (!sig) return refuse(error);
    // Parsed only to reject a malformed type; what gets stored is the text.
    if (api_ == 4 && !parse_signature(return_type, 4, error)) return refuse("return type: " + error);
    // Search and insertion share one lock, so two threads cannot both register the same name.
    std::lock_guard lock(m_);
    for (auto &f : functions_)
        if (f->name == name) return refuse("the name is already taken");
    // Each entry has its own allocation, so pointers handed out by the lookups stay valid while
    // the vector grows.
    functions_.push_back(std::make_unique<PluginFunction>(
        PluginFunction{this, name, args, return_type, std::move(*sig), fn, data}));
    return true;
}

const PluginFunction *Plugin::function(const std::string &name) const {
    std::lock_guard lock(m_);
    for (auto &f : functions_)
        if (f->name == name) return f.get();
    return nullptr;
}

const PluginFunction *Plugin::function_at(size_t index) const {
    std::lock_guard lock(m_);
    return index < functions_.size() ? functions_[index].get() : nullptr;
}

// Null starts the walk; the last function, or a pointer not in the list, ends it with null.
const PluginFunction *Plugin::next_function(const PluginFunction *f) const {
    std::lock_guard lock(m_);
    if (!f) return functions_.empty() ? nullptr : functions_[0].get();
    for (size_t i = 0; i + 1 < functions_.size(); i++)
        if (functions_[i].get() == f) return functions_[i + 1].get();
    return nullptr;
}

Map *Plugin::invoke(const std::string &name, const Map &args) const {
    auto *out = new Map;
    const PluginFunction *f = function(name);
    if (!f) {
        out->set_error("Function '" + name + "' not found in " + ns_);
        return out;
    }
    // Stays empty unless check_arguments fills it, in which case the call gets that map in place
    // of the caller's.
    std::optional<Map> converted;
    std::string error = check_arguments(f->signature, args, name, converted);
    if (!error.empty()) {
        out->set_error(error);
        return out;
    }
    const std::string label = ns_ + "." + name;
    CreatingFunction creating(label);
    call_public(api_, f->fn, converted ? *converted : args, *out, f->data, core_, name.c_str());
    return out;
}

Map *invoke_plugin(const Plugin *plugin, const char *name, const Map *args) {
    if (!plugin) {
        auto *out = new Map;
        out->set_error("invoke: no plugin given");
        return out;
    }
    static const Map empty;
    return plugin->invoke(name ? name : "", args ? *args : empty);
}

} // namespace framehost
