// Degrain alone at 1280x720 4:2:0 float (radius 2, overlap 4, block 8) on
// one worker: the super and vector frames are made first and served from
// memory, so the rounds time Degrain's own work, its reading of the
// reference frames included.  Next to it, in the same run, ffmpeg's tmix
// averaging the same five frames on one thread.  Prints the median and
// best milliseconds per frame and the hash of the output; never fails a
// build.
//
//   travex_degrain_bench [frames] [rounds]
#include "../moving_scene.hpp"
#include "planar_frames.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr PlanarLayout kLayout{1280, 720};
constexpr MovingScene kScene{900, 300, 120, -6, 3, 3, 1.5};

Planes NoisyScene(int frames) {
    std::mt19937 rng(1);
    std::normal_distribution<float> gauss(0, 0.03f);
    return MakePlanes(kLayout, frames, [&](int n, int p, int x, int y) {
        return SceneSample(kScene, n, p, x, y) + gauss(rng);
    });
}

struct Timing {
    double median, best;  // milliseconds per frame
};

Timing Summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front()};
}

} // namespace

int main(int argc, char **argv) {
    setenv("FRAMEHOST_PLUGIN_PATH", FH_PLUGIN_DIR, 0);
    const int frames = argc > 1 ? std::max(5, std::atoi(argv[1])) : 24;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const Planes noisy = NoisyScene(frames);

    fh::Core core(int(std::thread::hardware_concurrency()));
    const fh::Clip src = ClipOf(core, kLayout, noisy);
    const fh::Clip super = core.clip("trvf", "Super", fh::Map().set("clip", src).set("pel", 2));
    const fh::Clip mv = core.clip("trvf", "Analyze", fh::Map().set("super", super).set("radius", 2).set("overlap", 4));
    const int workers = int(std::thread::hardware_concurrency());
    const fh::Clip superFrames = core.clip_from_frames(PullAll(super, workers));
    const fh::Clip vectorFrames = core.clip_from_frames(PullAll(mv, workers));

    // One worker, and no cache between rounds: every round makes every frame.
    fh::api()->setThreadCount(1, core.get());
    fh::api()->setMaxCacheSize(1, core.get());
    std::vector<double> ms;
    uint64_t hash = 0;
    for (int r = 0; r < rounds; r++) {
        const fh::Clip degrain =
            core.clip("trvf", "Degrain", fh::Map().set("clip", src).set("super", superFrames)
                                             .set("mvmulti", vectorFrames).set("thsad", std::vector<double>{1200})
                                             .set("thscd1", 4800.0));
        uint64_t h = kHashStart;
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < frames; n++) {
            const fh::Frame f = degrain.frame(n);
            if (r == 0)
                for (int p = 0; p < 3; p++)
                    for (int y = 0; y < f.height(p); y++) h = HashFloats(h, f.row<float>(p, y), size_t(f.width(p)));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r == 0) hash = h;
        ms.push_back(1000 * seconds / frames);
    }
    const Timing t = Summary(ms);

    std::vector<double> peer;
    for (int r = 0; r < rounds; r++) {
        double seconds = 0;
        if (RunFfmpegFilter(kLayout, noisy, "tmix=frames=5", " -threads 1 -filter_threads 1", 16, seconds).empty())
            break;
        peer.push_back(1000 * seconds / frames);
    }

    std::printf("%d frames of %dx%d 4:2:0 float, %d rounds on one worker\n", frames, kLayout.width, kLayout.height,
                rounds);
    std::printf("%-52s %10s %10s\n", "", "median ms", "best ms");
    std::printf("%-52s %10.2f %10.2f\n", "trvf Degrain radius 2, overlap 4, per frame", t.median, t.best);
    if (!peer.empty()) {
        const Timing p = Summary(peer);
        std::printf("%-52s %10.2f %10.2f\n", "ffmpeg tmix frames=5, 16-bit, 1 thread, whole command", p.median,
                    p.best);
        std::printf("Degrain over tmix: %.2fx the time (medians)\n", t.median / p.median);
    }
    std::printf("output hash %016llx\n", (unsigned long long)hash);
    return 0;
}
