// Filter instances and their output nodes.  A node is (filter, output
// index); node references count on the filter, which calls its free
// callback when the last node reference and the last frame request in
// flight are gone.
#pragma once

#include "frame_cache.hpp"
#include "types.hpp"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace framehost {

struct Format;

struct Node {
    Filter *filter;
    int index;
    VideoInfoV3 vi3;
    VideoInfoV4 vi4;
    FrameCache cache; // guarded by the filter's mutex
};

struct FilterCallbacks {
    int api;             // 3 or 4: the API of the callbacks and the table they get
    GenericFn get_frame;
    GenericFn free_fn;   // may be null
    void *instance;
};

// One output's description in both API faces; invalid: text in error.
bool make_video_info_v3(Core *core, const VideoInfoV3 &in, int flags, VideoInfoV3 &v3, VideoInfoV4 &v4, std::string &error);
bool make_video_info_v4(Core *core, const VideoInfoV4 &in, VideoInfoV3 &v3, VideoInfoV4 &v4, std::string &error);

// While alive, filters this thread creates carry label ("trvf.Degrain"):
// the name users called, whatever name the plugin gave its filter.  The
// outermost call names them all: the Expr filter std.Invert makes through
// an inner call is std.Invert to the user who wrote it.
class CreatingFunction {
public:
    explicit CreatingFunction(const std::string &label);
    ~CreatingFunction();
    CreatingFunction(const CreatingFunction &) = delete;
    CreatingFunction &operator=(const CreatingFunction &) = delete;

private:
    const std::string *outer_;
};

class Filter {
public:
    // Starts with one reference, held by the creator.
    Filter(Core *core, std::string name, FilterCallbacks cb, FilterMode mode, int flags);
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    void add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release();

    Core *core() const { return core_; }
    const std::string &name() const { return name_; }
    // The function that made the filter, or its own name when made outside one.
    const std::string &label() const { return label_; }
    const FilterCallbacks &callbacks() const { return cb_; }
    void **instance_slot() { return &cb_.instance; }
    FilterMode mode() const { return mode_; }
    int flags() const { return flags_; }

    void add_output(const VideoInfoV3 &v3, const VideoInfoV4 &v4);
    int num_outputs() const { return int(outputs_.size()); }
    Node *output(int i) const { return outputs_[size_t(i)].get(); }
    void set_cache_enabled(bool on);

    // Scheduling state, used by the scheduler only.
    std::mutex m;
    std::map<std::pair<int, int>, std::shared_ptr<FrameContext>> inflight;
    bool cache_enabled = true;
    bool busy = false;            // unordered: a call is running, or handed_to is about to run one
    FrameContext *handed_to = nullptr; // unordered: the waiting frame woken to run next
    // Unordered: frames asked for whose first call has not reached the filter
    // yet; a higher frame arriving at an idle filter waits for them.
    std::multiset<int> arriving;
    bool producing = false;       // parallel requests: an all-frames-ready call is running
    FrameContext *owner = nullptr; // serial: the frame being made
    std::deque<std::shared_ptr<FrameContext>> deferred;
    // An API-3 init's setVideoInfo problem, reported once init returns.
    std::string setup_error;
    // Position in the core's list of filters, kept by the core under its lock.
    size_t registry_index = 0;

private:
    ~Filter();
    std::atomic<int> refs_{1};
    Core *core_;
    std::string name_;
    std::string label_;
    FilterCallbacks cb_;
    FilterMode mode_;
    int flags_;
    std::vector<std::unique_ptr<Node>> outputs_;
};

} // namespace framehost
