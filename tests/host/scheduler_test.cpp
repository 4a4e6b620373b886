// The scheduler: concurrency of each filter mode, errors travelling up a
// chain, synchronous fetches from create functions and from workers, many
// requests in random order, the cache and its budget.
#include "test_filters.hpp"
#include "test_plugins.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace {

using fh::api;
using fhtest::AsyncResults;

void VS_CC pass_free_node(void *inst, VSCore *, const VSAPI *vsapi) { vsapi->freeNode(static_cast<VSNode *>(inst)); }

class ParallelWorkers : public ::testing::TestWithParam<int> {};

TEST_P(ParallelWorkers, ParallelFilterRunsOnEveryWorker) {
    int workers = GetParam();
    fh::Core core(workers);
    fh::Clip src = fhtest::numbered_clip(core, 32);
    const auto gate = std::make_shared<fhtest::Gate>(workers);
    fh::Clip gated = gate->wrap(core, src);
    AsyncResults r;
    for (int n = 0; n < 32; n++) r.request(gated, n);
    r.wait();
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(gate->max_active, workers);
}

INSTANTIATE_TEST_SUITE_P(Workers, ParallelWorkers, ::testing::Values(2, 4, 8));

// A pool that already has a waiting worker: a burst of as many requests as
// workers, asked faster than that worker wakes, still runs all at once.
TEST(ParallelWorkersWoken, BurstBesideAnIdleWorkerGetsAThreadPerRequest) {
    constexpr int kWorkers = 4;
    fh::Core core(kWorkers);
    fh::Clip src = fhtest::numbered_clip(core, 8);
    (void)src.frame(7); // leaves one worker waiting for the next request
    const auto gate = std::make_shared<fhtest::Gate>(kWorkers);
    fh::Clip gated = gate->wrap(core, src);
    AsyncResults r;
    for (int n = 0; n < kWorkers; n++) r.request(gated, n);
    r.wait();
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(gate->max_active, kWorkers);
}

// Every mode of both test plugins on 8 workers: right frames, and the
// filter itself reports a broken mode rule as a frame error.
struct ModeCase { const char *ns; int mode; const char *name; };

class FilterModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(FilterModes, ModeRulesHoldUnderLoad) {
    const ModeCase &c = GetParam();
    fhtest::PluginCore pc(8);
    fh::Clip clip = pc.core.clip(c.ns, "Modes", fh::Map().set("clip", pc.source(40, 16, 16)).set("mode", c.mode));
    AsyncResults r;
    for (int n = 0; n < 40; n++) r.request(clip, n);
    r.wait();
    for (const std::string &e : r.errors) ADD_FAILURE() << e;
    for (auto &[n, got] : r.frames) EXPECT_EQ(got, n);
}

