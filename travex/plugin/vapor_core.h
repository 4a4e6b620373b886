// The thin value-object layer through which create functions call other
// functions of the host: Clip, ReadonlyItem, VaporCore, VaporPlugin::VaporFilter.
// It reaches the host through VaporGlobals::API and raises std::runtime_error
// with the host's text; callers catch it (GuardCreate does).
#pragma once

#include "vsapi3.h"

#include <cstdint>
#include <string>
#include <vector>

// One clip: copies of its description and format, and one owned node reference.
class Clip {
public:
    // Takes ownership of node.
    explicit Clip(VSNodeRef *node);
    Clip(Clip &&other) noexcept;
    // Exchanges the node references and copies both descriptions.
    Clip &operator=(Clip &&other) noexcept;
    Clip(const Clip &) = delete;
    Clip &operator=(const Clip &) = delete;
    ~Clip();

    VSNodeRef *node() const { return node_; }
    // Hands the reference over; the object then holds none.
    VSNodeRef *release();

    VSVideoInfo vi{};
    VSFormat format{};

private:
    void describe();
    VSNodeRef *node_;
};

using ClipList = std::vector<Clip>;

// A read-only reference to one element of a host map.
class ReadonlyItem {
public:
    ReadonlyItem(const VSMap *map, const char *key, int index = 0) : map_(map), key_(key), index_(index) {}
    // Reads the node and owns it.
    operator Clip() const;

private:
    const VSMap *map_;
    const char *key_;
    int index_;
};

class VaporPlugin {
public:
    explicit VaporPlugin(VSPlugin *plugin) : plugin_(plugin) {}

    class VaporFilter {
    public:
        VaporFilter(VSPlugin *plugin, std::string name) : plugin_(plugin), name_(std::move(name)) {}

        // Invokes the function with (key, value) pairs and returns its "clip".
        template <typename... Args>
        Clip operator()(Args &&...keysAndValues) const {
            VSMap *args = NewArgumentMap();
            try {
                ForwardArguments(args, std::forward<Args>(keysAndValues)...);
            } catch (...) {
                FreeArgumentMap(args);
                throw;
            }
            return InvokeAndExtract(args);
        }

    private:
        static VSMap *NewArgumentMap();
        static void FreeArgumentMap(VSMap *map);
        // Frees args; raises the host's error text on failure.
        Clip InvokeAndExtract(VSMap *args) const;

        static void ForwardArguments(VSMap *) {}
        template <typename Value, typename... Rest>
        static void ForwardArguments(VSMap *map, const char *key, const Value &value, Rest &&...rest) {
            SetArgument(map, key, value);
            ForwardArguments(map, std::forward<Rest>(rest)...);
        }
        static void SetArgument(VSMap *map, const char *key, const Clip &clip);
        static void SetArgument(VSMap *map, const char *key, const ClipList &clips);
        static void SetArgument(VSMap *map, const char *key, int32_t value);
        static void SetArgument(VSMap *map, const char *key, int64_t value);
        static void SetArgument(VSMap *map, const char *key, const char *text);

        VSPlugin *plugin_;
        std::string name_;
    };

    VaporFilter operator[](const char *functionName) const { return VaporFilter(plugin_, functionName); }
    VSPlugin *handle() const { return plugin_; }

private:
    VSPlugin *plugin_;
};

class VaporCore {
public:
    explicit VaporCore(VSCore *core) : core_(core) {}
    // The plugin registered under the namespace; raises
    // "No attribute with the name <ns> exists. Missing plugin?" when there is none.
    VaporPlugin operator[](const char *ns) const;
    VSCore *handle() const { return core_; }

private:
    VSCore *core_;
};

// Reads the node under "clip", element 0, of a result map into a Clip.
Clip ExtractEvaluatedClips(const VSMap *result);

// The direct-API pattern: invokes function of the plugin with the given
// identifier on args (left untouched) and returns the node under "clip".
// On failure returns null and stores the host's text in error.
VSNodeRef *InvokeByIdentifier(VSCore *core, const char *identifier, const char *function, const VSMap *args,
                              std::string &error);
