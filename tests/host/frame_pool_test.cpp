// The per-core frame pool: freed planes come back for frames of the same
// size, never while a frame still references them, within the cache budget.
#include "framehost/host.hpp"

#include "core.hpp" // the pool's counters, read through the core behind VSCore

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

using fh::api;

const framehost::FramePool &pool_of(VSCore *core) { return reinterpret_cast<framehost::Core *>(core)->frame_pool(); }

std::set<const uint8_t *> planes_of(const fh::Frame &f) {
    std::set<const uint8_t *> s;
    for (int p = 0; p < f.format().numPlanes; p++) s.insert(f.read_ptr(p));
    return s;
}

void fill(fh::Frame &f, uint8_t value) {
    for (int p = 0; p < f.format().numPlanes; p++)
        std::memset(f.write_ptr(p), value, size_t(f.stride(p)) * size_t(f.height(p)));
}

// Whether every byte of every plane (including the stride padding) is value.
bool holds(const fh::Frame &f, uint8_t value) {
    for (int p = 0; p < f.format().numPlanes; p++) {
        const uint8_t *d = f.read_ptr(p);
        for (size_t i = 0, n = size_t(f.stride(p)) * size_t(f.height(p)); i < n; i++)
            if (d[i] != value) return false;
    }
    return true;
}

class FramePoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        yuv = core.query_format(cfYUV, stInteger, 8, 1, 1);
        gray32 = core.query_format(cfGray, stFloat, 32);
    }
    const framehost::FramePool &pool() const { return pool_of(core.get()); }
    bool reuses() const { return pool().reuses(); }
    fh::Core core{1};
    VSVideoFormat yuv{}, gray32{};
};

TEST_F(FramePoolTest, FreedFrameIsReusedForTheSameSize) {
    if (!reuses()) GTEST_SKIP() << "no reuse in this build";
    fh::Frame a = core.new_frame(yuv, 320, 240);
    std::set<const uint8_t *> old = planes_of(a);
    a = fh::Frame();
    EXPECT_GT(pool().pooled_bytes(), 0);
    uint64_t before = pool().reused_count();
    fh::Frame b = core.new_frame(yuv, 320, 240);
    EXPECT_EQ(pool().reused_count() - before, 3u);
    EXPECT_EQ(planes_of(b), old);
    EXPECT_EQ(pool().pooled_bytes(), 0);
}

TEST_F(FramePoolTest, OtherSizesDoNotTakePooledBuffers) {
    if (!reuses()) GTEST_SKIP() << "no reuse in this build";
    core.new_frame(yuv, 320, 240); // freed at once
    uint64_t before = pool().reused_count();
    fh::Frame wider = core.new_frame(yuv, 640, 240);
    fh::Frame other_format = core.new_frame(gray32, 64, 16);
    EXPECT_EQ(pool().reused_count(), before);
    for (int p = 0; p < 3; p++) EXPECT_EQ(wider.stride(p) % 64, 0);
    // The luma plane of the original equals a 80x240 float plane in bytes:
    // reuse goes by size, whatever the format, and keeps the alignment.
    fh::Frame same_bytes = core.new_frame(gray32, 80, 240);
    EXPECT_EQ(pool().reused_count() - before, 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(same_bytes.read_ptr(0)) % 64, 0u);
}

// Frames sharing a plane keep it out of the pool until the last one goes.
TEST_F(FramePoolTest, SharedPlanesAreNotReusedWhileReferenced) {
    fh::Frame a = core.new_frame(yuv, 320, 240);
    fill(a, 7);
    fh::Frame copy = a.copy(core.get());
    VSFrame *borrowed = nullptr;
    {
        const VSFrame *srcs[3] = {a.get(), nullptr, a.get()};
        int planes[3] = {0, 0, 2};
        borrowed = api()->newVideoFrame2(&yuv, 320, 240, srcs, planes, nullptr, core.get());
    }
    fh::Frame partial = fh::Frame::adopt(borrowed);
    a = fh::Frame();
    std::vector<fh::Frame> fresh;
    for (int i = 0; i < 4; i++) {
        fresh.push_back(core.new_frame(yuv, 320, 240));
        fill(fresh.back(), uint8_t(100 + i));
    }
    EXPECT_TRUE(holds(copy, 7));
    EXPECT_EQ(partial.read_ptr(0), copy.read_ptr(0));
    for (const fh::Frame &f : fresh)
        for (const uint8_t *p : planes_of(f)) {
            EXPECT_EQ(planes_of(copy).count(p), 0u);
            EXPECT_EQ(planes_of(partial).count(p), 0u);
        }

    // Writing unshares: the writer gets its own buffer, the copy keeps its data.
    copy.write_ptr(0)[0] = 9;
    EXPECT_NE(copy.read_ptr(0), partial.read_ptr(0));
    EXPECT_EQ(partial.read_ptr(0)[0], 7);
}