INSTANTIATE_TEST_SUITE_P(Both, FilterModes,
                         ::testing::Values(ModeCase{"fht4", fmParallel, "parallel4"},
                                           ModeCase{"fht4", fmParallelRequests, "parallel_requests4"},
                                           ModeCase{"fht4", fmUnordered, "unordered4"},
                                           ModeCase{"fht4", fmFrameState, "frame_state4"},
                                           ModeCase{"fht3", 100, "parallel3"}, ModeCase{"fht3", 200, "parallel_requests3"},
                                           ModeCase{"fht3", 300, "unordered3"}, ModeCase{"fht3", 400, "serial3"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SchedulerErrors, ErrorFiveFiltersDeepReachesTheRequesterWithItsText) {
    fhtest::PluginCore pc(4);
    fh::Clip c = pc.core.clip("fht4", "Fail", fh::Map().set("clip", pc.source(10)).set("at", 3).set("message", "Fail: boom at 3"));
    // Four more filters above it, of both APIs and several modes.
    c = pc.core.clip("fht3", "Modes", fh::Map().set("clip", c).set("mode", 100));
    c = pc.core.clip("fht4", "Modes", fh::Map().set("clip", c).set("mode", fmParallelRequests));
    c = pc.core.clip("fht3", "Modes", fh::Map().set("clip", c).set("mode", 400));
    c = pc.core.clip("fht4", "Modes", fh::Map().set("clip", c).set("mode", fmUnordered));
    EXPECT_EQ(c.frame_error(3), "frame 3 of fht4.Fail: boom at 3");
    EXPECT_EQ(c.frame_error(3), "frame 3 of fht4.Fail: boom at 3") << "asked again";
    EXPECT_EQ(c.frame(2).prop_int("n"), 2) << "the core stays usable";
    EXPECT_EQ(c.frame(4).prop_int("n"), 4);
}

TEST(SchedulerErrors, AFrameErrorNamesTheFailingFiltersOwnFrameAndFunction) {
    fhtest::PluginCore pc(2);
    fh::Clip failing = pc.core.clip("fht4", "Fail", fh::Map().set("clip", pc.source(10)).set("at", 3).set("message", "boom"));
    fh::Clip later = pc.core.clip("std", "Trim", fh::Map().set("clip", failing).set("first", 2));
    EXPECT_EQ(later.frame_error(1), "frame 3 of fht4.Fail: boom") << "the failing filter's frame, not the requester's";

    // Made outside any function, a filter goes by the name it gave itself.
    auto get = [](int, int, void *, void **, VSFrameContext *, VSCore *, const VSAPI *) -> const VSFrame * {
        return nullptr;
    };
    fh::Clip silent = fh::Clip::adopt(
        api()->createVideoFilter2("Silent", &failing.info(), get, nullptr, fmParallel, nullptr, 0, nullptr, pc.core.get()));
    EXPECT_EQ(silent.frame_error(4), "frame 4 of Silent: the filter returned no frame");
}

// A message that starts with the function's own name does not name it twice;
// any other start, even one close to the name, is the filter's to keep.
TEST(SchedulerErrors, AMessageThatRepeatsTheFunctionsNameLosesTheRepeat) {
    fhtest::PluginCore pc(2);
    const struct {
        const char *message, *expected;
    } cases[] = {
        {"Fail: boom", "frame 3 of fht4.Fail: boom"},
        {"fht4.Fail: boom", "frame 3 of fht4.Fail: boom"},
        {"Fail: Fail: boom", "frame 3 of fht4.Fail: Fail: boom"},
        {"boom", "frame 3 of fht4.Fail: boom"},
        {"Expr: boom", "frame 3 of fht4.Fail: Expr: boom"},
        {"Failing: boom", "frame 3 of fht4.Fail: Failing: boom"},
        {"Fail:boom", "frame 3 of fht4.Fail: Fail:boom"},
        {"fail: boom", "frame 3 of fht4.Fail: fail: boom"},
        {"other.Fail: boom", "frame 3 of fht4.Fail: other.Fail: boom"},
        {"Fail: ", "frame 3 of fht4.Fail: Fail: "},
        {"Fail", "frame 3 of fht4.Fail: Fail"},
    };
    for (const auto &c : cases) {
        fh::Clip clip =
            pc.core.clip("fht4", "Fail", fh::Map().set("clip", pc.source(10)).set("at", 3).set("message", c.message));
        EXPECT_EQ(clip.frame_error(3), c.expected) << c.message;
    }
}

TEST(SchedulerErrors, NegativeRequestFromAFilterFailsThatFrame) {
    fh::Core core(2);
    fh::Clip src = fhtest::numbered_clip(core, 5);
    struct Back { VSNode *in; };
    auto get = [](int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *, const VSAPI *vsapi) -> const VSFrame * {
        auto *d = static_cast<Back *>(inst);
        if (reason == arInitial) vsapi->requestFrameFilter(n - 1, d->in, ctx);
        if (reason == arAllFramesReady) return vsapi->getFrameFilter(n - 1, d->in, ctx);
        return nullptr;
    };
    auto freef = [](void *inst, VSCore *, const VSAPI *vsapi) {
        vsapi->freeNode(static_cast<Back *>(inst)->in);
        delete static_cast<Back *>(inst);
    };
    fh::Clip back = fh::Clip::adopt(api()->createVideoFilter2("Back", &src.info(), get, freef, fmParallel, nullptr, 0,
                                                              new Back{api()->addNodeRef(src.get())}, core.get()));
    std::string e = back.frame_error(0);
    EXPECT_NE(e.find("Requested frame number -1 is negative"), std::string::npos) << e;
    EXPECT_EQ(back.frame(3).prop_int("n"), 2);
}

TEST(SchedulerSync, CreateFunctionsFetchFramesWhileTheChainIsBuilt) {
    fhtest::PluginCore pc(2);
    fh::Clip c = pc.core.clip("fht4", "Grab", fh::Map().set("clip", pc.source(10)).set("n", 2));
    c = pc.core.clip("fht4", "Modes", fh::Map().set("clip", c).set("mode", fmParallel));
    c = pc.core.clip("fht4", "Grab", fh::Map().set("clip", c).set("n", 5));
    fh::Frame f = c.frame(7);
    EXPECT_EQ(f.prop_int("n"), 7);
    EXPECT_EQ(f.prop_int("grabbed", 0), 2);
    EXPECT_EQ(f.prop_int("grabbed", 1), 5);
}

TEST(SchedulerSync, WorkerWaitingSynchronouslyDoesNotStarveAOneThreadPool) {
    fh::Core core(1);
    fh::Clip c = fhtest::numbered_clip(core, 20);
    for (int i = 0; i < 3; i++) c = fhtest::pass(core, c, fmParallel, /*sync=*/true);
    AsyncResults r;
    for (int n = 0; n < 20; n++) r.request(c, n);
    r.wait();
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.frames.size(), 20u);
    EXPECT_EQ(c.frame(4).prop_int("depth"), 3);
}

TEST(SchedulerLoad, TenThousandRandomRequestsThroughAFiveDeepChain) {
    fh::Core core(8);
    api()->setMaxCacheSize(256 * 1024, core.get()); // small: frames are evicted and made again
    fh::Clip c = fhtest::numbered_clip(core, 1000);
    const int modes[] = {fmParallel, fmParallelRequests, fmUnordered, fmFrameState, fmParallel};
    for (int mode : modes) c = fhtest::pass(core, c, mode);
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pick(0, 1099); // some past the end: served with the last frame
    AsyncResults r;
    std::vector<int> asked;
    for (int i = 0; i < 10000; i++) r.request(c, pick(rng));
    r.wait();
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.frames.size(), 10000u);
    for (auto &[n, got] : r.frames) ASSERT_EQ(got, std::min(n, 999)) << "request " << n;
    EXPECT_EQ(c.frame(999).prop_int("depth"), 5);
}

