// The worker threads of one core.  Runs frame contexts; a worker that
// blocks in a synchronous frame fetch hands its place to another thread,
// so waiting never starves the pool.
#pragma once

#include <condition_variable>
#include <deque>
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
    bool on_worker_thread() const;
    void block_begin();
    void block_end();
    // Runs what is queued, then joins every thread; pushes afterwards are dropped.
    void stop();

private:
    void worker();
    void wake_locked();
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<FrameContext>> queue_;
    std::vector<std::thread> threads_;
    int target_;
    int running_ = 0, idle_ = 0, blocked_ = 0;
    bool stopping_ = false;
};

} // namespace framehost
