// Speed and quality of the motion-compensated denoising chain (Super,
// Analyze with radius 2 and overlap, Degrain) at 1280x720 4:2:0 float, on
// one worker and on all, next to ffmpeg's temporal denoisers (fftdnoiz
// with the previous and next frame, atadenoise) run in the same process
// on the same noisy clip; the chain's speed-up on 1, 2, 4, 8 and all
// workers next to two pure CPU spins' on the same counts (integer, and
// the vector arithmetic of the search's SADs), measured around each run;
// page faults per frame over the whole run and in its steady part; the
// seconds the graph takes to make, a serial share of every run.
// Prints a table; never fails a build.
//
//   travex_denoise_chain_bench [frames] [noise sigma] [thsad] [--chain-only | --stages] [--workers=1,2,15]
//
// --stages: instead of the peers, the graph cut after Super and after
// Analyze on every worker count (frames per second, processor ms and page
// faults per frame), to see which stage's work per frame grows.
#include "../../host/cpu_spin.hpp"
#include "../moving_scene.hpp"
#include "planar_frames.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr PlanarLayout kLayout{1280, 720};
constexpr int kWidth = kLayout.width, kHeight = kLayout.height;

constexpr MovingScene kScene{900, 300, 120, -6, 3, 3, 1.5};

float Clean(int n, int p, int x, int y) { return SceneSample(kScene, n, p, x, y); }

struct Result {
    double fps;
    double psnr;
    uint64_t hash = 0;  // of the output pictures, to show that a speed change left them alone
    double faults = 0;  // minor page faults per frame, the graph's making included
    double steadyFaults = 0;  // the same over the frames after the first third
    double cpu = 0;  // processor seconds per frame on all threads but the check: work that grows with the workers
    double busy = 0;  // the share of the workers' time that was processor time
    double steadyFps = 0;  // frames per second after the first third: without the graph's making
    double making = 0;  // seconds the graph took to make: its create functions fetch frames one at a time
};

// The output frames taken in order as they arrive, as a renderer writing a
// file would, and checked on a thread of their own: FNV-1a over every
// sample's bits frame after frame, and the squared error against the clean
// pictures summed in the same order as Psnr().  The check is the bench's,
// not the chain's: done by the threads that ask for the frames, its serial
// 15-30 ms a frame held them back from asking for the next (an idle worker
// on one worker, a capped rate and a tail on all), and its processor time
// counted as the chain's.  Frames are let go once checked.
class OrderedDigest {
public:
    OrderedDigest(const Planes &clean, int steadyFrom) : clean_(clean), steadyFrom_(steadyFrom) {
        checker_ = std::thread([this] { Check(); });
    }
    ~OrderedDigest() { Finish(); }

    // Never waits for the check, so the caller can ask for its next frame.
    void Take(int n, fh::Frame f) {
        std::lock_guard lock(m_);
        waiting_.emplace(n, std::move(f));
        while (waiting_.count(arrived_)) {
            if (++arrived_ == steadyFrom_) {
                steadyStart_ = MinorFaults();
                steadyTime_ = std::chrono::steady_clock::now();
            }
        }
        if (waiting_.count(next_)) ready_.notify_one();
    }
    // Waits until every frame taken has been checked.
    void Finish() {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        ready_.notify_one();
        if (checker_.joinable()) checker_.join();
    }
    uint64_t hash() const { return hash_; }
    double psnr() const { return 10 * std::log10(double(count_) / se_); }
    // Processor seconds the check took, to leave out of the chain's.
    double cpu() const { return cpu_; }
    long steadyStart() const { return steadyStart_; }
    std::chrono::steady_clock::time_point steadyTime() const { return steadyTime_; }

private:
    void Check() {
        std::unique_lock lock(m_);
        while (true) {
            ready_.wait(lock, [&] { return done_ || waiting_.count(next_); });
            const auto it = waiting_.find(next_);
            if (it == waiting_.end()) break;  // done, and nothing left in order
            fh::Frame f = std::move(it->second);
            waiting_.erase(it);
            lock.unlock();
            Digest(f, clean_[size_t(next_)]);
            f = {};
            lock.lock();
            next_++;
        }
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        cpu_ = double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    }

