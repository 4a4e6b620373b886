#include "frame_cache.hpp"

#include "frame.hpp"

#include <algorithm>

namespace framehost {

Frame *FrameCache::lookup(int n) {
    auto it = index_.find(n);
    if (it == index_.end()) {
        // A near miss: keeping this many more frames would have served it.
        auto h = std::find(history_.rbegin(), history_.rend(), n);
        if (h != history_.rend()) {
            limit_ = std::min(limit_ + int(h - history_.rbegin()) + 1, kMaxFrames);
            history_.erase(std::next(h).base());
        }
        return nullptr;
    }
    order_.splice(order_.end(), order_, it->second);
    it->second->frame->add_ref();
    return it->second->frame;
}

int64_t FrameCache::insert(int n, Frame *f) {
    const int64_t before = bytes_;
    auto it = index_.find(n);
    if (it != index_.end()) {
        bytes_ -= it->second->bytes;
        it->second->frame->release();
        order_.erase(it->second);
        index_.erase(it);
    }
    f->add_ref();
    const int64_t bytes = int64_t(f->bytes());
    order_.push_back({n, f, bytes});
    index_[n] = std::prev(order_.end());
    bytes_ += bytes;
    while (int(order_.size()) > limit_ && bytes_ > kFreeBytes) drop_front(true);
    return bytes_ - before;
}

int64_t FrameCache::drop_front(bool remember) {
    Item item = order_.front();
    order_.pop_front();
    index_.erase(item.n);
    bytes_ -= item.bytes;
    if (remember) {
        history_.push_back(item.n);
        if (history_.size() > kHistory) history_.pop_front();
    }
    item.frame->release();
    return item.bytes;
}

// The budget's evictions are not the node's shortage: a request for such a
// frame later does not make the cache longer.
int64_t FrameCache::evict_oldest() { return order_.empty() ? 0 : drop_front(false); }

int64_t FrameCache::clear() {
    int64_t total = 0;
    while (!order_.empty()) total += drop_front(false);
    history_.clear();
    return total;
}

} // namespace framehost
