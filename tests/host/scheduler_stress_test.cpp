// Scheduler stress: random deep graphs of standard functions over a source
// that fails on some frames, run with tiny and large cache budgets while
// several client threads send asynchronous requests in random order.  Every
// answer is compared with a one-thread reference of the same graph; the last
// batch of each round is still in flight when the node and the core go.
#include "framehost/host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using fh::api;

constexpr int kSourceFrames = 24;
// Both sizes are even, as the subsampled format requires: the chroma planes are 12 by 4.
constexpr int kWidth = 24, kHeight = 8;

// Within the 24 source frames this picks 5 and 16, so graphs meet both failing and good frames.
bool sourceFails(int n) { return n % 11 == 5; }

const VSFrame *VS_CC sourceGet(int n, int reason, void *inst, void **, VSFrameContext *ctx, VSCore *core,
                               const VSAPI *vsapi) {
    if (reason != arInitial) return nullptr;
    if (sourceFails(n)) {
        vsapi->setFilterError(("Source: frame " + std::to_string(n) + " failed").c_str(), ctx);
        return nullptr;
    }
    const VSVideoInfo *vi = static_cast<const VSVideoInfo *>(inst);
    VSFrame *f = vsapi->newVideoFrame(&vi->format, vi->width, vi->height, nullptr, core);
    for (int p = 0; p < vi->format.numPlanes; ++p)
        for (int y = 0; y < vsapi->getFrameHeight(f, p); ++y) {
            uint8_t *row = vsapi->getWritePtr(f, p) + vsapi->getStride(f, p) * y;
            // The value depends only on position and frame number, so any core produces the same
            // bytes. For n = 1, x = 2, y = 3, p = 1 it is 31 + 14 + 39 + 5 = 89; larger sums wrap
            // at 256.
            for (int x = 0; x < vsapi->getFrameWidth(f, p); ++x) row[x] = uint8_t(n * 31 + x * 7 + y * 13 + p * 5);
        }
    return f;
}

void VS_CC sourceFree(void *inst, VSCore *, const VSAPI *) { delete static_cast<VSVideoInfo *>(inst); }

fh::Clip source(const fh::Core &core) {
    auto *vi = new VSVideoInfo{};
    vi->format = core.query_format(cfYUV, stInteger, 8, 1, 1);
    vi->width = kWidth;
    vi->height = kHeight;
    vi->fpsNum = 25;
    vi->fpsDen = 1;
    vi->numFrames = kSourceFrames;
    // vi serves both as the video info and as the instance data; sourceFree deletes it when the
    // filter goes.
    VSNode *n = api()->createVideoFilter2("Source", vi, sourceGet, sourceFree, fmParallel, nullptr, 0, vi, core.get());
    return fh::Clip::adopt(n);
}

// The same graph for the same seed on any core: each step applies a
// standard function to clips picked among those made so far.
fh::Clip randomGraph(const fh::Core &core, unsigned seed, int steps) {
    // The reference and the tested graph match only because both draw the same numbers in the same
    // order. An extra draw that depended on anything but seed and steps would break every
    // comparison.
    std::mt19937 rng(seed);
    std::vector<fh::Clip> made{source(core)};
    auto pick = [&]() -> const fh::Clip & {
        // Mostly recent clips, so the graph grows deep as well as wide.
        size_t back = std::min<size_t>(made.size() - 1, rng() % 4 == 0 ? rng() % made.size() : rng() % 3);
        return made[made.size() - 1 - back];
    };
    for (int step = 0; step < steps; ++step) {
        const fh::Clip &a = pick();
        const fh::Clip &b = pick();
        const int length = a.num_frames();
        fh::Map args;
        const char *function = nullptr;
        switch (rng() % 11) {
        case 0:
            function = "Expr";
            args.set("clips", std::vector<fh::Clip>{a}).set("expr", "x " + std::to_string(rng() % 9 + 1) + " +");
            break;
        case 1:
            function = "Expr";
            args.set("clips", std::vector<fh::Clip>{a, b}).set("expr", "x y + 2 /");
            break;
        case 2: function = "Merge", args.set("clipa", a).set("clipb", b).set("weight", std::vector<double>{0.25}); break;
        case 3: function = "Reverse", args.set("clip", a); break;
        case 4: {
            int first = int(rng() % unsigned(length));
            // last stays between first and the final frame, so the trimmed clip is never empty.
            // With length 24 and first 20, the second draw is 0 to 3 and last is 20 to 23.
            function = "Trim", args.set("clip", a).set("first", first).set("last", first + int(rng() % unsigned(length - first)));
            break;
        }
        case 5: function = "Splice", args.set("clips", std::vector<fh::Clip>{a, b}); break;
        case 6:
            function = "SelectEvery", args.set("clip", a).set("cycle", 3).set("offsets", std::vector<int64_t>{0, 2});
            break;
        case 7: function = "Interleave", args.set("clips", std::vector<fh::Clip>{a, b}).set("extend", 1).set("mismatch", 1); break;
        case 8: function = "Loop", args.set("clip", a).set("times", 2); break;
        // digestOf mixes in this property, so a frame with the right pixels but wrong properties
        // is noticed too.
        case 9: function = "SetFrameProp", args.set("clip", a).set("prop", "Step").set("intval", step); break;
        default:
            function = "MaskedMerge";
            args.set("clipa", a).set("clipb", b).set("mask", pick());
            break;
        }
        fh::Clip next = core.clip("std", function, args);
        // Lengths stay bounded, so a round's requests cover the whole clip.
        if (next.num_frames() > 4 * kSourceFrames)
            next = core.clip("std", "Trim", fh::Map().set("clip", next).set("length", 4 * kSourceFrames));
        // This may reallocate the vector, so a and b, which refer to its elements, must not be
        // used past this point.
        made.push_back(std::move(next));
    }
    return made.back();
}

