// Recycled plane buffers of one core.  Freshly allocated frame memory costs
// a page fault per page on first touch, which dominates simple filters at
// video sizes; buffers whose last reference has gone are kept here by exact
// byte size and handed to the next frame of that size.  The pooled total is
// bounded by a room the core derives from its cache budget.  Under
// AddressSanitizer nothing is reused, so use-after-free stays detectable.
#pragma once

#include "plane_buffer.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace framehost {

constexpr bool kFramePoolReuses = !kAddressSanitizer;

class FramePool {
public:
    // A pool that keeps nothing when reuse is false (or this is an
    // AddressSanitizer build).
    explicit FramePool(bool reuse) : reuse_(reuse && kFramePoolReuses) {}
    ~FramePool() { trim_to(0); }
    FramePool(const FramePool &) = delete;
    FramePool &operator=(const FramePool &) = delete;

    // A pooled buffer of exactly this size (no references, no owner), or null.
    PlaneBuffer *take(size_t bytes);
    // Keeps b, whose last reference is gone, within room bytes in all
    // (freeing buffers of other sizes when it has none of b's); or frees it.
    void give_back(PlaneBuffer *b, int64_t room);
    // Frees pooled buffers until at most bytes remain.
    void trim_to(int64_t bytes);
    // Frees everything and keeps nothing from now on.
    void disable();

    bool reuses() const { return reuse_.load(std::memory_order_relaxed); }
    int64_t pooled_bytes() const { return pooled_bytes_.load(std::memory_order_relaxed); }
    // How many buffers were handed out again (for tests and benchmarks).
    uint64_t reused_count() const { return reused_.load(std::memory_order_relaxed); }

private:
    // Sizes spread over stripes so threads making frames of different
    // sizes (luma and chroma planes) rarely wait for one another.
    static constexpr size_t kStripes = 16;
    struct SizeList {
        size_t bytes;
        std::vector<PlaneBuffer *> free;
    };
    struct alignas(64) Stripe {
        std::mutex m;
        std::vector<SizeList> sizes;
    };
    bool holds_size(size_t bytes);
    static size_t stripe_of(size_t bytes) {
        return size_t((uint64_t(bytes / kFrameAlignment) * 0x9E3779B97F4A7C15ull) >> 60) % kStripes;
    }

    std::atomic<bool> reuse_;
    std::atomic<int64_t> pooled_bytes_{0};
    std::atomic<uint64_t> reused_{0};
    Stripe stripes_[kStripes];
};

} // namespace framehost