    // The hash and the squared error in one pass: each is a chain of
    // dependent steps, and side by side the processor runs them at once.
    void Digest(const fh::Frame &fr, const std::vector<float> &clean) {
        uint64_t hash = hash_;
        double se = se_;
        for (int p = 0; p < 3; p++)
            for (int y = 0; y < fr.height(p); y++) {
                const float *row = fr.row<float>(p, y);
                const float *ref = clean.data() + kLayout.planeOffset(p) + size_t(y) * fr.width(p);
                for (int x = 0; x < fr.width(p); x++) {
                    hash = HashFloat(hash, row[x]);
                    const double d = double(row[x]) - ref[x];
                    se += d * d;
                }
            }
        hash_ = hash;
        se_ = se;
        count_ += clean.size();
    }

    const Planes &clean_;
    const int steadyFrom_;
    std::mutex m_;
    std::condition_variable ready_;
    std::map<int, fh::Frame> waiting_;
    int arrived_ = 0;  // frames arrived in order so far
    int next_ = 0;     // the next frame to check
    bool done_ = false;
    uint64_t hash_ = kHashStart;
    double se_ = 0;
    size_t count_ = 0;
    double cpu_ = 0;
    long steadyStart_ = 0;
    std::chrono::steady_clock::time_point steadyTime_;
    std::thread checker_;
};

enum class Stage { Super, Analyze, Degrain };

// Builds the chain up to `stage` and pulls all its frames; frames per
// second are per source frame.
Result RunChain(const Planes &noisy, const Planes &clean, int threads, double thsad, Stage stage = Stage::Degrain) {
    fh::Core core(threads);
    const fh::Clip src = ClipOf(core, kLayout, noisy);
    const long faultsBefore = MinorFaults();
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const fh::Clip super = core.clip("trvf", "Super", fh::Map().set("clip", src).set("pel", 2));
    fh::Clip last = super;
    if (stage != Stage::Super) {
        const fh::Clip mv =
            core.clip("trvf", "Analyze", fh::Map().set("super", super).set("radius", 2).set("overlap", 4));
        last = stage == Stage::Analyze
                   ? mv
                   : core.clip("trvf", "Degrain", fh::Map().set("clip", src).set("super", super).set("mvmulti", mv)
                                                      .set("thsad", std::vector<double>{thsad}).set("thscd1", 4 * thsad));
    }
    const double making = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int count = last.num_frames();
    OrderedDigest digest(clean, count / 3);
    std::atomic<int> next{0};
    std::vector<std::thread> pullers;
    for (int t = 0; t < threads; t++)
        pullers.emplace_back([&] {
            for (int n; (n = next++) < count;) {
                fh::Frame f = last.frame(n);
                if (stage == Stage::Degrain) digest.Take(n, std::move(f));
            }
        });
    for (auto &t : pullers) t.join();
    // Every frame has arrived: the chain is done, the check may still run.
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    const long faultsAfter = MinorFaults();
    digest.Finish();
    const double cpu = CpuSeconds() - cpuBefore - digest.cpu();
    // Per source frame: a multi-vector clip has four frames for each.
    const double frames = double(noisy.size());
    const double faults = double(faultsAfter - faultsBefore) / frames;
    if (stage != Stage::Degrain) return {frames / seconds, 0.0, 0, faults, 0, cpu / frames, cpu / (seconds * threads)};
    const double steady = double(faultsAfter - digest.steadyStart()) / double(count - count / 3);
    const double steadySeconds = std::chrono::duration<double>(end - digest.steadyTime()).count();
    return {frames / seconds, digest.psnr(),       digest.hash(),
            faults,           steady,              cpu / frames,
            cpu / (seconds * threads), double(count - count / 3) / steadySeconds, making};
}

// The chain on `threads` workers, and both spins' speed-ups on as many
// threads measured just before and just after it.
struct Scaling {
    Result chain;
    double spin, vectorSpin;
};

