// What the two API tables have in common, so each adapter stays a thin
// translation of handles and numbering.
#pragma once

#include "format.hpp"

#include <string>

namespace framehost {

// A filter with one output; the caller owns the returned node reference.
// On failure (error set) the filter's free callback has run already.
Node *create_video_filter(Core *core, const std::string &name, const VideoInfoV4 &vi, GenericFn get_frame,
                          GenericFn free_fn, int api, void *instance, FilterMode mode, std::string &error);

// newVideoFrame / newVideoFrame2; null (and a log message) for sizes that
// do not fit the format or planes that do not match.
Frame *new_video_frame(Core *core, const Format *format, int width, int height, const Frame *prop_src);
Frame *new_video_frame2(Core *core, const Format *format, int width, int height, const Frame **plane_src,
                        const int *planes, const Frame *prop_src);

// Synchronous getFrame with the error text copied into buf (truncated).
Frame *get_frame_into(Node *node, int n, char *buf, int buf_size);

// A request whose answer goes to done on some worker (or this thread when cached).
void get_frame_async(Node *node, int n, void (*done)(void *ctx, GenericFn cb, void *user, Frame *f, int n, Node *node,
                                                      const char *error),
                     GenericFn cb, void *user);

FilterMode filter_mode_v3(int mode);
FilterMode filter_mode_v4(int mode);

// Reports a misuse of the API through the core's (or the global) log.
void api_misuse(Core *core, const std::string &what);

} // namespace framehost
