/*
 * Turns requests for frames into filter calls on the worker pool and passes the results back.
 * request_frame() answers from the cache, joins a context already making the frame, or starts a
 * new one. run() calls the filter and issues the requests it recorded; arrivals go through
 * input_done(), which queues further activations, and finish() caches the frame and notifies the
 * waiters. enter() and leave() bracket the filter call to keep the filter's mode. The filter's
 * mutex guards cache, in-flight table and waiters, the context's own guards inputs and pending
 * activations, and the two are never held together.
 */
#include "scheduler.hpp"

#include "callbacks.hpp"
#include "core.hpp"
#include "filter.hpp"
#include "frame.hpp"
#include "frame_error.hpp"
#include "log.hpp"

#include <condition_variable>
#include <limits>

namespace framehost {

void Waiter::deliver(Frame *f, const std::string *error) const {
    if (parent) parent->input_done(slot, f, error);
    else done(f, error);
}

FrameContext::FrameContext(Node *node_, int n_, uint64_t rank) : node(node_), n(n_), rank_(rank) {
    node->filter->add_ref();
    node->filter->core()->context_started();
}

FrameContext::~FrameContext() {
    for (Input &in : inputs_)
        if (in.frame) in.frame->release();
    // Read before the filter's reference goes, since that may be the last one. The core is told at
    // the very end, so it counts this context until its frames and its filter reference are gone.
    Core *core = node->filter->core();
    node->filter->release();
    core->context_finished();
}

void FrameContext::lower_rank(uint64_t r) {
    uint64_t now = rank();
    // A failed exchange reloads now, so the loop ends once another thread has stored a rank as
    // low. Lowering 9 to 5 while someone stores 3 leaves 3.
    while (r < now && !rank_.compare_exchange_weak(now, r, std::memory_order_relaxed)) {
    }
}

namespace {
// With 100 frames, 120 becomes 99. Negative numbers pass through unchanged and are refused by
// request_frame().
int clamp_frame(Node *node, int n) { return n >= node->vi4.numFrames ? node->vi4.numFrames - 1 : n; }

std::string negative_frame_message(Node *node, int n) {
    return "Requested frame number " + std::to_string(n) + " is negative (filter " + node->filter->name() + ")";
}

// Whether the filter's mode lets ctx run an activation of this kind now;
// if not, ctx waits in the filter's deferred list.
bool enter(Filter &f, const std::shared_ptr<FrameContext> &ctx, Activation reason) {
    if (f.mode() == FilterMode::Parallel) return true;
    std::lock_guard lock(f.m);
    bool ok = true;
    switch (f.mode()) {
    case FilterMode::ParallelRequests:
        // Only the all-ready call is exclusive in this mode; the other activations run side by
        // side.
        if (reason == Activation::AllReady) {
            ok = !f.producing;
            if (ok) f.producing = true;
        }
        break;
    case FilterMode::Unordered:
        // Done on the context's first activation only. Left in the set, its number would go on
        // holding back higher frames: while 3 is on its way, 5 is deferred even if the filter is
        // idle.
        if (ctx->arriving) {
            f.arriving.erase(f.arriving.find(ctx->n));
            ctx->arriving = false;
        }
        // Requests made in order may reach the filter on workers in any
        // order; an idle filter takes none before a lower frame on its way.
        ok = f.handed_to == ctx.get() || (!f.busy && (f.arriving.empty() || *f.arriving.begin() >= ctx->n));
        if (ok) {
            f.busy = true;
            f.handed_to = nullptr;
        }
        break;
    case FilterMode::Serial:
        // The owner keeps the filter across all its activations, including the wait for inputs,
        // until finish() gives it up.
        ok = !f.owner || f.owner == ctx.get();
        if (ok) f.owner = ctx.get();
        break;
    default: break;
    }
    // Queued under the same lock as the test, so a leaving context cannot miss it. The activation
    // stays in the context's pending list and scheduled_ stays set, so arriving inputs do not push
    // the context a second time.
    if (!ok) f.deferred.push_back(ctx);
    return ok;
}

// The lowest frame waiting goes first: a source that decodes in order
// (a video decoder seeks on every step back) is asked in order, however
// the workers happened to pick the requests up.  None is woken above
// `limit`, the lowest frame still on its way.
void wake_one_locked(Filter &f, std::vector<std::shared_ptr<FrameContext>> &wake,
                     int limit = std::numeric_limits<int>::max()) {
    if (f.deferred.empty()) return;
    auto lowest = f.deferred.begin();
    for (auto it = f.deferred.begin(); it != f.deferred.end(); ++it)
        if ((*it)->n < (*lowest)->n) lowest = it;
    // With 7, 4 and 9 deferred, a limit of 4 wakes frame 4 and a limit of 3 wakes none.
    if ((*lowest)->n > limit) return;
    wake.push_back(std::move(*lowest));
    f.deferred.erase(lowest);
}

void leave(Filter &f, Activation reason) {
    // Parallel mode claimed nothing in enter(), and a serial filter stays with its owner until
    // finish().
    if (f.mode() == FilterMode::Parallel || f.mode() == FilterMode::Serial) return;
    std::vector<std::shared_ptr<FrameContext>> wake;
    {
        std::lock_guard lock(f.m);
        if (f.mode() == FilterMode::ParallelRequests) {
            if (reason != Activation::AllReady) return;
            f.producing = false;
            wake_one_locked(f, wake);
        } else {
            // The filter stays busy for the one woken, so that a request
            // arriving meanwhile cannot step in before a lower frame.  A
            // lower frame still on its way goes first: it finds the filter
            // idle, and wakes the waiting ones when it leaves.
            wake_one_locked(f, wake, f.arriving.empty() ? std::numeric_limits<int>::max() : *f.arriving.begin());
            f.busy = !wake.empty();
            f.handed_to = wake.empty() ? nullptr : wake.front().get();
        }
    }
    for (auto &c : wake) f.core()->pool().push(std::move(c));
}
} // namespace

// Only notes the request; run() issues it after the filter's call has returned, so no input can
// arrive through it during the call.
void FrameContext::request(Node *input, int n_input) { new_requests_.emplace_back(input, n_input); }

FrameContext::Input *FrameContext::find_input(Node *input, int n_input) {
    // A request is known by the number it asked for; two numbers past the
    // end name the same clamped frame, each in a slot of its own.
    for (Input &in : inputs_)
        if (in.node == input && in.asked == n_input) return &in;
    // Lets a filter that asked for 120 of a 100-frame node fetch it as 99: no slot was asked for
    // as 99, but one holds the clamped number 99.
    int clamped = n_input < 0 ? n_input : clamp_frame(input, n_input);
    for (Input &in : inputs_)
        if (in.node == input && in.n == clamped) return &in;
    return nullptr;
}

Frame *FrameContext::input_frame(Node *input, int n_input) {
    std::lock_guard lock(m_);
    Input *in = find_input(input, n_input);
    if (!in || !in->frame) return nullptr;
    // The reference is taken under the lock, before a release can drop the slot's own.
    in->frame->add_ref();
    return in->frame;
}

void FrameContext::release_input(Node *input, int n_input) {
    Frame *drop = nullptr;
    {
        std::lock_guard lock(m_);
        // Emptying the slot makes a second release harmless and keeps finish() and the destructor
        // from releasing the frame again.
        if (Input *in = find_input(input, n_input)) drop = std::exchange(in->frame, nullptr);
    }
    if (drop) drop->release();
}

void FrameContext::set_error(const char *message) {
    error_set_ = true;
    error_ = message ? message : "unknown error";
}

std::string FrameContext::own_error(const std::string &message) const {
    return frameErrorText(n, node->filter->label(), message);
}

void FrameContext::cache_extra(Frame *f, int n_extra) {
    Filter &filter = *node->filter;
    // Out-of-range numbers are ignored rather than clamped, so a frame past the end cannot be
    // stored as the last one.
    if (!f || n_extra < 0 || n_extra >= node->vi4.numFrames) return;
    int64_t added = 0;
    {
        std::lock_guard lock(filter.m);
        if (filter.cache_enabled) added = node->cache.insert(n_extra, f);
    }
    filter.core()->cache_grew(added);
}

void FrameContext::schedule_locked(Pending p, bool &push) {
    pending_.push_back(p);
    // scheduled_ stays set from the push until run() finds nothing pending, so at most one worker
    // runs a context. The caller pushes only when this call set the flag, and after releasing m_.
    if (!scheduled_) {
        scheduled_ = true;
        push = true;
    }
}

void FrameContext::input_done(int slot, Frame *f, const std::string *error) {
    bool push = false;
    {
        std::lock_guard lock(m_);
        // A context can finish with inputs outstanding, after an error or an early frame. Late
        // arrivals are owned here and must be released.
        if (finished_) {
            if (f) f->release();
            return;
        }
        Input &in = inputs_[size_t(slot)];
        in.frame = f;
        in.done = true;
        outstanding_--;
        if (error) {
            // Only the first error is kept and announced; from then on no ready activation is
            // queued.
            if (!failing_) {
                failing_ = true;
                input_error_ = *error;
                schedule_locked({Activation::Error, in.node, in.n}, push);
            }
        } else if (!failing_) {
            // The last arrival brings AllReady instead of FrameReady: three inputs give an API 3
            // filter two FrameReady calls and one AllReady, an API 4 filter just the AllReady.
            if (outstanding_ == 0) schedule_locked({Activation::AllReady, in.node, in.n}, push);
            else if (node->filter->callbacks().api == 3) schedule_locked({Activation::FrameReady, in.node, in.n}, push);
        }
    }
    if (push) node->filter->core()->pool().push(shared_from_this());
}

void FrameContext::run() {
    Filter &filter = *node->filter;
    // Keeps the context alive after finish() takes it out of the in-flight table.
    std::shared_ptr<FrameContext> self = shared_from_this();
    while (true) {
        Pending p;
        {
            std::lock_guard lock(m_);
            if (pending_.empty() || finished_) {
                // Cleared under the same lock as the test, so an input arriving now either is seen
                // here or pushes the context again.
                scheduled_ = false;
                return;
            }
            // Left in the queue until enter() agrees, so a deferred context finds it again when
            // requeued. Others only append, so the front is still this one when it is popped.
            p = pending_.front();
        }
        if (!enter(filter, self, p.reason)) return; // the filter requeues us
        {
            std::lock_guard lock(m_);
            pending_.pop_front();
        }
        completed_node_ = p.node;
        completed_n_ = p.n;
        error_set_ = false;
        new_requests_.clear();
        const FilterCallbacks &cb = filter.callbacks();
        const Frame *result;
        if (cb.api == 3)
            result = v3::call_get_frame(cb.get_frame, n, p.reason, filter.instance_slot(), &frame_data_, this, filter.core());
        else
            result = v4::call_get_frame(cb.get_frame, n, p.reason, cb.instance, &frame_data_, this, filter.core());
        // The filter is handed on before any inputs are requested or waiters notified, so neither
        // holds it up.
        leave(filter, p.reason);
        Frame *out = const_cast<Frame *>(result);

        // Whatever the filter returned or reported is dropped here; the input's error text goes on
        // unchanged.
        if (p.reason == Activation::Error) {
            if (out) out->release();
            std::string text = input_error_;
            finish(nullptr, &text);
            return;
        }
        if (error_set_) {
            if (out) out->release();
            std::string text = own_error(error_);
            finish(nullptr, &text);
            return;
        }
        if (out) {
            finish(out, nullptr);
            return;
        }

        // No frame yet: register what the call asked for, then fetch it.
        std::vector<std::pair<int, std::pair<Node *, int>>> issue;
        bool push = false; // unused: scheduled_ is still set, the loop picks the activation up
        bool no_frame = false;
        {
            std::lock_guard lock(m_);
            for (auto &[in, k] : new_requests_) {
                // Slots are never removed, so the index a waiter carries stays valid while the
                // vector grows.
                int slot = int(inputs_.size());
                inputs_.push_back({in, k, k < 0 ? k : clamp_frame(in, k)});
                issue.push_back({slot, {in, k}});
            }
            // Counted before any request is issued, because a cached input is delivered at once.
            // With two cached inputs the count goes 2, 1, 0 and AllReady is queued once.
            outstanding_ += int(issue.size());
            // Nothing is left to wait for. After the initial call AllReady follows directly, which
            // is how a filter without inputs makes its frame; after AllReady a missing frame is an
            // error, or the waiters would never be answered.
            if (issue.empty() && outstanding_ == 0 && !failing_) {
                if (p.reason == Activation::AllReady) no_frame = true;
                else if (p.reason == Activation::Initial) schedule_locked({Activation::AllReady, nullptr, -1}, push);
            }
        }
        new_requests_.clear();
        if (no_frame) {
            std::string text = own_error("the filter returned no frame");
            finish(nullptr, &text);
            return;
        }
        // Issued without m_, since an immediate delivery comes back into input_done(), which locks
        // it.
        for (auto &[slot, req] : issue) request_frame(req.first, req.second, Waiter{self, slot, {}});
        (void)push;
    }
}

void FrameContext::finish(Frame *f, const std::string *error) {
    Filter &filter = *node->filter;
    std::vector<Frame *> drop;
    {
        std::lock_guard lock(m_);
        finished_ = true;
        scheduled_ = false;
        pending_.clear();
        for (Input &in : inputs_)
            if (in.frame) drop.push_back(std::exchange(in.frame, nullptr));
    }
    for (Frame *d : drop) d->release();

    std::vector<Waiter> to_notify;
    std::vector<std::shared_ptr<FrameContext>> wake;
    int64_t added = 0;
    std::shared_ptr<FrameContext> self = shared_from_this();
    {
        // Leaving the in-flight table, caching and taking the waiters are one step under the lock:
        // a later request finds the cached frame or starts anew, and cannot join a list already
        // taken.
        std::lock_guard lock(filter.m);
        auto it = filter.inflight.find({node->index, n});
        if (it != filter.inflight.end() && it->second.get() == this) filter.inflight.erase(it);
        if (f && filter.cache_enabled) added = node->cache.insert(n, f);
        to_notify = std::move(waiters);
        waiters.clear();
        if (filter.mode() == FilterMode::Serial && filter.owner == this) {
            filter.owner = nullptr;
            wake_one_locked(filter, wake);
        }
    }
    for (auto &c : wake) filter.core()->pool().push(std::move(c));
    // Each waiter gets its own reference and the context then drops its own: three waiters mean
    // three added and one released.
    for (const Waiter &w : to_notify) {
        if (f) f->add_ref();
        w.deliver(f, error);
    }
    if (f) f->release();
    filter.core()->cache_grew(added);
}

void request_frame(Node *node, int n, Waiter w) {
    Filter &filter = *node->filter;
    Core *core = filter.core();
    if (n < 0) {
        std::string text = negative_frame_message(node, n);
        w.deliver(nullptr, &text);
        return;
    }
    // Once the core is freed, outside callers are refused; the requests that
    // frames already in flight make (from their contexts or their workers)
    // go on, since freeing waits for those frames.
    if (core->freed() && !w.parent && !core->pool().on_worker_thread()) {
        std::string text = "Frame requested from " + filter.name() + " after its core was freed";
        w.deliver(nullptr, &text);
        return;
    }
    n = clamp_frame(node, n);
    // Inputs inherit the rank of the frame they serve; only an outside request draws a new one.
    const uint64_t rank = w.parent ? w.parent->rank() : core->pool().next_rank();
    std::shared_ptr<FrameContext> ctx;
    Frame *hit = nullptr;
    {
        std::lock_guard lock(filter.m);
        hit = node->cache.lookup(n);
        if (!hit) {
            auto it = filter.inflight.find({node->index, n});
            if (it != filter.inflight.end()) {
                // The frame is already being made, so the waiter joins it. finish() takes the list
                // under this same mutex, so the waiter cannot be missed.
                it->second->lower_rank(rank);
                it->second->waiters.push_back(std::move(w));
                return;
            }
            ctx = std::make_shared<FrameContext>(node, n, rank);
            ctx->waiters.push_back(std::move(w));
            filter.inflight[{node->index, n}] = ctx;
            if (filter.mode() == FilterMode::Unordered) {
                // Entered at request time, before a worker picks the context up, so enter() knows
                // of lower frames still on their way.
                filter.arriving.insert(n);
                ctx->arriving = true;
            }
        }
    }
    if (hit) {
        // Delivered after the lock is released, since the receiver may request more frames from
        // this filter.
        w.deliver(hit, nullptr);
        return;
    }
    bool push = false;
    {
        std::lock_guard lock(ctx->m_);
        ctx->schedule_locked({Activation::Initial, nullptr, -1}, push);
    }
    core->pool().push(std::move(ctx));
}

Frame *get_frame_sync(Node *node, int n, std::string &error) {
    struct Result {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        Frame *frame = nullptr;
        std::string error;
    };
    // Shared with the callback, which may still be unlocking the mutex when the waiting caller
    // returns.
    auto result = std::make_shared<Result>();
    request_frame(node, n, Waiter{nullptr, -1, [result](Frame *f, const std::string *e) {
                                      std::lock_guard lock(result->m);
                                      result->frame = f;
                                      if (e) result->error = *e;
                                      result->done = true;
                                      result->cv.notify_all();
                                  }});
    ThreadPool &pool = node->filter->core()->pool();
    std::unique_lock lock(result->m);
    // A cached or refused frame is delivered inside request_frame(), so there may be nothing to
    // wait for.
    if (!result->done) {
        // A worker waiting here lets another thread take its place.
        bool worker = pool.on_worker_thread();
        // The pool is called without the result's mutex, so delivery is not held up. A frame that
        // arrives in the gap is not missed, as the wait tests done first.
        if (worker) { lock.unlock(); pool.block_begin(); lock.lock(); }
        result->cv.wait(lock, [&] { return result->done; });
        if (worker) { lock.unlock(); pool.block_end(); lock.lock(); }
    }
    if (!result->frame) error = result->error.empty() ? "unknown error" : result->error;
    return result->frame;
}

} // namespace framehost
