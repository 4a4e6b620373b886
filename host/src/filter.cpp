/*
 * Turns clip descriptions into matching API-3 and API-4 records, and carries a filter from
 * registration with its core to its free callback. Both make_video_info functions resolve the
 * format through the core's registry, then share one set of checks and one fill step. A new filter
 * takes a core reference and picks its label from a thread-local pointer; its outputs are added
 * afterwards. Dropping the last reference leads through release into the destructor, which empties
 * the caches and corrects the core's byte count.
 */
#include "filter.hpp"

#include "callbacks.hpp"
#include "core.hpp"
#include "format.hpp"

#include <numeric>

namespace framehost {

void node_add_ref(Node *n) { n->filter->add_ref(); }
void node_release(Node *n) { n->filter->release(); }

namespace {
// Shared checks of both faces; fps is reduced to lowest terms.
bool check_common(int64_t &num, int64_t &den, int width, int height, int frames, const Format *format,
                  std::string &error) {
    if (frames <= 0) { error = "the clip must have at least one frame"; return false; }
    // Both sizes zero pass, but one alone does not: 0x0 is accepted, 640x0 refused.
    if (width < 0 || height < 0 || (width == 0) != (height == 0)) {
        error = "invalid dimensions " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    if (num < 0 || den < 0) { error = "the frame rate must not be negative"; return false; }
    // A zero in either part gives 0/0, so a missing rate has one form. Otherwise 60000/2002 has
    // the divisor 2 and becomes 30000/1001.
    if (num == 0 || den == 0) {
        num = den = 0;
    } else {
        int64_t g = std::gcd(num, den);
        num /= g;
        den /= g;
    }
    // Not tested for 0x0 or without a format. With subSamplingW 1 the width must divide by 2, so
    // 1921 is refused.
    if (format && width && (width % (1 << format->v4.subSamplingW) || height % (1 << format->v4.subSamplingH))) {
        error = "dimensions " + std::to_string(width) + "x" + std::to_string(height) + " do not fit the subsampling of " +
                format->v3.name;
        return false;
    }
    return true;
}

void fill_faces(const Format *format, int64_t num, int64_t den, int width, int height, int frames, int flags,
                VideoInfoV3 &v3, VideoInfoV4 &v4) {
    v3 = VideoInfoV3{format ? &format->v3 : nullptr, num, den, width, height, frames, flags};
    v4 = VideoInfoV4{format ? format->v4 : VideoFormatV4{}, num, den, width, height, frames};
}
} // namespace

bool make_video_info_v3(Core *core, const VideoInfoV3 &in, int flags, VideoInfoV3 &v3, VideoInfoV4 &v4,
                        std::string &error) {
    const Format *format = nullptr;
    if (in.format) {
        // The caller's record only describes the format; the output points to the registry's own
        // record, which lives as long as the core.
        format = core->formats().by_v3(in.format);
        if (!format) { error = "unsupported format"; return false; }
    }
    int64_t num = in.fpsNum, den = in.fpsDen;
    if (!check_common(num, den, in.width, in.height, in.numFrames, format, error)) return false;
    fill_faces(format, num, den, in.width, in.height, in.numFrames, flags, v3, v4);
    return true;
}

bool make_video_info_v4(Core *core, const VideoInfoV4 &in, VideoInfoV3 &v3, VideoInfoV4 &v4, std::string &error) {
    const Format *format = nullptr;
    if (in.format.colorFamily != kUndefined) {
        format = core->formats().by_v4(&in.format);
        if (!format) { error = "unsupported format"; return false; }
    }
    int64_t num = in.fpsNum, den = in.fpsDen;
    if (!check_common(num, den, in.width, in.height, in.numFrames, format, error)) return false;
    fill_faces(format, num, den, in.width, in.height, in.numFrames, 0, v3, v4);
    return true;
}

namespace {
thread_local const std::string *creating = nullptr;
}

// A nested scope leaves the pointer alone and its destructor writes the same value back; only the
// outermost one resets it to null. The pointer refers to the caller's string, so label must
// outlive this object.
CreatingFunction::CreatingFunction(const std::string &label) : outer_(creating) {
    if (!outer_) creating = &label;
}
CreatingFunction::~CreatingFunction() { creating = outer_; }

Filter::Filter(Core *core, std::string name, FilterCallbacks cb, FilterMode mode, int flags)
    : core_(core), name_(std::move(name)), label_(creating ? *creating : name_), cb_(cb), mode_(mode), flags_(flags) {
    core_->add_ref();
    core_->register_filter(this);
}

void Filter::release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Freeing a filter releases its inputs, which may be freed in turn: in a
    // chain of filters that would nest one free callback per filter and run
    // out of stack.  The outermost release on a thread frees the filters one
    // after another instead; those released meanwhile wait in its list.
    thread_local std::vector<Filter *> *pending = nullptr;
    if (pending) {
        pending->push_back(this);
        return;
    }
    std::vector<Filter *> queue{this};
    pending = &queue;
    while (!queue.empty()) {
        Filter *f = queue.back();
        // The entry leaves the queue before the delete, because the destructor may push more
        // filters onto this same vector.
        queue.pop_back();
        delete f;
    }
    // queue is a local, so the thread's pointer to it must not outlive this call.
    pending = nullptr;
}

void Filter::add_output(const VideoInfoV3 &v3, const VideoInfoV4 &v4) {
    // Each node is allocated on its own, so pointers from output() stay valid when the vector
    // grows.
    auto node = std::make_unique<Node>();
    node->filter = this;
    node->index = int(outputs_.size());
    node->vi3 = v3;
    node->vi4 = v4;
    outputs_.push_back(std::move(node));
}

void Filter::set_cache_enabled(bool on) {
    int64_t freed = 0;
    {
        std::lock_guard lock(m);
        cache_enabled = on;
        if (!on)
            for (auto &o : outputs_) freed += o->cache.clear();
    }
    // Reported after the block ends, so m is not held during the call into the core.
    core_->cache_grew(-freed);
}

Filter::~Filter() {
    core_->unregister_filter(this);
    int64_t freed = 0;
    for (auto &o : outputs_) freed += o->cache.clear();
    core_->cache_grew(-freed);
    if (cb_.free_fn) {
        if (cb_.api == 3) v3::call_filter_free(cb_.free_fn, cb_.instance, core_);
        else v4::call_filter_free(cb_.free_fn, cb_.instance, core_);
    }
    // Done by hand because members are destroyed after this body, when the core reference has
    // already been given up.
    outputs_.clear();
    core_->release();
}

} // namespace framehost
