// A core: formats, worker threads, loaded plugins, the frame-cache budget
// and the log handlers.  Reference counted: filters, frames and functions
// keep their core alive, so freeing a core while references remain is safe
// (its threads stop, and frame requests from then on fail).
#pragma once

#include "format.hpp"
#include "frame_pool.hpp"
#include "log.hpp"
#include "plugin.hpp"
#include "thread_pool.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace framehost {

constexpr int kFlagNoAutoload = 2, kFlagKeepLibraries = 4;

class Core {
public:
    // Creates a core with its built-in plugins and, unless flags say
    // otherwise, the autoloaded ones.  The caller owns one reference.
    static Core *create(int flags);

    void add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release();
    // freeCore: waits for frame requests in flight, stops the threads, drops
    // the caches and the caller's reference.
    void free_by_user();
    bool freed() const { return freed_.load(); }

    FormatRegistry &formats() { return formats_; }
    ThreadPool &pool() { return pool_; }
    LogHandlers &log() { return log_; }
    bool keeps_libraries() const { return flags_ & kFlagKeepLibraries; }

    int set_thread_count(int threads) { return pool_.set_thread_count(threads); }
    int64_t set_max_cache_size(int64_t bytes);
    CoreInfoRecord info(int api);
    // API 3 hands out a pointer: a record kept in the core, refreshed per call.
    const CoreInfoRecord *info_v3() { info_record_ = info(3); return &info_record_; }

    // Plugins.  load_plugin returns "" on success, else the reason.
    std::string load_plugin(const std::string &path, const std::string &force_ns = "", const std::string &force_id = "");
    Plugin *plugin_by_id(const std::string &id);
    Plugin *plugin_by_ns(const std::string &ns);
    Plugin *next_plugin(Plugin *p); // null: the first one
    std::vector<Plugin *> plugins();
    // Whether no plugin of this core has the identifier or namespace yet.
    bool plugin_name_free(const std::string &id, const std::string &ns, std::string &error);
    // A plugin made by the core itself (built-in functions), configured by
    // the init function; the result is null when it refuses.
    Plugin *add_builtin_plugin(GenericFn init4, const std::string &path);
    // The std plugin, created empty when no built-in provides it.
    Plugin *std_plugin();

    // Frame accounting and the cache budget.
    void account_frame_bytes(int64_t delta) { frame_bytes_.fetch_add(delta, std::memory_order_relaxed); }
    void cache_grew(int64_t delta);

    // Plane memory: a recycled buffer of this size when there is one, else
    // fresh; owned by the caller with one reference, null when memory is short.
    PlaneBuffer *new_plane(size_t bytes);
    // A buffer of this core whose last reference is gone.
    void recycle_plane(PlaneBuffer *b);
    const FramePool &frame_pool() const { return frame_pool_; }
    int64_t cached_bytes() const { return cache_bytes_.load(std::memory_order_relaxed); }
    void register_filter(Filter *f);
    void unregister_filter(Filter *f);

    void context_started() { contexts_.fetch_add(1); }
    void context_finished();

private:
    explicit Core(int flags);
    ~Core();
    void autoload();
    void load_folder(const std::string &dir, std::set<std::string> &seen);
    void trim_caches();
    // Pooled buffers count against the cache budget: they may use what
    // the cached frames leave of it, and give way to them down to a share
    // of 1/kFramePoolShare.  Frames in flight rise and fall with the
    // workers' progress, and a pool that keeps only a fixed share refaults
    // fresh memory on every rise beyond it.
    static constexpr int64_t kFramePoolShare = 8;
    int64_t frame_pool_room() const;

    std::atomic<int> refs_{1};
    std::atomic<bool> freed_{false};
    int flags_;
    FormatRegistry formats_;
    LogHandlers log_;
    ThreadPool pool_;

    std::mutex plugins_m_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::mutex load_m_; // one plugin load at a time
    std::set<std::string> loaded_paths_;

    std::atomic<int64_t> frame_bytes_{0}, cache_bytes_{0}, max_cache_;
    // Unused plane buffers; they share the cache budget (kFramePoolShare).
    FramePool frame_pool_;
    std::mutex filters_m_;
    std::vector<Filter *> filters_;
    size_t trim_cursor_ = 0;
    std::atomic<bool> trimming_{false};

    std::atomic<int> contexts_{0};
    std::mutex idle_m_;
    std::condition_variable idle_cv_;

    CoreInfoRecord info_record_{};
};

// The built-in plugins every core gets (defined with the API-4 adapter).
void add_builtin_plugins(Core *core);

} // namespace framehost
