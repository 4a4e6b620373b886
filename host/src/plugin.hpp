// Plugins: the libraries loaded into a core (and the built-in ones), each
// with an identifier, a namespace and its registered functions.
#pragma once

#include "signature.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace framehost {

struct PluginFunction {
    Plugin *plugin;
    std::string name, args, return_type;
    Signature signature;
    GenericFn fn;
    void *data;
};

class Plugin {
public:
    // handle: the dlopen handle (null for built-in plugins); api: 3 or 4.
    Plugin(Core *core, std::string path, void *handle, int api);
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    Core *core() const { return core_; }
    int api() const { return api_; }
    const std::string &id() const { return id_; }
    const std::string &ns() const { return ns_; }
    const std::string &name() const { return name_; }
    const std::string &path() const { return path_; }
    int version() const { return version_; }
    bool configured() const { return configured_; }

    // Namespace and identifier to use instead of those the plugin asks for.
    void force(std::string ns, std::string id) { force_ns_ = std::move(ns); force_id_ = std::move(id); }
    // configPlugin: false (reason in error) for a bad API version, a second
    // call, or an identifier or namespace another plugin of the core has.
    bool configure(const std::string &id, const std::string &ns, const std::string &name, int version, int api_version,
                   bool modifiable, std::string &error);
    // registerFunction: false (reason logged) for a malformed signature, a
    // name taken, or a plugin that can no longer change.
    bool register_function(const std::string &name, const std::string &args, const std::string &return_type, GenericFn fn,
                           void *data);
    // Marks the end of loading; afterwards only modifiable plugins take functions.
    void finish_loading() { loaded_ = true; }
    // Registration bypassing the read-only rule, for the core's own functions.
    bool register_builtin(const std::string &name, const std::string &args, const std::string &return_type, GenericFn fn,
                          void *data);

    const PluginFunction *function(const std::string &name) const;
    // Functions in registration order; index past the end gives null.
    const PluginFunction *function_at(size_t index) const;
    const PluginFunction *next_function(const PluginFunction *f) const;

    // Calls a function after checking args against its signature; the
    // caller owns the returned map.
    Map *invoke(const std::string &name, const Map &args) const;

    // The first problem met while loading (a refused configuration).
    const std::string &load_error() const { return load_error_; }
    void set_load_error(std::string e) { if (load_error_.empty()) load_error_ = std::move(e); }

private:
    bool add_function(const std::string &name, const std::string &args, const std::string &return_type, GenericFn fn,
                      void *data);
    Core *core_;
    std::string path_;
    void *handle_;
    int api_;
    std::string id_, ns_, name_;
    std::string force_ns_, force_id_;
    int version_ = 0;
    bool configured_ = false, modifiable_ = false, loaded_ = false;
    std::string load_error_;
    mutable std::mutex m_;
    std::vector<std::unique_ptr<PluginFunction>> functions_;
};

// invoke of either API's table: a missing plugin or argument map is not a crash.
Map *invoke_plugin(const Plugin *plugin, const char *name, const Map *args);

} // namespace framehost
