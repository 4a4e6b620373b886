// Frames of a clip in order, with a fixed number of requests kept ahead and
// computed in parallel by the host.  Host callbacks only store the result;
// Python is touched on the consuming thread alone.
#pragma once

#include "binding.hpp"

#include <condition_variable>
#include <map>
#include <mutex>

namespace fhpy {

class FrameStream {
public:
    // Frames start ... end - 1 of node; ahead >= 1 requests in flight.
    FrameStream(NodePtr node, int start, int end, int ahead);
    ~FrameStream();
    FrameStream(const FrameStream &) = delete;
    FrameStream &operator=(const FrameStream &) = delete;

    // The next frame; throws py::stop_iteration after the last one and
    // Error with the host's text when a frame fails.
    FramePtr next();

private:
    struct Result {
        const VSFrame *frame = nullptr;
        std::string error;
    };
    static void VS_CC done(void *user, const VSFrame *f, int n, VSNode *node, const char *error);
    void request_more();

    NodePtr node_;
    int end_, next_request_, next_deliver_, ahead_;
    bool failed_ = false;
    std::mutex mutex_;
    std::condition_variable ready_cv_;
    std::map<int, Result> ready_;
    int outstanding_ = 0;
};

} // namespace fhpy
