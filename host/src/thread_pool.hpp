// The worker threads of one core.  Runs frame contexts; a worker that
// blocks in a synchronous frame fetch hands its place to another thread,
// so waiting never starves the pool.  Queued contexts run by rank: the
// order in which the outside requests they serve were made, so that the
// workers finish the oldest frames first and stay on neighbouring frames
// instead of moving every requested frame along at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace framehost {

class FrameContext;

class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool() { stop(); }
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    static int hardware_threads();
    // threads <= 0: one per hardware thread.  Returns the count now in use.
    int set_thread_count(int threads);
    int thread_count() const;
    void push(std::shared_ptr<FrameContext> ctx);
    // The rank of a new outside request: after every one made before.
    uint64_t next_rank() { return next_rank_.fetch_add(1, std::memory_order_relaxed); }
    bool on_worker_thread() const;
    void block_begin();
    void block_end();
    // Runs what is queued, then joins every thread; pushes afterwards are dropped.
    void stop();

private:
    // A queued context.  The heap's top, its greatest element, runs first:
    // the earliest rank, in order of arrival within a rank.
    struct Queued {
        uint64_t rank, seq;
        std::shared_ptr<FrameContext> ctx;
        bool operator<(const Queued &o) const { return rank != o.rank ? rank > o.rank : seq > o.seq; }
    };
    void worker();
    void wake_locked();
    void enqueue_locked(std::shared_ptr<FrameContext> ctx, uint64_t rank);
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<Queued> queue_; // a heap
    uint64_t seq_ = 0;
    std::atomic<uint64_t> next_rank_{1}; // 0 goes before every request
    std::vector<std::thread> threads_;
    int target_;
    int running_ = 0, idle_ = 0, blocked_ = 0;
    bool stopping_ = false;
};

} // namespace framehost
