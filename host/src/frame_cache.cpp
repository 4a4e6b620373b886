#include "frame_cache.hpp"

#include "frame.hpp"

namespace framehost {

Frame *FrameCache::lookup(int n) {
    auto it = index_.find(n);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.end(), order_, it->second);
    it->second->frame->add_ref();
    return it->second->frame;
}

int64_t FrameCache::insert(int n, Frame *f) {
    int64_t removed = 0;
    auto it = index_.find(n);
    if (it != index_.end()) {
        removed = it->second->bytes;
        it->second->frame->release();
        order_.erase(it->second);
        index_.erase(it);
    }
    f->add_ref();
    int64_t bytes = int64_t(f->bytes());
    order_.push_back({n, f, bytes});
    index_[n] = std::prev(order_.end());
    return bytes - removed;
}

int64_t FrameCache::evict_oldest() {
    if (order_.empty()) return 0;
    Item item = order_.front();
    order_.pop_front();
    index_.erase(item.n);
    item.frame->release();
    return item.bytes;
}

int64_t FrameCache::clear() {
    int64_t total = 0;
    while (!order_.empty()) total += evict_oldest();
    return total;
}

} // namespace framehost
