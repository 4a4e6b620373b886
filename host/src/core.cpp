/*
 * Builds a core, loads plugins into it, accounts for frame memory and tears it all down. create
 * runs the built-in plugins first and then autoload, and both end in plugins_, which the lookups
 * search under plugins_m_. Filters register themselves so that trim_caches can walk them and evict
 * frames once caches and pooled planes together exceed max_cache_. Shutdown has two stages:
 * free_by_user waits for running contexts and empties the caches, and the object is deleted when
 * the last reference goes. Where locks nest, filters_m_ is taken before a filter's own m.
 */
#include "core.hpp"

#include "callbacks.hpp"
#include "filter.hpp"
#include "frame.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>

#ifndef FH_SYSTEM_LIBDIR
#define FH_SYSTEM_LIBDIR ""
#endif

namespace framehost {

namespace {
// 1 << 30 is 1073741824 bytes, or 1 GiB; the cast makes the shift 64-bit.
constexpr int64_t kDefaultCacheBytes = int64_t(1) << 30;
const char *kVersionString = "framehost 0.1 (plugin API 3.6 and 4.0)";

// A path that cannot be resolved comes back unchanged, so callers always have a string to compare
// or store.
std::string real_path(const std::string &p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// The file this library was loaded from; empty if the loader cannot say.
std::string host_library_path() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&host_library_path), &info) || !info.dli_fname) return {};
    return real_path(info.dli_fname);
}

// Plugins resolve getVapourSynthAPI when they are loaded.  If this library
// came in with RTLD_LOCAL (as Python loads extension dependencies), its
// symbols are invisible to them: re-open it into the global namespace.
void promote_host_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::string path = host_library_path();
        // RTLD_NOLOAD never loads a second copy; it only finds the library already in memory, and
        // RTLD_GLOBAL then widens the visibility of its symbols.
        if (!path.empty()) dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL); // kept open on purpose
    });
}

// The plugins travel with the library, in the build tree and wherever it is
// installed, so no build path is compiled in.
std::string own_plugin_folder() {
    std::string library = host_library_path();
    size_t slash = library.rfind('/');
    if (slash == std::string::npos) return {};
    // The slash is kept: for "/opt/lib/libhost.so" the last slash is at 8, so substr(0, 9) gives
    // "/opt/lib/" and the subfolder is appended directly.
    return library.substr(0, slash + 1) + FH_PLUGIN_SUBDIR;
}

// FH_NO_FRAME_POOL=1 makes every frame take fresh memory (for comparisons).
bool frame_pool_wanted() {
    const char *v = std::getenv("FH_NO_FRAME_POOL");
    return !(v && std::string(v) == "1");
}

bool is_library_name(const std::string &name) {
    // A bare ".so" is refused by the size test, and versioned names such as "libffms2.so.5" fail
    // because they do not end in ".so".
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
}
} // namespace

Core::Core(int flags)
    : flags_(flags), pool_(0), max_cache_(kDefaultCacheBytes), frame_pool_(frame_pool_wanted()) {}

Core *Core::create(int flags) {
    // Must come before any plugin is loaded, since plugins look up host symbols while loading. The
    // built-ins precede autoload so that they claim their identifiers and namespaces first.
    promote_host_library();
    auto *core = new Core(flags);
    add_builtin_plugins(core);
    if (!(flags & kFlagNoAutoload)) core->autoload();
    return core;
}

void Core::release() {
    // fetch_sub returns the old count, so 1 means this was the last reference. The acquire-release
    // order lets the deleting thread see what the others wrote before they let go.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void Core::free_by_user() {
    // Only the first call goes on; a second one would otherwise drop a reference it does not own.
    if (freed_.exchange(true)) return;
    {
        std::unique_lock lock(idle_m_);
        // Blocks until every context has finished, so a thread that must itself finish a context
        // may not call this: it would wait for itself.
        idle_cv_.wait(lock, [&] { return contexts_.load() == 0; });
    }
    pool_.stop();
    {
        std::lock_guard lock(filters_m_);
        int64_t freed = 0;
        for (Filter *f : filters_) {
            std::lock_guard fl(f->m);
            for (int i = 0; i < f->num_outputs(); i++) freed += f->output(i)->cache.clear();
        }
        cache_bytes_.fetch_sub(freed);
        frame_pool_.disable();
        if (!filters_.empty())
            log_message(this, kDebug, "Core freed while " + std::to_string(filters_.size()) +
                                          " filter instances are still referenced; they stay usable until freed");
    }
    release();
}