TEST(SchedulerAsync, ErrorsAndFramesReachTheirCallbacksOnce) {
    fhtest::PluginCore pc(4);
    fh::Clip c = pc.core.clip("fht4", "Fail", fh::Map().set("clip", pc.source(10)).set("at", 5).set("message", "bad five"));
    AsyncResults r;
    for (int n = -1; n < 10; n++) r.request(c, n);
    r.wait();
    ASSERT_EQ(r.frames.size(), 9u);
    ASSERT_EQ(r.errors.size(), 2u);
    std::sort(r.errors.begin(), r.errors.end());
    EXPECT_NE(r.errors[0].find("is negative"), std::string::npos) << r.errors[0];
    EXPECT_EQ(r.errors[1], "frame 5 of fht4.Fail: bad five");
}

// Counts how often frames are made, to see the cache at work.
struct CountingSource {
    VSVideoInfo vi;
    std::atomic<int> made{0};
};

const VSFrame *VS_CC counting_get(int n, int reason, void *inst, void **, VSFrameContext *, VSCore *core, const VSAPI *vsapi) {
    if (reason != arInitial) return nullptr;
    auto *d = static_cast<CountingSource *>(inst);
    d->made++;
    VSFrame *f = vsapi->newVideoFrame(&d->vi.format, d->vi.width, d->vi.height, nullptr, core);
    vsapi->mapSetInt(vsapi->getFramePropertiesRW(f), "n", n, maReplace);
    return f;
}