TEST_F(FramePoolTest, LiveFramesNeverAlias) {
    std::vector<std::pair<fh::Frame, uint8_t>> live;
    uint8_t mark = 0;
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 6; i++) {
            live.emplace_back(core.new_frame(yuv, 160, 120), ++mark);
            fill(live.back().first, mark);
        }
        live.erase(live.begin(), live.begin() + 3); // freed, back to the pool
    }
    std::set<const uint8_t *> all;
    for (const auto &[f, m] : live) {
        for (const uint8_t *p : planes_of(f)) EXPECT_TRUE(all.insert(p).second);
        EXPECT_TRUE(holds(f, m)) << "frame marked " << int(m);
    }
}

// Planes of several megabytes are mappings of their own: whole (every byte
// up to the stride's end written and read back), starting on a huge-page
// boundary, and recycled like any other.
TEST_F(FramePoolTest, LargePlanesAreWholeAlignedAndReused) {
    const struct {
        const char *name;
        VSVideoFormat format;
        int width, height;
    } cases[] = {
        {"1080p float, rounded up to whole huge pages", gray32, 1920, 1080},
        {"5 MB gray, huge pages and a tail of small ones", core.query_format(cfGray, stInteger, 8), 2500, 2000},
        {"4:2:0 8-bit 4K, chroma planes on the heap", yuv, 3840, 2160},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fh::Frame a = core.new_frame(c.format, c.width, c.height);
        fill(a, 0x5a);
        EXPECT_TRUE(holds(a, 0x5a));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.read_ptr(0)) % 64, 0u);
        if (!framehost::kAddressSanitizer) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(a.read_ptr(0)) % (2 << 20), 0u);
        }
        const std::set<const uint8_t *> old = planes_of(a);
        a = fh::Frame();
        fh::Frame b = core.new_frame(c.format, c.width, c.height);
        if (reuses()) {
            EXPECT_EQ(planes_of(b), old);
        }
        fill(b, 0xa5);
        EXPECT_TRUE(holds(b, 0xa5));
    }
}

// 64x64 float frames: one plane of 16 KiB.
constexpr int64_t kFrameBytes = 64 * 64 * 4;

void make_and_free(const fh::Core &core, const VSVideoFormat &f, int count) {
    std::vector<fh::Frame> many;
    for (int i = 0; i < count; i++) many.push_back(core.new_frame(f, 64, 64));
}

// With nothing cached the pool may keep the whole budget; it gives back
// whatever a smaller budget no longer allows.
TEST_F(FramePoolTest, PoolStaysWithinTheCacheBudget) {
    if (!reuses()) GTEST_SKIP() << "no reuse in this build";
    make_and_free(core, gray32, 10);
    EXPECT_EQ(pool().pooled_bytes(), 10 * kFrameBytes);

    api()->setMaxCacheSize(32 * kFrameBytes, core.get());
    EXPECT_EQ(pool().pooled_bytes(), 10 * kFrameBytes);
    api()->setMaxCacheSize(8 * kFrameBytes, core.get());
    EXPECT_EQ(pool().pooled_bytes(), 8 * kFrameBytes);
    make_and_free(core, gray32, 10);
    EXPECT_EQ(pool().pooled_bytes(), 8 * kFrameBytes);

    // Full of one size, it makes room for another.
    uint64_t before = pool().reused_count();
    core.new_frame(gray32, 128, 64); // two frames' worth, freed at once
    EXPECT_EQ(pool().pooled_bytes(), 8 * kFrameBytes);
    core.new_frame(gray32, 128, 64);
    EXPECT_EQ(pool().reused_count() - before, 1u);

    api()->setMaxCacheSize(kFrameBytes / 2, core.get());
    EXPECT_EQ(pool().pooled_bytes(), 0);
    make_and_free(core, gray32, 2);
    EXPECT_EQ(pool().pooled_bytes(), 0);

    api()->setMaxCacheSize(int64_t(1) << 30, core.get());
    make_and_free(core, gray32, 2);
    EXPECT_EQ(pool().pooled_bytes(), 2 * kFrameBytes);
}

