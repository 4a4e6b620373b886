// The recently produced frames of one node, oldest first.  The owner
// guards it; the core keeps the sum of all caches under its budget.
#pragma once

#include "types.hpp"

#include <cstdint>
#include <list>
#include <unordered_map>

namespace framehost {

class FrameCache {
public:
    ~FrameCache() { clear(); }
    // A new reference to the cached frame n, or null.  Marks it recent.
    Frame *lookup(int n);
    // Adds (or refreshes) frame n; returns the bytes added to the cache.
    int64_t insert(int n, Frame *f);
    // Drops the oldest frame; returns its bytes (0 when empty).
    int64_t evict_oldest();
    int64_t clear();
    bool empty() const { return order_.empty(); }

private:
    struct Item { int n; Frame *frame; int64_t bytes; };
    std::list<Item> order_; // oldest first
    std::unordered_map<int, std::list<Item>::iterator> index_;
};

} // namespace framehost