struct CacheFixture : ::testing::Test {
    fh::Core core{4};
    CountingSource src;
    fh::Clip clip;
    void SetUp() override {
        src.vi = VSVideoInfo{core.query_format(cfGray, stInteger, 8), 25, 1, 64, 64, 100};
        clip = fh::Clip::adopt(api()->createVideoFilter2("Counting", &src.vi, counting_get, nullptr, fmParallel, nullptr, 0, &src, core.get()));
    }
    int fetch_all() {
        int before = src.made.load();
        for (int n = 0; n < 100; n++) clip.frame(n);
        return src.made.load() - before;
    }
};

TEST_F(CacheFixture, RepeatedRequestsAreServedFromTheCache) {
    EXPECT_EQ(fetch_all(), 100);
    EXPECT_EQ(fetch_all(), 0);
}

TEST_F(CacheFixture, BudgetLimitsWhatIsKept) {
    // 64x64 gray frames take 4096 bytes each: ten fit.
    EXPECT_EQ(api()->setMaxCacheSize(10 * 4096, core.get()), 10 * 4096);
    EXPECT_EQ(fetch_all(), 100);
    EXPECT_GE(fetch_all(), 90);
    VSCoreInfo info;
    api()->getCoreInfo(core.get(), &info);
    EXPECT_EQ(info.maxFramebufferSize, 10 * 4096);
}

TEST_F(CacheFixture, DisabledCacheMakesEveryFrameAgain) {
    api()->setCacheMode(clip.get(), cmForceDisable);
    EXPECT_EQ(fetch_all(), 100);
    EXPECT_EQ(fetch_all(), 100);
}

// Makes frames in pairs: asked for an even frame it also makes the next
// one and hands it to the cache.
const VSFrame *VS_CC pair_get(int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *core, const VSAPI *vsapi) {
    if (reason != arInitial) return nullptr;
    auto *d = static_cast<CountingSource *>(inst);
    auto make = [&](int k) {
        d->made++;
        VSFrame *f = vsapi->newVideoFrame(&d->vi.format, d->vi.width, d->vi.height, nullptr, core);
        vsapi->mapSetInt(vsapi->getFramePropertiesRW(f), "n", k, maReplace);
        return f;
    };
    if (n % 2 == 0 && n + 1 < d->vi.numFrames) {
        VSFrame *next = make(n + 1);
        vsapi->cacheFrame(next, n + 1, ctx);
        vsapi->freeFrame(next);
    }
    return make(n);
}

TEST_F(CacheFixture, CacheFrameServesFramesMadeAhead) {
    fh::Clip pairs = fh::Clip::adopt(
        api()->createVideoFilter2("Pairs", &src.vi, pair_get, nullptr, fmUnordered, nullptr, 0, &src, core.get()));
    for (int n = 0; n < 10; n++) EXPECT_EQ(pairs.frame(n).prop_int("n"), n);
    EXPECT_EQ(src.made.load(), 10) << "odd frames come from the cache, none made twice";
    for (int n = 0; n < 10; n++) pairs.frame(n);
    EXPECT_EQ(src.made.load(), 10);
}

// An unordered source that notes the order of its calls; each takes a
// moment, so that requests pile up while it works.
struct OrderSource {
    VSVideoInfo vi;
    std::vector<int> calls;  // unordered: one call at a time
};

const VSFrame *VS_CC order_get(int n, int reason, void *inst, void **, VSFrameContext *, VSCore *core,
                               const VSAPI *vsapi) {
    if (reason != arInitial) return nullptr;
    auto *d = static_cast<OrderSource *>(inst);
    d->calls.push_back(n);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    VSFrame *f = vsapi->newVideoFrame(&d->vi.format, d->vi.width, d->vi.height, nullptr, core);
    vsapi->mapSetInt(vsapi->getFramePropertiesRW(f), "n", n, maReplace);
    return f;
}