Core::~Core() {
    // Worker threads must be gone before the plugins whose code they may run are destroyed.
    pool_.stop();
    std::lock_guard lock(plugins_m_);
    // Newest first: a plugin may use functions of those loaded before it.
    while (!plugins_.empty()) plugins_.pop_back();
}

void Core::context_finished() {
    // Sequentially consistent with free_by_user's store of freed_ and load
    // of contexts_: one of the two threads sees the other's write.
    if (contexts_.fetch_sub(1) == 1 && freed()) {
        // Taking the mutex before notifying closes a gap: without it the signal could fall between
        // the waiter's test of contexts_ and its going to sleep, and be lost.
        std::lock_guard lock(idle_m_);
        idle_cv_.notify_all();
    }
}

int64_t Core::set_max_cache_size(int64_t bytes) {
    // Zero or a negative size leaves the limit as it is, so such a call reads the current value,
    // though it still trims.
    if (bytes > 0) max_cache_.store(bytes);
    trim_caches();
    return max_cache_.load();
}

CoreInfoRecord Core::info(int api) {
    CoreInfoRecord r{};
    r.versionString = kVersionString;
    r.core = 1;
    // Major version in the upper 16 bits, minor in the lower: 0x30006 is 3.6 and 0x40000 is 4.0,
    // the form getVapourSynthAPI takes apart.
    r.api = api == 3 ? 0x30006 : 0x40000;
    r.numThreads = pool_.thread_count();
    r.maxFramebufferSize = max_cache_.load();
    r.usedFramebufferSize = frame_bytes_.load();
    return r;
}

void Core::register_filter(Filter *f) {
    std::lock_guard lock(filters_m_);
    // The filter remembers its own slot; unregister_filter depends on this index staying correct.
    f->registry_index = filters_.size();
    filters_.push_back(f);
}

void Core::unregister_filter(Filter *f) {
    // Constant time: releasing a graph of many filters must not be quadratic.
    std::lock_guard lock(filters_m_);
    // The last filter moves into the vacated slot. With four filters, removing index 1 puts the
    // one from index 3 there and sets its index to 1. Removing the last one just assigns it to
    // itself. The filter must be registered, or the index means nothing.
    Filter *last = filters_.back();
    filters_[f->registry_index] = last;
    last->registry_index = f->registry_index;
    filters_.pop_back();
}

void Core::cache_grew(int64_t delta) {
    if (!delta) return;
    // fetch_add returns the value before the addition, so delta is added again to get the new
    // total. Only growth can start a trim, and since that locks filters_m_ and then filter
    // mutexes, callers should hold neither.
    int64_t now = cache_bytes_.fetch_add(delta) + delta;
    if (delta > 0 && now + frame_pool_.pooled_bytes() > max_cache_.load()) trim_caches();
}

PlaneBuffer *Core::new_plane(size_t bytes) {
    // A pooled buffer is preferred and fresh memory is the fallback. Either way the buffer is
    // adopted by this core, and null is returned if allocation fails too.
    PlaneBuffer *b = frame_pool_.take(bytes);
    if (!b) b = PlaneBuffer::allocate(bytes);
    if (b) b->adopt(this);
    return b;
}

int64_t Core::frame_pool_room() const {
    const int64_t budget = max_cache_.load(std::memory_order_relaxed);
    // The pool may use whatever the caches leave free, but at least its fixed share. With a budget
    // of 1000 and caches at 1200 the difference is -200, so the share applies.
    return std::max(budget / kFramePoolShare, budget - cache_bytes_.load(std::memory_order_relaxed));
}

void Core::recycle_plane(PlaneBuffer *b) { frame_pool_.give_back(b, frame_pool_room()); }

