// Frame requests.  A request for (node, n) makes one frame context unless
// the frame is cached or already being made; the context collects every
// waiter.  The filter's initial call lists its inputs; when all have
// arrived the all-frames-ready call makes the frame (API-3 filters also get
// a frame-ready call per input).  An input's error is passed to the filter
// as an error activation and then to every waiter with its text.
#pragma once

#include "types.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace framehost {

// Who gets a frame: a parent context (its request slot) or an outside
// caller.  The frame handed over is a new reference (null on error).
struct Waiter {
    std::shared_ptr<FrameContext> parent;
    int slot = -1;
    std::function<void(Frame *, const std::string *error)> done;
    void deliver(Frame *f, const std::string *error) const;
};

class FrameContext : public std::enable_shared_from_this<FrameContext> {
public:
    FrameContext(Node *node, int n, uint64_t rank);
    ~FrameContext();

    Node *const node;
    const int n;

    // The earliest outside request this frame serves (the pool runs the
    // earliest first); a frame asked for again on behalf of an earlier
    // request takes that request's rank.
    uint64_t rank() const { return rank_.load(std::memory_order_relaxed); }
    void lower_rank(uint64_t r);

    // Called from inside the filter's get-frame call (its own thread only).
    void request(Node *input, int n_input);
    Frame *input_frame(Node *input, int n_input); // new reference, or null
    void release_input(Node *input, int n_input);
    void set_error(const char *message);
    void query_completed(Node **input, int *n_input) const { *input = completed_node_; *n_input = completed_n_; }
    void cache_extra(Frame *f, int n_extra);

    // An input arrived (f owned; error non-null on failure).
    void input_done(int slot, Frame *f, const std::string *error);
    // Worker entry: runs the pending activations of this context.
    void run();

    void **frame_data() { return &frame_data_; }
    std::vector<Waiter> waiters; // guarded by the filter's mutex
    bool arriving = false;       // in the filter's arriving frames; guarded by its mutex

private:
    friend void request_frame(Node *node, int n, Waiter w);
    struct Input { Node *node; int asked; int n; Frame *frame = nullptr; bool done = false; };
    struct Pending { Activation reason; Node *node; int n; };
    Input *find_input(Node *input, int n_input); // with m_ held
    void finish(Frame *f, const std::string *error);
    void schedule_locked(Pending p, bool &push);
    // "frame 12 of trvf.Degrain: <message>", an error this frame makes;
    // errors of its inputs travel on unchanged and so keep naming theirs.
    std::string own_error(const std::string &message) const;

    std::atomic<uint64_t> rank_;
    std::mutex m_;
    std::vector<Input> inputs_;
    std::vector<std::pair<Node *, int>> new_requests_; // made during the current call
    int outstanding_ = 0;
    std::deque<Pending> pending_;
    bool scheduled_ = false, finished_ = false, failing_ = false;
    std::string input_error_;  // first error among the inputs
    bool error_set_ = false;   // setFilterError during the current call
    std::string error_;
    void *frame_data_ = nullptr;
    Node *completed_node_ = nullptr;
    int completed_n_ = -1;
};

// Asks for frame n of node; w receives it (possibly before this returns).
void request_frame(Node *node, int n, Waiter w);

// Synchronous fetch for outside callers and create functions; null with
// the text in error on failure.  Safe to call from a worker thread.
Frame *get_frame_sync(Node *node, int n, std::string &error);

} // namespace framehost