// What a request gave: the frame's digest, or an error.
struct Answer {
    bool failed = false;
    uint64_t digest = 0;
    std::string error;
    // The error text is left out of the comparison; round checks separately that it still names
    // the source.
    bool operator==(const Answer &o) const { return failed == o.failed && digest == o.digest; }
};

uint64_t digestOf(const VSFrame *f) {
    uint64_t h = 1469598103934665603ull;
    // Each value is folded into the running hash before the multiplication, so the result depends
    // on order as well as content.
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    const VSVideoFormat *fmt = api()->getVideoFrameFormat(f);
    for (int p = 0; p < fmt->numPlanes; ++p)
        for (int y = 0; y < api()->getFrameHeight(f, p); ++y) {
            const uint8_t *row = api()->getReadPtr(f, p) + api()->getStride(f, p) * y;
            // Covers only the visible bytes of a row; the padding up to the stride isn't part of
            // the picture and could differ between equal frames.
            for (int x = 0; x < api()->getFrameWidth(f, p) * fmt->bytesPerSample; ++x) mix(row[x]);
        }
    int err = 0;
    // A frame without the property contributes 0. err is passed so that its absence isn't fatal.
    mix(uint64_t(api()->mapGetInt(api()->getFramePropertiesRO(f), "Step", 0, &err)));
    return h;
}

Answer answerOf(const VSFrame *f, const char *error) {
    Answer a;
    if (f) a.digest = digestOf(f);
    else a.failed = true, a.error = error ? error : "";
    return a;
}

// Asks for the frames one after another on a single worker thread, so the answer for frame n is at
// index n. The core is declared before the clip so that the clip is destroyed first.
std::vector<Answer> reference(unsigned seed, int steps) {
    fh::Core core(1);
    fh::Clip clip = randomGraph(core, seed, steps);
    std::vector<Answer> answers;
    for (int n = 0; n < clip.num_frames(); ++n) {
        char message[1024] = {0};
        const VSFrame *f = api()->getFrame(n, clip.get(), message, sizeof message);
        answers.push_back(answerOf(f, message));
        if (f) api()->freeFrame(f);
    }
    return answers;
}

// Requests of one round: every answer lands in its own slot.
struct Requests {
    struct Slot {
        int n = 0;
        std::optional<Answer> answer;
        Requests *owner = nullptr;
    };
    // Callbacks hold pointers to these elements, so the vector must not be resized once requests
    // are sent.
    std::vector<Slot> slots;
    std::mutex m;
    std::condition_variable cv;
    int pending = 0;

    static void VS_CC done(void *user, const VSFrame *f, int, VSNode *, const char *error) {
        auto *slot = static_cast<Slot *>(user);
        // The digest is computed before taking the lock, so callbacks on different threads don't
        // wait for each other's hashing.
        Answer a = answerOf(f, error);
        if (f) api()->freeFrame(f);
        std::lock_guard lock(slot->owner->m);
        slot->answer = std::move(a);
        // Notifying under the lock matters: wait can return only after taking m, so the condition
        // variable can't be destroyed while it is being used here.
        if (--slot->owner->pending == 0) slot->owner->cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return pending == 0; });
    }
};