// A decoder seeks on every step back: requests made in order reach an
// unordered source in order, whichever worker picked each up.
TEST(SchedulerOrder, UnorderedSourceIsCalledInTheOrderOfTheWaitingFrames) {
    fh::Core core{8};
    OrderSource src;
    src.vi = VSVideoInfo{core.query_format(cfGray, stInteger, 8), 25, 1, 16, 16, 200};
    fh::Clip clip = fh::Clip::adopt(
        api()->createVideoFilter2("Order", &src.vi, order_get, nullptr, fmUnordered, nullptr, 0, &src, core.get()));
    AsyncResults r;
    // Eight in flight, the next asked for as each arrives, as a writer keeps its window full.
    int next = 0;
    for (; next < 8; ++next) r.request(clip, next);
    while (true) {
        std::unique_lock lock(r.m);
        r.cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return r.pending < 8; });
        int free = 8 - r.pending;
        lock.unlock();
        for (int i = 0; i < free && next < 200; ++i) r.request(clip, next++);
        if (next == 200) break;
    }
    r.wait();
    ASSERT_EQ(src.calls.size(), 200u);
    int back = 0;
    for (size_t i = 1; i < src.calls.size(); ++i) back += src.calls[i] < src.calls[i - 1];
    // Not even at the start, when the workers woken together race for the
    // idle source, nor when this thread is held up and the source drains.
    EXPECT_EQ(back, 0);
}

