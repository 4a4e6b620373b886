// Speed of Analyze at 1920x1080 4:2:0 float (pel 2, block sizes 8 and 16,
// other arguments at their defaults) on one worker and on all, next to
// ffmpeg's block motion estimator (mestimate, method epzs, the same block
// size) run in the same process on the same clip.  The super clip is built
// beforehand, so the figures are Analyze's own.
// Each figure is the best of three runs, ours and the peer's taken in
// turn so that a change of the machine's load hits both.  Prints a table
// with each figure's ratio to the peer of the same thread count; never
// fails a build.  --analyze-only skips the peer and the run on all
// workers (for profiling).  The hash of the vector frames of each block
// size shows that a speed change left the vectors alone.  On one thread the CPU time is printed as
// well (frames per CPU second, ffmpeg's taken from its process): on a
// loaded machine it is the steadier measure.  --levels=A,B instead sets
// Analyze on one worker with the kernels capped at level A (FH_CPU_LEVEL:
// avx2 or avx512) against level B, runs alternating in one process,
// the order swapped every pair, and prints the median of B's per-CPU-second
// figure over A's.
//
//   travex_analyze_bench [frames] [--analyze-only] [--levels=A,B [pairs]]
#include "../compensate/planar_frames.hpp"
#include "../moving_scene.hpp"
#include "../pull_frames.hpp"

#include <framehost/host.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Frames per second of wall time and of CPU time.
struct Speed {
    double wall = 0, cpu = 0;
    void Keep(const Speed &o) {
        wall = std::max(wall, o.wall);
        cpu = std::max(cpu, o.cpu);
    }
};

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Runs f, which handles `frames` frames, and measures it; CPU time is
// this process's or, with RUSAGE_CHILDREN, that of the processes it waited for.
template <typename F>
Speed Measure(int frames, int who, F &&f) {
    const double cpu0 = CpuSeconds(who);
    const auto start = std::chrono::steady_clock::now();
    if (!f()) return {};
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {frames / wall, frames / std::max(1e-9, CpuSeconds(who) - cpu0)};
}

constexpr int kWidth = 1920, kHeight = 1080;

constexpr MovingScene kScene{1200, 500, 160, -7, 4, 3.5, 1.5};

float Sample(int n, int p, int x, int y) { return SceneSample(kScene, n, p, x, y); }

fh::Clip SourceClip(const fh::Core &core, int frames) {
    const VSVideoFormat f = core.query_format(cfYUV, stFloat, 32, 1, 1);
    std::vector<fh::Frame> list;
    for (int n = 0; n < frames; n++) {
        fh::Frame fr = core.new_frame(f, kWidth, kHeight);
        for (int p = 0; p < 3; p++)
            for (int y = 0; y < fr.height(p); y++) {
                float *row = fr.write_row<float>(p, y);
                for (int x = 0; x < fr.width(p); x++) row[x] = Sample(n, p, x, y);
            }
        list.push_back(std::move(fr));
    }
    return core.clip_from_frames(list);
}

// Analyze of the stored super clip, on a fresh instance per run.
class AnalyzeRun {
public:
    AnalyzeRun(int frames, int threads) : core_(threads), threads_(threads) {
        const fh::Clip super =
            core_.clip("trvf", "Super", fh::Map().set("clip", SourceClip(core_, frames)).set("pel", 2));
        std::vector<fh::Frame> superFrames;
        for (int n = 0; n < frames; n++) superFrames.push_back(super.frame(n));
        stored_ = core_.clip_from_frames(superFrames);
    }
    Speed Run(int blksize) {
        const fh::Clip vectors = Vectors(blksize);
        return Measure(vectors.num_frames(), RUSAGE_SELF, [&] { return Pull(vectors, threads_) > 0; });
    }
    uint64_t Hash(int blksize) {
        const fh::Clip vectors = Vectors(blksize);
        uint64_t h = kHashStart;
        for (int n = 0; n < vectors.num_frames(); n++) {
            const fh::Frame f = vectors.frame(n);   // one row of bytes, a whole number of words
            h = HashFloats(h, f.row<float>(0, 0), size_t(f.width(0)) / 4);
        }
        return h;
    }

private:
    fh::Clip Vectors(int blksize) const {
        return core_.clip("trvf", "Analyze", fh::Map().set("super", stored_).set("blksize", blksize));
    }
    fh::Core core_;
    int threads_;
    fh::Clip stored_;
};

// ffmpeg reads the same pictures as 8-bit samples (its estimator's format).
class FfmpegRun {
public:
    explicit FfmpegRun(int frames) : frames_(frames) {
        FILE *f = std::fopen(in_.c_str(), "wb");
        std::vector<uint8_t> buf;
        for (int n = 0; n < frames; n++)
            for (int p = 0; p < 3; p++) {
                const int w = p ? kWidth / 2 : kWidth, h = p ? kHeight / 2 : kHeight;
                buf.resize(size_t(w) * h);
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++)
                        buf[size_t(y) * w + x] = uint8_t(std::lround(std::clamp(Sample(n, p, x, y), 0.0f, 1.0f) * 255));
                std::fwrite(buf.data(), 1, buf.size(), f);
            }
        std::fclose(f);
    }
    ~FfmpegRun() { std::remove(in_.c_str()); }
    Speed Run(int blksize, bool oneThread) const {
        const std::string threads = oneThread ? " -threads 1 -filter_threads 1" : "";
        const std::string cmd = "ffmpeg -v error -y" + threads + " -f rawvideo -pix_fmt yuv420p -s " +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -i " + in_ +
                                " -vf mestimate=method=epzs:mb_size=" + std::to_string(blksize) + threads +
                                " -f null -";
        return Measure(frames_, RUSAGE_CHILDREN, [&] { return std::system(cmd.c_str()) == 0; });
    }

