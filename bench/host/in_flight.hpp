// Keeps frame requests in flight through getFrameAsync and waits for the
// answers (which it frees): a throughput driver for host benchmarks.
#pragma once

#include "framehost/host.hpp"

#include <condition_variable>
#include <mutex>

namespace fh_bench {

struct InFlight {
    std::mutex m;
    std::condition_variable cv;
    int pending = 0;
    static void VS_CC done(void *user, const VSFrame *f, int, VSNode *, const char *) {
        fh::api()->freeFrame(f);
        auto *r = static_cast<InFlight *>(user);
        std::lock_guard lock(r->m);
        --r->pending;
        r->cv.notify_all();
    }
    // Requests frames first..first+count-1, at most depth at a time (all at
    // once by default), and returns when every answer is in.
    void run(const fh::Clip &clip, int first, int count, int depth = 0) {
        if (depth <= 0) depth = count;
        for (int i = 0; i < count; i++) {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return pending < depth; });
            pending++;
            lock.unlock();
            fh::api()->getFrameAsync(first + i, clip.get(), done, this);
        }
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return pending == 0; });
    }
};

} // namespace fh_bench
