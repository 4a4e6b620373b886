/*
 * Carries calls from create functions to other plugins of the host. A namespace lookup yields a
 * plugin, a function name turns that into a callable, the arguments go into a host map, and the
 * "clip" of the result comes back as an owning Clip. Every step uses VaporGlobals::API, so that
 * pointer must be set before the first call. The wrapper path throws on failure, while
 * InvokeByIdentifier returns null and fills an error string.
 */
#include "plugin/vapor_core.h"

#include "plugin/vapor_globals.h"

#include <stdexcept>
#include <utility>

Clip::Clip(VSNodeRef *node) : node_(node) { describe(); }

Clip::Clip(Clip &&other) noexcept : vi(other.vi), format(other.format), node_(std::exchange(other.node_, nullptr)) {}

// The old node goes to other and is freed when other is destroyed. Afterwards other.vi still
// describes the node it gave away, not the one it now holds.
Clip &Clip::operator=(Clip &&other) noexcept {
    std::swap(node_, other.node_);
    vi = other.vi;
    format = other.format;
    return *this;
}

Clip::~Clip() {
    if (node_) VaporGlobals::API->freeNode(node_);
}

VSNodeRef *Clip::release() { return std::exchange(node_, nullptr); }

void Clip::describe() {
    if (!node_) return;
    vi = *VaporGlobals::API->getVideoInfo(node_);
    // A clip of variable format has a null vi.format; format then keeps its zeroed fields.
    if (vi.format) format = *vi.format;
}

ReadonlyItem::operator Clip() const { return Clip(VaporGlobals::API->propGetNode(map_, key_, index_, nullptr)); }

VaporPlugin VaporCore::operator[](const char *ns) const {
    VSPlugin *plugin = VaporGlobals::API->getPluginByNs(ns, core_);
    if (!plugin) throw std::runtime_error(std::string("No attribute with the name ") + ns + " exists. Missing plugin?");
    return VaporPlugin(plugin);
}

VSMap *VaporPlugin::VaporFilter::NewArgumentMap() { return VaporGlobals::API->createMap(); }

void VaporPlugin::VaporFilter::FreeArgumentMap(VSMap *map) { VaporGlobals::API->freeMap(map); }

Clip VaporPlugin::VaporFilter::InvokeAndExtract(VSMap *args) const {
    const VSAPI *api = VaporGlobals::API;
    VSMap *result = api->invoke(plugin_, name_.c_str(), args);
    // Ownership of args passed to this method with the call, so it is freed before the error check
    // and both outcomes release it.
    api->freeMap(args);
    if (const char *error = api->getError(result)) {
        // The error text belongs to result, so it is copied before the map is freed.
        std::string text = error;
        api->freeMap(result);
        throw std::runtime_error(text);
    }
    Clip clip = ExtractEvaluatedClips(result);
    api->freeMap(result);
    return clip;
}

void VaporPlugin::VaporFilter::SetArgument(VSMap *map, const char *key, const Clip &clip) {
    VaporGlobals::API->propSetNode(map, key, clip.node(), paReplace);
}

void VaporPlugin::VaporFilter::SetArgument(VSMap *map, const char *key, const ClipList &clips) {
    // Appending keeps the list's order under one key; an empty list leaves the key unset.
    for (const Clip &clip : clips) VaporGlobals::API->propSetNode(map, key, clip.node(), paAppend);
}

void VaporPlugin::VaporFilter::SetArgument(VSMap *map, const char *key, int32_t value) {
    VaporGlobals::API->propSetInt(map, key, value, paReplace);
}

void VaporPlugin::VaporFilter::SetArgument(VSMap *map, const char *key, int64_t value) {
    VaporGlobals::API->propSetInt(map, key, value, paReplace);
}

void VaporPlugin::VaporFilter::SetArgument(VSMap *map, const char *key, const char *text) {
    // A length of -1 makes the host measure the text up to its terminating zero.
    VaporGlobals::API->propSetData(map, key, text, -1, paReplace);
}

Clip ExtractEvaluatedClips(const VSMap *result) {
    return Clip(VaporGlobals::API->propGetNode(result, "clip", 0, nullptr));
}

VSNodeRef *InvokeByIdentifier(VSCore *core, const char *identifier, const char *function, const VSMap *args,
                              std::string &error) {
    const VSAPI *api = VaporGlobals::API;
    VSPlugin *plugin = api->getPluginById(identifier, core);
    if (!plugin) {
        error = std::string("No plugin with the identifier ") + identifier + " exists.";
        return nullptr;
    }
    VSMap *result = api->invoke(plugin, function, args);
    if (const char *text = api->getError(result)) {
        error = text;
        api->freeMap(result);
        return nullptr;
    }
    int missing = 0;
    // The missing flag lets a result without a clip become an error text. The node is a reference
    // of its own, so it outlives the map freed next.
    VSNodeRef *node = api->propGetNode(result, "clip", 0, &missing);
    api->freeMap(result);
    if (missing || !node) {
        error = std::string(function) + " returned no clip.";
        return nullptr;
    }
    return node;
}