struct Tally {
    int checked = 0, mismatches = 0, failures = 0;
};

// One round: clients send their share of requests from their own threads;
// the final batch is left in flight while the clip and the core are freed.
void round(unsigned seed, int steps, int threads, int64_t cacheBytes, const std::vector<Answer> &expected, Tally &tally) {
    constexpr int kClients = 4, kPerClient = 300, kInFlight = 100;
    // Mixing in the budget gives each one its own list of frames: the remainders are 1 and 824.
    std::mt19937 rng(seed * 7919u + unsigned(cacheBytes % 1000));
    // Declared outside the block that owns the core, because callbacks may still write into it
    // after the core has been released.
    Requests requests;
    const int length = int(expected.size());
    requests.slots.resize(size_t(kClients * kPerClient + kInFlight));
    for (auto &s : requests.slots) s.n = int(rng() % unsigned(length)), s.owner = &requests;
    // Set to the full 1300 before the first request. Counting up while sending would let early
    // answers bring it to zero too soon.
    requests.pending = int(requests.slots.size());
    {
        auto core = std::make_unique<fh::Core>(threads);
        api()->setMaxCacheSize(cacheBytes, core->get());
        fh::Clip clip = randomGraph(*core, seed, steps);
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                std::mt19937 order(unsigned(c) + seed);
                std::vector<int> mine(kPerClient);
                // Client c gets slots c * 300 to c * 300 + 299, so client 2 has 600 to 899 and no
                // slot is used by two threads.
                for (int i = 0; i < kPerClient; ++i) mine[size_t(i)] = c * kPerClient + i;
                std::shuffle(mine.begin(), mine.end(), order);
                for (int i : mine) {
                    Requests::Slot &s = requests.slots[size_t(i)];
                    api()->getFrameAsync(s.n, clip.get(), Requests::done, &s);
                }
            });
        for (std::thread &t : clients) t.join();
        for (int i = 0; i < kInFlight; ++i) {
            Requests::Slot &s = requests.slots[size_t(kClients * kPerClient + i)];
            api()->getFrameAsync(s.n, clip.get(), Requests::done, &s);
        }
        // Dropping the clip and then the core must not lose requests: each still owes its
        // callback.
        clip = fh::Clip();
        core.reset();  // frees the core with the last batch in flight
    }
    // If an answer never came, pending would stay above zero and the test would hang here rather
    // than report a mismatch. Once this returns, every slot holds an answer and can be read
    // without the lock.
    requests.wait();
    for (const auto &s : requests.slots) {
        const Answer &want = expected[size_t(s.n)];
        ++tally.checked;
        if (want.failed) ++tally.failures;
        if (!(*s.answer == want)) {
            ++tally.mismatches;
            ADD_FAILURE() << "seed " << seed << " frame " << s.n << ": got "
                          << (s.answer->failed ? "error " + s.answer->error : "a frame") << ", the reference "
                          << (want.failed ? "error " + want.error : "a frame");
        } else if (want.failed && s.answer->error.find("Source: frame ") == std::string::npos) {
            ++tally.mismatches;
            ADD_FAILURE() << "seed " << seed << " frame " << s.n << ": the error lost its origin: " << s.answer->error;
        }
    }
}

TEST(SchedulerStress, RandomGraphsAnswerAsTheOneThreadReference) {
    Tally tally;
    for (unsigned seed = 11; seed < 17; ++seed) {
        const int steps = 60;
        std::vector<Answer> expected = reference(seed, steps);
        // One reference serves both budgets, since cache size must not change results. One byte
        // forces constant recomputation, while 1 GiB leaves room to keep frames. Six seeds with
        // two budgets make 12 rounds, or 15600 requests.
        for (int64_t budget : {int64_t(1), int64_t(1) << 30}) round(seed, steps, 6, budget, expected, tally);
    }
    std::printf("scheduler stress: %d requests checked (%d expected errors), %d mismatches\n", tally.checked,
                tally.failures, tally.mismatches);
    EXPECT_EQ(tally.mismatches, 0);
    // Guards against a hollow pass: the graphs must have produced both expected errors and good
    // frames.
    EXPECT_GT(tally.failures, 0);
    EXPECT_GT(tally.checked - tally.failures, 0);
}

} // namespace
