// Small filters made inside the test process, through the API-4 table.
#pragma once

#include "framehost/host.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace fhtest {

// A pass-through that copies frame n of its input and adds 1 to "depth".
// With sync set it fetches the input with a synchronous getFrame from its
// get-frame call instead of requesting it.
struct PassData {
    VSNode *input;
    bool sync = false;
    std::atomic<int> *frees = nullptr;
};

inline const VSFrame *VS_CC pass_get(int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *core,
                                     const VSAPI *vsapi) {
    auto *d = static_cast<PassData *>(inst);
    const VSFrame *src = nullptr;
    if (d->sync) {
        if (reason != arInitial) return nullptr;
        char msg[256];
        src = vsapi->getFrame(n, d->input, msg, sizeof msg);
        if (!src) { vsapi->setFilterError(msg, ctx); return nullptr; }
    } else {
        if (reason == arInitial) { vsapi->requestFrameFilter(n, d->input, ctx); return nullptr; }
        if (reason != arAllFramesReady) return nullptr;
        src = vsapi->getFrameFilter(n, d->input, ctx);
    }
    VSFrame *f = vsapi->copyFrame(src, core);
    vsapi->freeFrame(src);
    VSMap *props = vsapi->getFramePropertiesRW(f);
    int err = 0;
    int64_t depth = vsapi->mapGetInt(props, "depth", 0, &err);
    vsapi->mapSetInt(props, "depth", err ? 1 : depth + 1, maReplace);
    return f;
}

inline void VS_CC pass_free(void *inst, VSCore *, const VSAPI *vsapi) {
    auto *d = static_cast<PassData *>(inst);
    vsapi->freeNode(d->input);
    if (d->frees) (*d->frees)++;
    delete d;
}

inline fh::Clip pass(const fh::Core &core, const fh::Clip &input, int mode = fmParallel, bool sync = false,
                     std::atomic<int> *frees = nullptr) {
    auto *d = new PassData{fh::api()->addNodeRef(input.get()), sync, frees};
    VSNode *n = fh::api()->createVideoFilter2("Pass", &input.info(), pass_get, pass_free, mode, nullptr, 0, d, core.get());
    if (!n) throw fh::Error("Pass refused");
    return fh::Clip::adopt(n);
}

// A pass-through whose production calls wait until `target` of them run at
// once (or a generous guard expires, which the test then sees as too little
// concurrency in max_active).  The filter holds the gate until it is freed,
// which may be after the test has let go of its own share.
struct Gate : std::enable_shared_from_this<Gate> {
    explicit Gate(int target_) : target(target_) {}
    const int target;
    std::mutex m;
    std::condition_variable cv;
    int active = 0, max_active = 0;

    fh::Clip wrap(const fh::Core &core, const fh::Clip &clip) {
        auto *held = new Held{shared_from_this(), fh::api()->addNodeRef(clip.get())};
        VSNode *n = fh::api()->createVideoFilter2("Gate", &clip.info(), get, release, fmParallel, nullptr, 0, held,
                                                  core.get());
        if (!n) throw fh::Error("Gate refused");
        return fh::Clip::adopt(n);
    }

private:
    struct Held {
        std::shared_ptr<Gate> gate;
        VSNode *input;
    };
    static const VSFrame *VS_CC get(int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *,
                                    const VSAPI *vsapi) {
        auto *h = static_cast<Held *>(inst);
        Gate &d = *h->gate;
        if (reason == arInitial) {
            vsapi->requestFrameFilter(n, h->input, ctx);
            return nullptr;
        }
        if (reason != arAllFramesReady) return nullptr;
        {
            std::unique_lock lock(d.m);
            d.max_active = std::max(d.max_active, ++d.active);
            d.cv.notify_all();
            d.cv.wait_for(lock, std::chrono::seconds(10), [&] { return d.max_active >= d.target; });
            d.active--;
        }
        return vsapi->getFrameFilter(n, h->input, ctx);
    }
    static void VS_CC release(void *inst, VSCore *, const VSAPI *vsapi) {
        auto *h = static_cast<Held *>(inst);
        vsapi->freeNode(h->input);
        delete h;
    }
};

// Frames of one 8-bit gray size whose "n" property is their number.
inline fh::Clip numbered_clip(const fh::Core &core, int count, int width = 16, int height = 16) {
    std::vector<fh::Frame> frames;
    VSVideoFormat fmt = core.query_format(cfGray, stInteger, 8);
    for (int i = 0; i < count; i++) {
        fh::Frame f = core.new_frame(fmt, width, height);
        for (int y = 0; y < height; y++) std::fill_n(f.write_row<uint8_t>(0, y), width, uint8_t(i));
        fh::api()->mapSetInt(f.props_rw(), "n", i, maReplace);
        frames.push_back(std::move(f));
    }
    return core.clip_from_frames(frames);
}

// Waits for a number of getFrameAsync answers and keeps what they said.
struct AsyncResults {
    std::mutex m;
    std::condition_variable cv;
    int pending = 0;
    std::vector<std::pair<int, int64_t>> frames; // (requested n, "n" of the frame)
    std::vector<std::string> errors;

    static void VS_CC done(void *user, const VSFrame *f, int n, VSNode *, const char *error) {
        auto *r = static_cast<AsyncResults *>(user);
        int64_t got = -1;
        if (f) {
            int err = 0;
            got = fh::api()->mapGetInt(fh::api()->getFramePropertiesRO(f), "n", 0, &err);
            fh::api()->freeFrame(f);
        }
        std::lock_guard lock(r->m);
        if (f) r->frames.emplace_back(n, got);
        else r->errors.push_back(error ? error : "(no message)");
        if (--r->pending == 0) r->cv.notify_all();
    }
    void request(const fh::Clip &clip, int n) {
        { std::lock_guard lock(m); pending++; }
        fh::api()->getFrameAsync(n, clip.get(), done, this);
    }
    void wait() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return pending == 0; });
    }
};

} // namespace fhtest