Scaling RunScaling(const Planes &noisy, const Planes &clean, int threads, double thsad) {
    using fh_bench::Spin;
    const double before = fh_bench::SpinSpeedup(threads), vectorBefore = fh_bench::SpinSpeedup(threads, Spin::VectorSums);
    const Result chain = RunChain(noisy, clean, threads, thsad);
    return {chain, (before + fh_bench::SpinSpeedup(threads)) / 2,
            (vectorBefore + fh_bench::SpinSpeedup(threads, Spin::VectorSums)) / 2};
}

// ffmpeg on 16-bit samples (exact enough that quantisation does not matter).
Result RunFfmpeg(const Planes &noisy, const Planes &clean, const std::string &filter, bool oneThread) {
    double seconds = 0;
    const Planes result =
        RunFfmpegFilter(kLayout, noisy, filter, oneThread ? " -threads 1 -filter_threads 1" : "", 16, seconds);
    if (result.size() != clean.size()) return {0, 0};
    return {double(noisy.size()) / seconds, Psnr(result, clean)};
}

} // namespace

int main(int argc, char **argv) {
    setenv("FRAMEHOST_PLUGIN_PATH", FH_PLUGIN_DIR, 0);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 24;
    const double sigma = argc > 2 ? std::atof(argv[2]) : 0.03;
    const int all = int(std::thread::hardware_concurrency());
    Planes clean, noisy;
    std::mt19937 rng(1);
    std::normal_distribution<float> gauss(0, float(sigma));
    for (int n = 0; n < frames; n++) {
        std::vector<float> c(kLayout.frameSize()), z(kLayout.frameSize());
        for (int p = 0; p < 3; p++) {
            const int w = p == 0 ? kWidth : kWidth / 2, h = p == 0 ? kHeight : kHeight / 2;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    const size_t i = kLayout.planeOffset(p) + size_t(y) * w + x;
                    c[i] = Clean(n, p, x, y);
                    z[i] = c[i] + gauss(rng);
                }
        }
        clean.push_back(std::move(c));
        noisy.push_back(std::move(z));
    }
    std::printf("%d frames of %dx%d 4:2:0 float, gaussian noise sigma %.3f; noisy PSNR %.2f dB\n", frames, kWidth,
                kHeight, sigma, Psnr(noisy, clean));
    std::printf("%-52s %10s %10s\n", "denoiser", "frames/s", "PSNR dB");
    const auto row = [](const std::string &name, Result r) { std::printf("%-52s %10.2f %10.2f\n", name.c_str(), r.fps, r.psnr); };
    const double thsad = argc > 3 ? std::atof(argv[3]) : 1200;
    bool chainOnly = false, stages = false;
    std::vector<int> counts{1};
    for (int c : {2, 4, 8})
        if (c < all) counts.push_back(c);
    if (all > 1) counts.push_back(all);
    for (int i = 4; i < argc; i++) {
        const std::string a = argv[i];
        chainOnly = chainOnly || a == "--chain-only";
        stages = stages || a == "--stages";
        if (a.rfind("--workers=", 0) != 0) continue;
        // 1 first: the speed-ups are over it.
        counts = {1};
        std::istringstream list(a.substr(10));
        for (std::string w; std::getline(list, w, ',');)
            if (std::atoi(w.c_str()) > 1) counts.push_back(std::atoi(w.c_str()));
    }
    std::vector<Scaling> runs;
    for (int c : counts) runs.push_back(RunScaling(noisy, clean, c, thsad));
    const Result &chain1 = runs.front().chain, &chainAll = runs.back().chain;
    const int most = counts.back();  // the last count, all workers unless --workers says otherwise
    row("trvf Super+Analyze(radius 2, overlap 4)+Degrain, 1 worker", chain1);
    row("trvf chain, " + std::to_string(most) + " workers", chainAll);
    bool sameHash = true;
    for (const Scaling &s : runs) sameHash = sameHash && s.chain.hash == chain1.hash;
    std::printf("output hash %016llx (%s on every worker count); page faults per frame %.0f on 1 worker, %.0f on %d\n",
                (unsigned long long)chain1.hash, sameHash ? "same" : "DIFFERENT", chain1.faults, chainAll.faults, most);
    std::printf("spin: integer multiplies each waiting for the last; vector spin: the scaled SAD's float multiply,\n"
                "widening, subtract, absolute value and add, on registers only\n");
    std::printf("%8s %10s %10s %10s %12s %12s %12s %14s %6s %16s %8s %16s\n", "workers", "frames/s", "speed-up", "spin",
                "chain/spin", "vector spin", "chain/vector", "cpu ms/frame", "busy", "steady frames/s", "making",
                "faults/frame");
    for (size_t i = 0; i < runs.size(); i++) {
        const double up = runs[i].chain.fps / chain1.fps;
        const Result &r = runs[i].chain;
        std::printf("%8d %10.2f %9.2fx %9.2fx %11.0f%% %11.2fx %11.0f%% %14.0f %5.0f%% %16.2f %7.2fs %7.0f (%.0f steady)\n",
                    counts[i], r.fps, up, runs[i].spin, 100 * up / runs[i].spin, runs[i].vectorSpin,
                    100 * up / runs[i].vectorSpin, 1000 * r.cpu, 100 * r.busy, r.steadyFps, r.making, r.faults,
                    r.steadyFaults);
    }
    // Where the time goes: the same graph cut after Super and after Analyze.
    const auto printStages = [&](const std::vector<int> &workers) {
        std::printf("%8s %30s %30s\n", "", "Super alone", "Super+Analyze");
        std::printf("%8s %10s %10s %8s %10s %10s %8s\n", "workers", "frames/s", "cpu ms", "faults", "frames/s", "cpu ms",
                    "faults");
        for (int c : workers) {
            const Result s = RunChain(noisy, clean, c, thsad, Stage::Super);
            const Result a = RunChain(noisy, clean, c, thsad, Stage::Analyze);
            std::printf("%8d %10.2f %10.1f %8.0f %10.2f %10.1f %8.0f\n", c, s.fps, 1000 * s.cpu, s.faults, a.fps,
                        1000 * a.cpu, a.faults);
        }
    };
    if (stages) printStages(counts);
    if (chainOnly || stages) return 0;
    const std::string s8 = std::to_string(sigma * 255);
    const struct {
        std::string name, filter;
    } peers[] = {
        {"ffmpeg fftdnoiz prev=1 next=1 sigma=" + s8, "fftdnoiz=sigma=" + s8 + ":prev=1:next=1"},
        {"ffmpeg fftdnoiz prev=1 next=1 sigma=1.5x" + s8, "fftdnoiz=sigma=" + std::to_string(sigma * 382.5) + ":prev=1:next=1"},
        {"ffmpeg atadenoise s=9 thresholds 0.1/0.3", "atadenoise=s=9:0a=0.1:0b=0.3:1a=0.1:1b=0.3:2a=0.1:2b=0.3"},
        {"ffmpeg atadenoise s=9 thresholds 0.2/0.6", "atadenoise=s=9:0a=0.2:0b=0.6:1a=0.2:1b=0.6:2a=0.2:2b=0.6"},
    };
    Result fftdnoiz1{0, 0}, fftdnoizAll{0, 0};
    for (const auto &p : peers) {
        const Result one = RunFfmpeg(noisy, clean, p.filter, true), many = RunFfmpeg(noisy, clean, p.filter, false);
        row(p.name + ", 1 thread", one);
        row(p.name + ", all threads", many);
        if (&p == &peers[0]) fftdnoiz1 = one, fftdnoizAll = many;
    }
    std::printf("chain speed-up on %d workers: %.2fx (spin %.2fx, vector spin %.2fx)\n", most, chainAll.fps / chain1.fps,
                runs.back().spin, runs.back().vectorSpin);
    std::printf("chain over fftdnoiz prev=1 next=1: %.2fx on 1 worker, %.2fx on %d workers (fftdnoiz on all threads)\n",
                chain1.fps / fftdnoiz1.fps, chainAll.fps / fftdnoizAll.fps, most);
    printStages(most == 1 ? std::vector<int>{1} : std::vector<int>{1, most});
    return 0;
}
