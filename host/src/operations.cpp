/*
 * Does the shared work behind the API calls that create filters, make frames and request them.
 * Frame creation checks its input and reports what does not fit through the log, while filter
 * creation and synchronous requests hand back an error text. References are passed to the caller
 * on success, and whatever was built so far is released on failure.
 */
#include "operations.hpp"

#include "core.hpp"
#include "filter.hpp"
#include "frame.hpp"
#include "log.hpp"
#include "scheduler.hpp"

#include <cstring>

namespace framehost {

// A number not listed here, 100 included, means Parallel.
FilterMode filter_mode_v3(int mode) {
    switch (mode) {
    case 200: return FilterMode::ParallelRequests;
    case 300: return FilterMode::Unordered;
    case 400: return FilterMode::Serial;
    default: return FilterMode::Parallel;
    }
}

FilterMode filter_mode_v4(int mode) {
    switch (mode) {
    case 1: return FilterMode::ParallelRequests;
    case 2: return FilterMode::Unordered;
    case 3: return FilterMode::Serial;
    default: return FilterMode::Parallel;
    }
}

void api_misuse(Core *core, const std::string &what) { log_message(core, kCritical, what); }

// The filter takes over instance and free_fn at once, so every failure goes through its release.
// The error string must come in empty, because any text in it counts as a failure.
Node *create_video_filter(Core *core, const std::string &name, const VideoInfoV4 &vi, GenericFn get_frame,
                          GenericFn free_fn, int api, void *instance, FilterMode mode, std::string &error) {
    auto *filter = new Filter(core, name, FilterCallbacks{api, get_frame, free_fn, instance}, mode, 0);
    VideoInfoV3 v3;
    VideoInfoV4 v4;
    if (!get_frame) error = name + ": no get-frame function given";
    else if (!make_video_info_v4(core, vi, v3, v4, error)) error = name + ": " + error;
    if (!error.empty()) {
        filter->release();
        return nullptr;
    }
    filter->add_output(v3, v4);
    return filter->output(0); // the creation reference becomes the node reference
}

Frame *new_video_frame(Core *core, const Format *format, int width, int height, const Frame *prop_src) {
    Frame *f = Frame::create(core, format, width, height);
    if (!f) {
        api_misuse(core, "newVideoFrame: no " + std::to_string(width) + "x" + std::to_string(height) + " frame of " +
                             (format ? std::string(format->v3.name) : std::string("an invalid format")) +
                             " (a size that does not fit the format, or out of memory)");
        return nullptr;
    }
    // Copies the properties, so later changes to the new frame's map leave the source's keys
    // alone.
    if (prop_src) f->props() = prop_src->props();
    return f;
}

// Builds a whole new frame, then swaps in shared source planes. A null source keeps the newly made
// plane, and a null planes array means the same plane number: with planes {0, 0, 0}, each target
// plane takes plane 0 of its source. Properties come from prop_src alone.
Frame *new_video_frame2(Core *core, const Format *format, int width, int height, const Frame **plane_src,
                        const int *planes, const Frame *prop_src) {
    Frame *f = new_video_frame(core, format, width, height, prop_src);
    if (!f) return nullptr;
    for (int p = 0; p < f->num_planes(); p++) {
        const Frame *src = plane_src ? plane_src[p] : nullptr;
        if (!src) continue;
        int sp = planes ? planes[p] : p;
        // valid_plane must come first, since width and height are then asked for that plane. A
        // shared plane is not converted, so its size and bytes per sample have to match exactly.
        if (!src->valid_plane(sp) || src->width(sp) != f->width(p) || src->height(sp) != f->height(p) ||
            src->format()->v4.bytesPerSample != format->v4.bytesPerSample) {
            api_misuse(core, "newVideoFrame2: plane " + std::to_string(sp) + " of a source frame does not fit plane " +
                                 std::to_string(p));
            f->release();
            return nullptr;
        }
        f->share_plane(p, src, sp);
    }
    return f;
}

Frame *get_frame_into(Node *node, int n, char *buf, int buf_size) {
    // Leaves an empty string in buf on success and for a null node, so the caller can read it
    // either way.
    if (buf && buf_size > 0) buf[0] = 0;
    if (!node) return nullptr;
    std::string error;
    Frame *f = get_frame_sync(node, n, error);
    if (!f && buf && buf_size > 0) {
        // One byte is kept for the terminator: a buf_size of 8 takes at most 7 bytes of the text.
        size_t len = std::min(error.size(), size_t(buf_size - 1));
        std::memcpy(buf, error.data(), len);
        buf[len] = 0;
    }
    return f;
}

void get_frame_async(Node *node, int n,
                     void (*done)(void *, GenericFn, void *, Frame *, int, Node *, const char *), GenericFn cb,
                     void *user) {
    // The node stays referenced until the callback has run.
    node_add_ref(node);
    // The lambda captures by value, as it may run after this function has returned.
    request_frame(node, n, Waiter{nullptr, -1, [=](Frame *f, const std::string *error) {
                                      done(nullptr, cb, user, f, n, node, error ? error->c_str() : nullptr);
                                      node_release(node);
                                  }});
}

} // namespace framehost
