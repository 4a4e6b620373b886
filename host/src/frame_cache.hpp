// The recently produced frames of one node, oldest first.  The owner
// guards it; the core keeps the sum of all caches under its budget.
//
// A node keeps frames up to a small byte allowance freely; beyond it only
// as many as its requests show it needs.  That need is learned from near
// misses: a request for a frame let go a little earlier means the cache
// was too short by that frame's depth among the ones let go, and it grows
// by as much.  A steady chain thus holds the few frames its consumers
// come back for, and frames nobody asks for again go back to the frame
// pool while they are warm, instead of filling the whole budget first.
#pragma once

#include "types.hpp"

#include <cstdint>
#include <deque>
#include <list>
#include <unordered_map>

namespace framehost {

class FrameCache {
public:
    // Frames kept whatever their number, as long as they fit.
    static constexpr int64_t kFreeBytes = int64_t(4) << 20;
    // The number of frames kept beyond the allowance before any near miss.
    static constexpr int kInitialFrames = 4;
    // How many let-go frame numbers are remembered to notice near misses.
    static constexpr size_t kHistory = 64;
    static constexpr int kMaxFrames = kInitialFrames + int(kHistory);

    ~FrameCache() { clear(); }
    // A new reference to the cached frame n, or null.  Marks it recent.
    Frame *lookup(int n);
    // Adds (or refreshes) frame n, letting go of the oldest frames past
    // what the node needs; returns the change in cached bytes.
    int64_t insert(int n, Frame *f);
    // Drops the oldest frame; returns its bytes (0 when empty).
    int64_t evict_oldest();
    int64_t clear();
    bool empty() const { return order_.empty(); }
    int frames() const { return int(order_.size()); }
    int limit() const { return limit_; }

private:
    struct Item { int n; Frame *frame; int64_t bytes; };
    // Lets the oldest frame go; remember: whether a later request for it
    // counts as a near miss.
    int64_t drop_front(bool remember);
    std::list<Item> order_; // oldest first
    std::unordered_map<int, std::list<Item>::iterator> index_;
    int64_t bytes_ = 0;
    int limit_ = kInitialFrames;
    std::deque<int> history_; // let-go frame numbers, newest last
};

} // namespace framehost
