// Objects a filter instance needs for the length of one frame request
// (search planes, accumulation buffers, registers), reused from frame to frame: a
// request takes one, gives it back when done, and the objects live as long
// as the instance.  As many exist as requests ever ran at once, so a steady
// chain allocates and page-faults nothing for them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace fh::kit {

template <typename T>
class InstancePool {
public:
    // `make` builds a new object when none is free; it may throw.
    explicit InstancePool(std::function<std::unique_ptr<T>()> make) : make_(std::move(make)) {}
    InstancePool(const InstancePool &) = delete;
    InstancePool &operator=(const InstancePool &) = delete;

    class Lease {
    public:
        Lease(InstancePool &pool, std::unique_ptr<T> object) : pool_(&pool), object_(std::move(object)) {}
        Lease(Lease &&) = default;
        Lease &operator=(Lease &&) = delete;
        ~Lease() {
            if (object_) pool_->GiveBack(std::move(object_));
        }
        T &operator*() const { return *object_; }
        T *operator->() const { return object_.get(); }

    private:
        InstancePool *pool_;
        std::unique_ptr<T> object_;
    };

    Lease Take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<T> object = std::move(free_.back());
                free_.pop_back();
                return Lease(*this, std::move(object));
            }
        }
        return Lease(*this, make_());
    }

private:
    // Called from a destructor: an object the list has no room for is
    // dropped, and the next Take makes a new one.
    void GiveBack(std::unique_ptr<T> object) noexcept {
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(std::move(object));
        } catch (...) {
        }
    }

    std::function<std::unique_ptr<T>()> make_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> free_;
};

}  // namespace fh::kit
