// The per-node cache learns how many frames its consumers come back for:
// a temporal window is served without remaking frames once that is known,
// and frames nobody asks for again leave at once for the frame pool
// instead of filling the budget.
#include "framehost/host.hpp"

#include "core.hpp" // the cache and pool counters, read through the core behind VSCore
#include "frame_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

using fh::api;

// 1024x1024 float frames: 4 MiB each, past the few megabytes every node may keep freely.
constexpr int kSide = 1024;
constexpr int64_t kFrameBytes = int64_t(kSide) * kSide * 4;
static_assert(2 * kFrameBytes > framehost::FrameCache::kFreeBytes);

struct Source {
    VSVideoInfo vi;
    std::atomic<int> made{0};
};

const VSFrame *VS_CC source_get(int n, int reason, void *inst, void **, VSFrameContext *, VSCore *core, const VSAPI *vsapi) {
    if (reason != arInitial) return nullptr;
    auto *d = static_cast<Source *>(inst);
    d->made++;
    VSFrame *f = vsapi->newVideoFrame(&d->vi.format, d->vi.width, d->vi.height, nullptr, core);
    vsapi->getWritePtr(f, 0)[0] = uint8_t(n);
    return f;
}

// Frame n made from the source's frames n - radius .. n + radius, as a
// temporal denoiser reads them.
struct Window {
    VSNode *source;
    int radius;
};

const VSFrame *VS_CC window_get(int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *core, const VSAPI *vsapi) {
    auto *d = static_cast<Window *>(inst);
    if (reason == arInitial) {
        for (int k = std::max(0, n - d->radius); k <= n + d->radius; k++) vsapi->requestFrameFilter(k, d->source, ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    const VSFrame *src = vsapi->getFrameFilter(n, d->source, ctx);
    VSFrame *out = vsapi->newVideoFrame(vsapi->getVideoFrameFormat(src), kSide, kSide, nullptr, core);
    vsapi->getWritePtr(out, 0)[0] = vsapi->getReadPtr(src, 0)[0];
    vsapi->freeFrame(src);
    return out;
}

void VS_CC window_free(void *inst, VSCore *, const VSAPI *vsapi) {
    vsapi->freeNode(static_cast<Window *>(inst)->source);
    delete static_cast<Window *>(inst);
}

struct FrameCacheTest : ::testing::Test {
    fh::Core core{1};
    Source src;
    fh::Clip source;
    void SetUp() override {
        src.vi = VSVideoInfo{core.query_format(cfGray, stFloat, 32), 25, 1, kSide, kSide, 60};
        source = fh::Clip::adopt(
            api()->createVideoFilter2("Source", &src.vi, source_get, nullptr, fmParallel, nullptr, 0, &src, core.get()));
    }
    fh::Clip window(int radius) {
        auto *d = new Window{api()->addNodeRef(source.get()), radius};
        return fh::Clip::adopt(
            api()->createVideoFilter2("Window", &src.vi, window_get, window_free, fmParallel, nullptr, 0, d, core.get()));
    }
    framehost::Core &host() const { return *reinterpret_cast<framehost::Core *>(core.get()); }
};

TEST_F(FrameCacheTest, TemporalWindowIsServedOnceItsNeedIsLearned) {
    constexpr int kRadius = 3;
    fh::Clip w = window(kRadius);
    for (int n = 0; n < 60; n++) EXPECT_EQ(w.frame(n).read_ptr(0)[0], uint8_t(n));
    // Each near miss remakes one frame and teaches the cache its depth.
    EXPECT_LE(src.made.load(), 60 + kRadius);
    // The budget would hold all 120 frames; the caches keep what is asked for again.
    EXPECT_LE(host().cached_bytes(), (2 * kRadius + 2 + framehost::FrameCache::kInitialFrames + 2) * kFrameBytes);
}

TEST_F(FrameCacheTest, FramesAskedForOnceGoBackToThePool) {
    const uint64_t reused = host().frame_pool().reused_count();
    for (int n = 0; n < 40; n++) source.frame(n);
    EXPECT_EQ(src.made.load(), 40);
    EXPECT_LE(host().cached_bytes(), framehost::FrameCache::kInitialFrames * kFrameBytes);
    if (host().frame_pool().reuses()) {
        EXPECT_GE(host().frame_pool().reused_count() - reused, 40u - framehost::FrameCache::kInitialFrames - 2);
    }
}

} // namespace
