#include "frame_pool.hpp"

#include <algorithm>
#include <new>

namespace framehost {

PlaneBuffer *FramePool::take(size_t bytes) {
    if (!reuses()) return nullptr;
    Stripe &s = stripes_[stripe_of(bytes)];
    PlaneBuffer *b = nullptr;
    {
        std::lock_guard lock(s.m);
        for (SizeList &l : s.sizes)
            if (l.bytes == bytes) {
                if (l.free.empty()) return nullptr;
                b = l.free.back();
                l.free.pop_back();
                break;
            }
    }
    if (!b) return nullptr;
    pooled_bytes_.fetch_sub(int64_t(bytes), std::memory_order_relaxed);
    reused_.fetch_add(1, std::memory_order_relaxed);
    return b;
}

void FramePool::give_back(PlaneBuffer *b, int64_t room) {
    const size_t bytes = b->bytes();
    if (!reuses() || int64_t(bytes) > room) {
        b->destroy();
        return;
    }
    // A full pool keeps what it has of a size it knows, and makes room for
    // a size it lacks: frame sizes change within a script, and buffers of
    // the old size would otherwise stay for good.  The room check races
    // with other returns; the budget is a soft limit.
    if (pooled_bytes() + int64_t(bytes) > room) {
        if (holds_size(bytes)) {
            b->destroy();
            return;
        }
        trim_to(room - int64_t(bytes));
    }
    Stripe &s = stripes_[stripe_of(bytes)];
    try {
        std::lock_guard lock(s.m);
        SizeList *list = nullptr;
        for (SizeList &l : s.sizes)
            if (l.bytes == bytes) list = &l;
        if (!list) list = &s.sizes.emplace_back(SizeList{bytes, {}});
        list->free.push_back(b);
        pooled_bytes_.fetch_add(int64_t(bytes), std::memory_order_relaxed);
    } catch (const std::bad_alloc &) {
        b->destroy();
    }
}

bool FramePool::holds_size(size_t bytes) {
    Stripe &s = stripes_[stripe_of(bytes)];
    std::lock_guard lock(s.m);
    for (const SizeList &l : s.sizes)
        if (l.bytes == bytes) return !l.free.empty();
    return false;
}

void FramePool::trim_to(int64_t bytes) {
    if (bytes < 0) bytes = 0;
    std::vector<PlaneBuffer *> doomed;
    for (Stripe &s : stripes_) {
        if (pooled_bytes() <= bytes) break;
        std::lock_guard lock(s.m);
        for (SizeList &l : s.sizes)
            while (!l.free.empty() && pooled_bytes() > bytes) {
                PlaneBuffer *b = l.free.back();
                l.free.pop_back();
                pooled_bytes_.fetch_sub(int64_t(b->bytes()), std::memory_order_relaxed);
                // Freed below, outside the lock; if the list cannot grow,
                // free it here instead.
                try {
                    doomed.push_back(b);
                } catch (const std::bad_alloc &) {
                    b->destroy();
                }
            }
        std::erase_if(s.sizes, [](const SizeList &l) { return l.free.empty(); });
    }
    for (PlaneBuffer *b : doomed) b->destroy();
}

void FramePool::disable() {
    reuse_.store(false, std::memory_order_relaxed);
    trim_to(0);
}

} // namespace framehost
