#include "thread_pool.hpp"

#include "scheduler.hpp"

#include <algorithm>

namespace framehost {

namespace {
thread_local const ThreadPool *current_pool = nullptr;
// The context a worker runs next without going through the queue: the
// one its own task just made ready.  Saves a wake-up per hop of a chain.
thread_local std::shared_ptr<FrameContext> next_task;
} // namespace

int ThreadPool::hardware_threads() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? int(n) : 1;
}

ThreadPool::ThreadPool(int threads) : target_(threads > 0 ? threads : hardware_threads()) {}

int ThreadPool::set_thread_count(int threads) {
    std::lock_guard lock(m_);
    target_ = threads > 0 ? threads : hardware_threads();
    wake_locked();
    cv_.notify_all();
    return target_;
}

int ThreadPool::thread_count() const {
    std::lock_guard lock(m_);
    return target_;
}

void ThreadPool::wake_locked() {
    if (queue_.empty() || running_ >= target_ || stopping_) return;
    if (idle_ > 0) cv_.notify_one();
    // Each waiting thread takes one queued context; contexts beyond them get
    // a thread of their own while the pool has room, or they would wait for
    // a running one however many workers the pool may have.
    if (int(queue_.size()) > idle_ && int(threads_.size()) - blocked_ < target_)
        threads_.emplace_back([this] { worker(); });
}

void ThreadPool::enqueue_locked(std::shared_ptr<FrameContext> ctx, uint64_t rank) {
    queue_.push_back({rank, seq_++, std::move(ctx)});
    std::push_heap(queue_.begin(), queue_.end());
}

void ThreadPool::push(std::shared_ptr<FrameContext> ctx) {
    if (current_pool == this && !next_task) {
        next_task = std::move(ctx);
        return;
    }
    const uint64_t rank = ctx->rank();
    std::lock_guard lock(m_);
    if (stopping_ && threads_.empty()) return;
    enqueue_locked(std::move(ctx), rank);
    wake_locked();
}

bool ThreadPool::on_worker_thread() const { return current_pool == this; }

void ThreadPool::block_begin() {
    std::lock_guard lock(m_);
    // What this thread kept for itself may be what it is about to wait for.
    if (next_task) enqueue_locked(std::move(next_task), 0);
    running_--;
    blocked_++;
    wake_locked();
}

void ThreadPool::block_end() {
    std::lock_guard lock(m_);
    running_++;
    blocked_--;
}

void ThreadPool::worker() {
    current_pool = this;
    std::unique_lock lock(m_);
    while (true) {
        idle_++;
        cv_.wait(lock, [&] { return (stopping_ && queue_.empty()) || (!queue_.empty() && running_ < target_); });
        idle_--;
        if (queue_.empty()) break; // stopping
        std::pop_heap(queue_.begin(), queue_.end());
        std::shared_ptr<FrameContext> ctx = std::move(queue_.back().ctx);
        queue_.pop_back();
        running_++;
        lock.unlock();
        ctx->run();
        while (next_task) {
            ctx = std::move(next_task);
            ctx->run();
        }
        ctx.reset();
        lock.lock();
        running_--;
        if (!queue_.empty() && running_ < target_ && idle_ > 0) cv_.notify_one();
    }
    current_pool = nullptr;
}

void ThreadPool::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_);
        stopping_ = true;
        cv_.notify_all();
    }
    // Workers may still start helpers while the queue drains.
    while (true) {
        {
            std::lock_guard lock(m_);
            if (threads_.empty()) break;
            threads.swap(threads_);
        }
        for (auto &t : threads) t.join();
        threads.clear();
    }
}

} // namespace framehost