// Frame n of a fan is made from frames 3n, 3n + 1 and 3n + 2 of its input.
const VSFrame *VS_CC fan_get(int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *core,
                             const VSAPI *vsapi) {
    VSNode *in = static_cast<VSNode *>(inst);
    if (reason == arInitial) {
        for (int k = 0; k < 3; k++) vsapi->requestFrameFilter(3 * n + k, in, ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    const VSFrame *first = vsapi->getFrameFilter(3 * n, in, ctx);
    VSFrame *f = vsapi->copyFrame(first, core);
    vsapi->freeFrame(first);
    vsapi->mapSetInt(vsapi->getFramePropertiesRW(f), "n", n, maReplace);
    return f;
}

// Holds the one worker of a core until released, so that requests queue up behind it.
struct Hold {
    VSVideoInfo vi;
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    void release() {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
};

const VSFrame *VS_CC hold_get(int n, int reason, void *inst, void **, VSFrameContext *, VSCore *core,
                              const VSAPI *vsapi) {
    if (reason != arInitial) return nullptr;
    auto *h = static_cast<Hold *>(inst);
    std::unique_lock lock(h->m);
    h->cv.wait(lock, [&] { return h->released; });
    VSFrame *f = vsapi->newVideoFrame(&h->vi.format, h->vi.width, h->vi.height, nullptr, core);
    vsapi->mapSetInt(vsapi->getFramePropertiesRW(f), "n", n, maReplace);
    return f;
}

// The workers finish the frames asked for first before they start on later
// ones: every input of an earlier request runs before those of a later one,
// and the frames arrive in the order they were asked for.
TEST(SchedulerOrder, EarlierRequestsAreFinishedFirst) {
    fh::Core core{1};
    const VSVideoInfo vi{core.query_format(cfGray, stInteger, 8), 25, 1, 16, 16, 12};
    Hold hold;
    hold.vi = vi;
    fh::Clip held = fh::Clip::adopt(
        api()->createVideoFilter2("Hold", &vi, hold_get, nullptr, fmParallel, nullptr, 0, &hold, core.get()));
    OrderSource src;
    src.vi = vi;
    fh::Clip source = fh::Clip::adopt(
        api()->createVideoFilter2("Source", &vi, order_get, nullptr, fmParallel, nullptr, 0, &src, core.get()));
    VSVideoInfo fan_vi = vi;
    fan_vi.numFrames = 4;
    fh::Clip fan = fh::Clip::adopt(api()->createVideoFilter2("Fan", &fan_vi, fan_get, pass_free_node, fmParallel,
                                                             nullptr, 0, api()->addNodeRef(source.get()), core.get()));
    AsyncResults r;
    r.request(held, 0);
    for (int n = 0; n < 4; n++) r.request(fan, n);
    hold.release();
    r.wait();
    ASSERT_EQ(src.calls.size(), 12u);
    for (int i = 0; i < 12; i++) EXPECT_EQ(src.calls[size_t(i)], i);
    ASSERT_EQ(r.frames.size(), 5u);
    for (int n = 0; n < 4; n++) EXPECT_EQ(r.frames[size_t(n) + 1], std::make_pair(n, int64_t(n)));
}

// Requests frames n and n + 1, lets n + 1 go early and checks that it is gone.
const VSFrame *VS_CC early_get(int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *, const VSAPI *vsapi) {
    VSNode *in = static_cast<VSNode *>(inst);
    if (reason == arInitial) {
        vsapi->requestFrameFilter(n, in, ctx);
        vsapi->requestFrameFilter(n + 1, in, ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    vsapi->releaseFrameEarly(in, n + 1, ctx);
    const VSFrame *gone = vsapi->getFrameFilter(n + 1, in, ctx);
    if (gone) {
        vsapi->freeFrame(gone);
        vsapi->setFilterError("Early: a released frame is still there", ctx);
        return nullptr;
    }
    return vsapi->getFrameFilter(n, in, ctx);
}

TEST(SchedulerRequests, ReleasedInputIsGoneAndTheOthersStay) {
    fh::Core core(2);
    fh::Clip src = fhtest::numbered_clip(core, 6);
    fh::Clip early = fh::Clip::adopt(api()->createVideoFilter2("Early", &src.info(), early_get, pass_free_node, fmParallel,
                                                               nullptr, 0, api()->addNodeRef(src.get()), core.get()));
    for (int n = 0; n < 6; n++) EXPECT_EQ(early.frame(n).prop_int("n"), n);
}

TEST(SchedulerLifetime, FilterFreedOnceWhenTheLastNodeGoesAndCoreFreedEarlyIsSafe) {
    std::atomic<int> frees{0};
    fh::Clip kept;
    {
        fh::Core core(2);
        fh::Clip src = fhtest::numbered_clip(core, 3);
        fh::Clip a = fhtest::pass(core, src, fmParallel, false, &frees);
        fh::Clip b = a; // two references to one node
        a = fh::Clip();
        EXPECT_EQ(frees.load(), 0);
        b = fh::Clip();
        EXPECT_EQ(frees.load(), 1);
        kept = fhtest::pass(core, src, fmParallel, false, &frees);
        EXPECT_EQ(kept.frame(1).prop_int("n"), 1);
    } // the core is freed while `kept` is still referenced
    EXPECT_NE(kept.frame_error(0), "") << "no frames after the core is gone";
    EXPECT_EQ(frees.load(), 1);
    kept = fh::Clip();
    EXPECT_EQ(frees.load(), 2);
}

TEST(SchedulerLifetime, FreeingTheCoreWaitsForRequestsInFlight) {
    AsyncResults r;
    {
        fh::Core core(4);
        fh::Clip c = fhtest::numbered_clip(core, 50);
        for (int i = 0; i < 4; i++) c = fhtest::pass(core, c, i % 2 ? fmUnordered : fmParallel);
        for (int n = 0; n < 50; n++) r.request(c, n);
    } // freed with every request still possibly running
    std::lock_guard lock(r.m);
    EXPECT_EQ(r.pending, 0) << "every callback ran before freeCore returned";
    EXPECT_EQ(r.frames.size() + r.errors.size(), 50u);
}

} // namespace