void Core::trim_caches() {
    // Done even when another thread is already trimming, because the pool's limit shrinks as the
    // caches grow.
    frame_pool_.trim_to(frame_pool_room());
    // One trimmer at a time; others go on, the budget is a soft limit.
    if (trimming_.exchange(true)) return;
    {
        std::lock_guard lock(filters_m_);
        // Counts filters in a row that had nothing to evict. Once it reaches the number of
        // filters, a whole round has freed nothing and the loop gives up, even if still over
        // budget.
        size_t empty_run = 0;
        // Evicted frames may go to the pool, but over the budget only within
        // its share, so this ends: every eviction that frees anything
        // shrinks the caches.
        while (cache_bytes_.load() + frame_pool_.pooled_bytes() > max_cache_.load() && !filters_.empty() &&
               empty_run < filters_.size()) {
            // The cursor is kept between calls, so eviction carries on with the next filter
            // instead of always hitting the first ones. The modulo keeps it in range when filters
            // come and go.
            Filter *f = filters_[trim_cursor_++ % filters_.size()];
            int64_t freed = 0;
            {
                std::lock_guard fl(f->m);
                for (int i = 0; i < f->num_outputs(); i++) freed += f->output(i)->cache.evict_oldest();
            }
            empty_run = freed ? 0 : empty_run + 1;
            cache_bytes_.fetch_sub(freed);
        }
    }
    trimming_.store(false);
}

bool Core::plugin_name_free(const std::string &id, const std::string &ns, std::string &error) {
    // The answer holds only while this lock does; another plugin may take the name afterwards.
    std::lock_guard lock(plugins_m_);
    for (auto &p : plugins_) {
        if (!p->configured()) continue;
        if (p->id() == id) {
            error = "Plugin identifier " + id + " is already taken (by " + p->path() + ")";
            return false;
        }
        if (p->ns() == ns) {
            error = "Plugin namespace " + ns + " is already taken (by " + p->path() + ")";
            return false;
        }
    }
    return true;
}

std::string Core::load_plugin(const std::string &path, const std::string &force_ns, const std::string &force_id) {
    // Held for the whole load, so two threads cannot load the same file at once. An empty return
    // string means success, anything else is the error text.
    std::lock_guard load_lock(load_m_);
    std::string canonical = real_path(path);
    if (loaded_paths_.count(canonical)) return "Plugin " + path + " is already loaded";
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *e = dlerror();
        return "Failed to load " + path + ". Error given: " + (e ? e : "unknown error");
    }
    int api = 4;
    // The API 4 entry point is tried first, so a library that exports both is loaded as API 4.
    auto entry = reinterpret_cast<GenericFn>(dlsym(handle, "VapourSynthPluginInit2"));
    if (!entry) {
        api = 3;
        entry = reinterpret_cast<GenericFn>(dlsym(handle, "VapourSynthPluginInit"));
    }
    if (!entry) {
        dlclose(handle);
        return "No entry point found in " + path;
    }
    auto plugin = std::make_unique<Plugin>(this, canonical, handle, api);
    // Has to precede the entry point, because the plugin configures its identifier and namespace
    // while that runs.
    plugin->force(force_ns, force_id);
    if (api == 3) v3::call_plugin_init(entry, plugin.get());
    else v4::call_plugin_init(entry, plugin.get());
    if (!plugin->load_error().empty()) return plugin->load_error();
    if (!plugin->configured()) return "Plugin " + path + " did not configure itself";
    plugin->finish_loading();
    // Locked only now: the plugin's init code has already run, and a name check through
    // plugin_name_free during it needs this same mutex.
    std::lock_guard lock(plugins_m_);
    // Checked again: the namespace must still be free now that it is added.
    for (auto &p : plugins_)
        if (p->id() == plugin->id() || p->ns() == plugin->ns())
            return "Plugin identifier " + plugin->id() + " or namespace " + plugin->ns() + " is already taken";
    // Recorded only on success, so a file that failed can be tried again.
    loaded_paths_.insert(canonical);
    plugins_.push_back(std::move(plugin));
    return "";
}

