// Calls into plugin code.  Each API's adapter (api3.cpp, api4.cpp) casts a
// stored callback back to its real type and passes its own table; the core
// only says which API the callback belongs to.  No exception leaves these.
#pragma once

#include "types.hpp"

namespace framehost {

namespace v3 {
const void *table();
void call_public(GenericFn fn, const Map &in, Map &out, void *user, Core *core);
const Frame *call_get_frame(GenericFn fn, int n, Activation reason, void **instance, void **frame_data, FrameContext *ctx, Core *core);
void call_filter_free(GenericFn fn, void *instance, Core *core);
void call_frame_done(GenericFn fn, void *user, const Frame *f, int n, Node *node, const char *error);
void call_log(GenericFn fn, int type, const char *msg, void *user);
} // namespace v3

namespace v4 {
const void *table();
void call_public(GenericFn fn, const Map &in, Map &out, void *user, Core *core);
const Frame *call_get_frame(GenericFn fn, int n, Activation reason, void *instance, void **frame_data, FrameContext *ctx, Core *core);
void call_filter_free(GenericFn fn, void *instance, Core *core);
void call_frame_done(GenericFn fn, void *user, const Frame *f, int n, Node *node, const char *error);
void call_log(GenericFn fn, int type, const char *msg, void *user);
} // namespace v4

// Both APIs share the shape of these two.
inline void call_free_data(GenericFn fn, void *user) { reinterpret_cast<void (*)(void *)>(fn)(user); }

// A public function of either API; an exception becomes "<what>: <text>" in out.
void call_public(int api, GenericFn fn, const Map &in, Map &out, void *user, Core *core, const char *what);

} // namespace framehost

namespace framehost {
namespace v3 {
// Runs an API-3 entry point (VapourSynthPluginInit) for plugin.
void call_plugin_init(GenericFn entry, Plugin *plugin);
} // namespace v3
namespace v4 {
// Runs an API-4 entry point (VapourSynthPluginInit2) for plugin.
void call_plugin_init(GenericFn entry, Plugin *plugin);
} // namespace v4
} // namespace framehost