// Cached frames and pooled buffers together stay within the budget: the
// pool gives way to the cache down to an eighth of it, the cache to that
// share.
TEST_F(FramePoolTest, CacheAndPoolShareTheBudget) {
    if (!reuses()) GTEST_SKIP() << "no reuse in this build";
    api()->setMaxCacheSize(16 * kFrameBytes, core.get());
    std::vector<fh::Frame> frames;
    for (int i = 0; i < 30; i++) frames.push_back(core.new_frame(gray32, 64, 64));
    // The one worker trims after it delivers a frame: a request through an
    // uncached clip, queued behind, shows that the last trim is done.
    fh::Clip barrier = core.clip_from_frames({core.new_frame(gray32, 64, 64)});
    api()->setCacheMode(barrier.get(), cmForceDisable);
    make_and_free(core, gray32, 3);
    ASSERT_EQ(pool().pooled_bytes(), 3 * kFrameBytes);

    // Thirty frames requested once each: the cache keeps what fits.
    fh::Clip clip = core.clip_from_frames(frames);
    frames.clear();
    for (int n = 0; n < 30; n++) clip.frame(n);
    barrier.frame(0);
    auto *c = reinterpret_cast<framehost::Core *>(core.get());
    EXPECT_EQ(pool().pooled_bytes(), 2 * kFrameBytes);
    EXPECT_LE(c->cached_bytes(), 14 * kFrameBytes);
    EXPECT_GE(c->cached_bytes(), 12 * kFrameBytes);
}

TEST_F(FramePoolTest, ManyThreadsAllocatingAndFreeing) {
    constexpr int kThreads = 8, kRounds = 150;
    std::vector<std::thread> threads;
    std::vector<int> faults(kThreads, 0);
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            std::vector<fh::Frame> keep;
            for (int r = 0; r < kRounds; r++) {
                const VSVideoFormat &f = (r + t) % 3 ? yuv : gray32;
                fh::Frame fr = core.new_frame(f, 64 + 64 * (r % 2), 32);
                uint8_t mark = uint8_t(t * 31 + r);
                fill(fr, mark);
                fh::Frame shared = fr.copy(core.get());
                if (!holds(shared, mark)) faults[size_t(t)]++;
                keep.push_back(std::move(fr));
                if (keep.size() > 3) {
                    uint8_t first = uint8_t(t * 31 + r - 3);
                    if (!holds(keep.front(), first)) faults[size_t(t)]++;
                    keep.erase(keep.begin());
                }
            }
        });
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(faults[size_t(t)], 0) << "thread " << t;
}

// Frames outliving freeCore still free cleanly, and nothing is pooled any more.
TEST(FramePoolCoreTest, FramesFreedAfterTheCoreAreNotPooled) {
    VSCore *core = api()->createCore(0);
    ASSERT_NE(core, nullptr);
    VSVideoFormat f{};
    ASSERT_TRUE(api()->queryVideoFormat(&f, cfGray, stInteger, 8, 0, 0, core));
    VSFrame *a = api()->newVideoFrame(&f, 64, 64, nullptr, core);
    VSFrame *b = api()->newVideoFrame(&f, 64, 64, nullptr, core);
    api()->freeCore(core);
    api()->getWritePtr(a, 0)[0] = 1;
    api()->freeFrame(a);
    EXPECT_EQ(pool_of(core).pooled_bytes(), 0); // b keeps the core alive
    api()->freeFrame(b);
}

TEST(FramePoolCoreTest, EnvironmentSwitchTurnsReuseOff) {
    ::setenv("FH_NO_FRAME_POOL", "1", 1);
    fh::Core off(1);
    ::unsetenv("FH_NO_FRAME_POOL");
    fh::Core on(1);
    EXPECT_FALSE(pool_of(off.get()).reuses());
    EXPECT_EQ(pool_of(on.get()).reuses(), framehost::kFramePoolReuses);
    VSVideoFormat f = off.query_format(cfGray, stInteger, 8);
    off.new_frame(f, 64, 64);
    EXPECT_EQ(pool_of(off.get()).pooled_bytes(), 0);
}

} // namespace
