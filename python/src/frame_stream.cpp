#include "frame_stream.hpp"

namespace fhpy {

FrameStream::FrameStream(NodePtr node, int start, int end, int ahead)
    : node_(std::move(node)), end_(end), next_request_(start), next_deliver_(start), ahead_(ahead < 1 ? 1 : ahead) {}

FrameStream::~FrameStream() {
    // Callbacks refer to this object: wait for every request still running.
    WithoutGil unlocked;
    std::unique_lock<std::mutex> lock(mutex_);
    ready_cv_.wait(lock, [this] { return outstanding_ == 0; });
    for (auto &r : ready_)
        if (r.second.frame) api()->freeFrame(r.second.frame);
}

void VS_CC FrameStream::done(void *user, const VSFrame *f, int n, VSNode *, const char *error) {
    auto *self = static_cast<FrameStream *>(user);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        Result &r = self->ready_[n];
        r.frame = f;
        if (!f) r.error = error && *error ? error : "the frame failed without a message";
        --self->outstanding_;
        // Notify under the lock: once it is released the destructor may run.
        self->ready_cv_.notify_all();
    }
}

void FrameStream::request_more() {
    // getFrameAsync may call done() at once on this thread: no lock held here.
    while (!failed_ && next_request_ < end_ && next_request_ - next_deliver_ < ahead_) {
        int n = next_request_++;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++outstanding_;
        }
        api()->getFrameAsync(n, node_->node, &FrameStream::done, this);
    }
}

FramePtr FrameStream::next() {
    if (failed_ || next_deliver_ >= end_) throw py::stop_iteration();
    Result r;
    {
        WithoutGil unlocked;
        request_more();
        std::unique_lock<std::mutex> lock(mutex_);
        ready_cv_.wait(lock, [this] { return ready_.count(next_deliver_) != 0; });
        auto it = ready_.find(next_deliver_);
        r = it->second;
        ready_.erase(it);
        lock.unlock();
        ++next_deliver_;
        // Keep the window full while Python works on this frame.
        if (r.frame) request_more();
    }
    if (!r.frame) {
        failed_ = true;
        throw Error(r.error);
    }
    return std::make_shared<VideoFrame>(node_->core, r.frame, false);
}

} // namespace fhpy