private:
    int frames_;
    // Per process: benchmarks run side by side on a shared machine.
    std::string in_ = "/tmp/travex_analyze_bench_" + std::to_string(getpid()) + ".yuv";
};

// Median ratio of level b's frames per CPU second to level a's over
// `pairs` alternating pairs, per block size, with each level's hash.
void CompareLevels(AnalyzeRun &one, const std::string &a, const std::string &b, int pairs) {
    for (int blksize : {8, 16}) {
        std::vector<double> ratios;
        for (int p = 0; p < pairs; p++) {
            double cpu[2];
            for (int k = 0; k < 2; k++) {
                const int which = k ^ (p & 1);
                setenv("FH_CPU_LEVEL", (which ? b : a).c_str(), 1);
                cpu[which] = one.Run(blksize).cpu;
            }
            ratios.push_back(cpu[1] / cpu[0]);
        }
        std::sort(ratios.begin(), ratios.end());
        setenv("FH_CPU_LEVEL", a.c_str(), 1);
        const uint64_t hashA = one.Hash(blksize);
        setenv("FH_CPU_LEVEL", b.c_str(), 1);
        const uint64_t hashB = one.Hash(blksize);
        unsetenv("FH_CPU_LEVEL");
        std::printf("blksize %2d, 1 worker: %s/%s per CPU s median %.3f (%.3f-%.3f, %d pairs); "
                    "hashes %016llx %016llx\n",
                    blksize, b.c_str(), a.c_str(), ratios[ratios.size() / 2], ratios.front(), ratios.back(), pairs,
                    (unsigned long long)hashA, (unsigned long long)hashB);
    }
}

} // namespace

int main(int argc, char **argv) {
    setenv("FRAMEHOST_PLUGIN_PATH", FH_PLUGIN_DIR, 0);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 12;
    const bool analyzeOnly = argc > 2 && std::string(argv[2]) == "--analyze-only";
    if (argc > 2 && std::string(argv[2]).rfind("--levels=", 0) == 0) {
        const std::string levels = std::string(argv[2]).substr(9);
        const size_t comma = levels.find(',');
        AnalyzeRun one(frames, 1);
        CompareLevels(one, levels.substr(0, comma), comma == std::string::npos ? levels : levels.substr(comma + 1),
                      argc > 3 ? std::atoi(argv[3]) : 9);
        return 0;
    }
    const int all = int(std::thread::hardware_concurrency());
    std::printf("%d frames of %dx%d 4:2:0; Analyze on float with pel 2, ffmpeg mestimate on 8-bit\n", frames, kWidth,
                kHeight);
    std::printf("%-52s %10s %10s %12s %10s\n", "estimator", "frames/s", "ratio", "per CPU s", "ratio");
    const auto row = [](const std::string &name, const Speed &s, const Speed &peer, bool cpu) {
        std::printf("%-52s %10.2f %10.2f", name.c_str(), s.wall, peer.wall > 0 ? s.wall / peer.wall : 0.0);
        if (cpu) std::printf(" %12.2f %10.2f", s.cpu, peer.cpu > 0 ? s.cpu / peer.cpu : 0.0);
        std::printf("\n");
    };
    const FfmpegRun ffmpeg(analyzeOnly ? 0 : frames);
    AnalyzeRun one(frames, 1);
    for (int blksize : {8, 16}) {
        const std::string b = " blksize " + std::to_string(blksize);
        Speed peer1, ours1;
        for (int run = 0; run < 3; run++) {
            if (!analyzeOnly) peer1.Keep(ffmpeg.Run(blksize, true));
            ours1.Keep(one.Run(blksize));
        }
        row("ffmpeg mestimate epzs" + b + ", 1 thread", peer1, peer1, true);
        row("trvf Analyze" + b + ", 1 worker (vs 1 thread)", ours1, peer1, true);
        std::printf("vector hash%s: %016llx\n", b.c_str(), (unsigned long long)one.Hash(blksize));
        if (analyzeOnly) continue;
        AnalyzeRun many(frames, all);
        Speed peerAll, oursAll;
        for (int run = 0; run < 3; run++) {
            peerAll.Keep(ffmpeg.Run(blksize, false));
            oursAll.Keep(many.Run(blksize));
        }
        row("ffmpeg mestimate epzs" + b + ", all threads", peerAll, peer1, false);
        row("trvf Analyze" + b + ", " + std::to_string(all) + " workers (vs all threads)", oursAll, peerAll, false);
    }
    return 0;
}