Plugin *Core::add_builtin_plugin(GenericFn init4, const std::string &path) {
    // There is no library handle to own, and the path is not entered in loaded_paths_. Failure is
    // logged and returned as null, so the core carries on without the plugin.
    auto plugin = std::make_unique<Plugin>(this, path, nullptr, 4);
    v4::call_plugin_init(init4, plugin.get());
    if (!plugin->load_error().empty() || !plugin->configured()) {
        log_message(this, kCritical, "Built-in plugin failed to load: " +
                                         (plugin->load_error().empty() ? std::string("not configured") : plugin->load_error()));
        return nullptr;
    }
    plugin->finish_loading();
    std::lock_guard lock(plugins_m_);
    plugins_.push_back(std::move(plugin));
    return plugins_.back().get();
}

Plugin *Core::plugin_by_id(const std::string &id) {
    std::lock_guard lock(plugins_m_);
    for (auto &p : plugins_)
        if (p->id() == id) return p.get();
    return nullptr;
}

Plugin *Core::plugin_by_ns(const std::string &ns) {
    std::lock_guard lock(plugins_m_);
    for (auto &p : plugins_)
        if (p->ns() == ns) return p.get();
    return nullptr;
}

Plugin *Core::next_plugin(Plugin *prev) {
    std::lock_guard lock(plugins_m_);
    // Null starts the walk. The loop stops one short of the end, so with A, B, C a prev of C
    // matches nothing and yields null, as does an unknown pointer.
    if (!prev) return plugins_.empty() ? nullptr : plugins_[0].get();
    for (size_t i = 0; i + 1 < plugins_.size(); i++)
        if (plugins_[i].get() == prev) return plugins_[i + 1].get();
    return nullptr;
}

std::vector<Plugin *> Core::plugins() {
    std::lock_guard lock(plugins_m_);
    std::vector<Plugin *> r;
    for (auto &p : plugins_) r.push_back(p.get());
    return r;
}

void Core::load_folder(const std::string &dir, std::set<std::string> &seen) {
    // Folders are compared by resolved path, so one reached twice, for instance through a symlink,
    // is scanned once.
    if (dir.empty() || !seen.insert(real_path(dir)).second) return;
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> files;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (is_library_name(name)) files.push_back(dir + "/" + name);
    }
    closedir(d);
    // readdir gives no fixed order. Sorting makes the load order repeatable, which matters because
    // the first plugin to claim a namespace keeps it.
    std::sort(files.begin(), files.end());
    for (const std::string &f : files) {
        struct stat st{};
        if (stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Skipped quietly here; load_plugin would report it as an error and cause a needless
        // warning.
        if (loaded_paths_.count(real_path(f))) continue;
        std::string error = load_plugin(f);
        if (!error.empty()) log_message(this, kWarning, "Autoload: " + error);
    }
}

void Core::autoload() {
    std::set<std::string> seen;
    load_folder(own_plugin_folder(), seen);
    if (const char *env = std::getenv("FRAMEHOST_PLUGIN_PATH")) {
        std::string paths = env;
        size_t start = 0;
        // "a:b" gives "a" from 0 to 1, then "b" from 2 to 3, and start becomes 4, past the size of
        // 3. Empty entries reach load_folder, which ignores them.
        while (start <= paths.size()) {
            size_t end = paths.find(':', start);
            if (end == std::string::npos) end = paths.size();
            load_folder(paths.substr(start, end - start), seen);
            start = end + 1;
        }
    }
    // Debian's ffms2 (an API-3 source plugin) when it is installed.
    const std::string candidates[] = {std::string(FH_SYSTEM_LIBDIR) + "/libffms2.so.5",
                                      "/usr/lib/x86_64-linux-gnu/libffms2.so.5", "/usr/lib/aarch64-linux-gnu/libffms2.so.5",
                                      "/usr/lib/libffms2.so.5"};
    for (const std::string &c : candidates) {
        struct stat st{};
        if (c.front() != '/' || stat(c.c_str(), &st) != 0) continue;
        if (!loaded_paths_.count(real_path(c))) {
            std::string error = load_plugin(c);
            if (!error.empty()) log_message(this, kWarning, "Autoload: " + error);
        }
        // The first candidate that exists ends the search, whether it loaded, failed or was loaded
        // before.
        break;
    }
}

Plugin *Core::std_plugin() { return plugin_by_ns("std"); }

} // namespace framehost
