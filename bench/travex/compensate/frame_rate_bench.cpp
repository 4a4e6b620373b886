// Frame-rate doubling at 1920x1080 4:2:0 float: BlockFPS (after Super and
// two Analyze calls) next to ffmpeg's minterpolate (mi_mode=mci,
// mc_mode=obmc) and, where this build has it, FlowFPS, all in the same run
// on the same clip.  Frames per second count output frames; PSNR compares
// the in-between frames with the true half-way pictures.  Prints a table;
// never fails a build.
//
//   travex_frame_rate_bench [source frames] [workers]
#include "../moving_scene.hpp"
#include "planar_frames.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr PlanarLayout kLayout{1920, 1080};

constexpr MovingScene kScene{1300, 450, 160, -8, 4, 3, 1.5};

float Picture(double time, int p, int x, int y) { return SceneSample(kScene, time, p, x, y); }

struct Result {
    double fps = 0;
    double psnr = 0;
};

// The odd output frames of a doubled clip: the in-between pictures.
Planes InBetween(const Planes &doubled) {
    Planes odd;
    for (size_t n = 1; n < doubled.size(); n += 2) odd.push_back(doubled[n]);
    return odd;
}

fh::Clip Vectors(const fh::Core &core, const fh::Clip &super, bool backward) {
    return core.clip("trvf", "Analyze",
                     fh::Map().set("super", super).set("isb", int(backward)).set("blksize", 16).set("overlap", 8));
}

// Super, Analyze both ways and the frame-rate filter, timed together, or
// (filterOnly) the filter alone on super and vector frames made before.
Result RunToolkit(const char *function, const fh::Map &extra, const Planes &source, const Planes &truth,
                  int threads, bool filterOnly) {
    fh::Core core(threads);
    fh::Clip src = ClipOf(core, kLayout, source);
    const auto built = [&] {
        fh::Clip super = core.clip("trvf", "Super", fh::Map().set("clip", src).set("pel", 2));
        return std::array<fh::Clip, 3>{super, Vectors(core, super, true), Vectors(core, super, false)};
    };
    std::array<fh::Clip, 3> inputs;
    if (filterOnly) {
        const std::array<fh::Clip, 3> live = built();
        for (int k = 0; k < 3; k++) inputs[size_t(k)] = core.clip_from_frames(PullAll(live[size_t(k)], threads));
    }
    const auto start = std::chrono::steady_clock::now();
    if (!filterOnly) inputs = built();
    fh::Map args(extra);
    args.set("clip", src).set("super", inputs[0]).set("mvbw", inputs[1]).set("mvfw", inputs[2]).set("num", 0);
    const fh::Clip out = core.clip("trvf", function, args);
    const std::vector<fh::Frame> frames = PullAll(out, threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {double(frames.size()) / seconds, Psnr(InBetween(PlanesOf(kLayout, frames)), truth)};
}

Result RunMinterpolate(const Planes &source, const Planes &truth, bool oneThread) {
    double seconds = 0;
    const Planes out = RunFfmpegFilter(kLayout, source, "minterpolate=fps=50:mi_mode=mci:mc_mode=obmc",
                                       oneThread ? " -threads 1 -filter_threads 1" : "", 8, seconds);
    // minterpolate stops a few frames short of the end; the PSNR covers the
    // in-between frames it gave.
    if (out.size() < 2) return {};
    return {double(out.size()) / seconds, Psnr(InBetween(out), truth)};
}

} // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("FRAMEHOST_PLUGIN_PATH", FH_PLUGIN_DIR, 0);
    const int frames = argc > 1 ? std::max(2, std::atoi(argv[1])) : 8;
    const int all = argc > 2 ? std::atoi(argv[2]) : int(std::thread::hardware_concurrency());
    const Planes source = MakePlanes(kLayout, frames, [](int n, int p, int x, int y) { return Picture(n, p, x, y); });
    const Planes truth =
        MakePlanes(kLayout, frames - 1, [](int n, int p, int x, int y) { return Picture(n + 0.5, p, x, y); });
    Planes fade;
    for (int n = 0; n + 1 < frames; n++) {
        std::vector<float> v(kLayout.frameSize());
        for (size_t i = 0; i < v.size(); i++) v[i] = (source[size_t(n)][i] + source[size_t(n) + 1][i]) / 2;
        fade.push_back(std::move(v));
    }
    std::printf("%d source frames of %dx%d 4:2:0 float doubled to %d; vectors: pel 2, 16x16 blocks, overlap 8\n",
                frames, kLayout.width, kLayout.height, 2 * frames - 1);
    std::printf("PSNR of the in-between frames against the true half-way pictures; plain cross-fade %.2f dB\n",
                Psnr(fade, truth));
    std::printf("%-64s %10s %10s\n", "interpolator", "frames/s", "PSNR dB");
    const auto row = [](const std::string &name, Result r) {
        if (r.fps == 0) std::printf("%-64s %10s\n", name.c_str(), "failed");
        else std::printf("%-64s %10.2f %10.2f\n", name.c_str(), r.fps, r.psnr);
    };
    const std::string workers = std::to_string(all) + " workers";
    for (int mode : {0, 3, 6})
        row("trvf BlockFPS mode " + std::to_string(mode) + " (with Super, Analyze), " + workers,
            RunToolkit("BlockFPS", fh::Map().set("mode", mode), source, truth, all, false));
    const Result alone = RunToolkit("BlockFPS", fh::Map(), source, truth, all, true);
    row("trvf BlockFPS mode 3 alone, " + workers, alone);
    const Result alone1 = RunToolkit("BlockFPS", fh::Map(), source, truth, 1, true);
    row("trvf BlockFPS mode 3 alone, 1 worker", alone1);
    // FlowFPS joins the table once this build has it.
    try {
        row("trvf FlowFPS mask 2 (with Super, Analyze), " + workers,
            RunToolkit("FlowFPS", fh::Map(), source, truth, all, false));
        row("trvf FlowFPS mask 2 alone, " + workers, RunToolkit("FlowFPS", fh::Map(), source, truth, all, true));
    } catch (const fh::Error &e) {
        std::printf("%-64s %s\n", "trvf FlowFPS", e.what());
    }
    const Result mi = RunMinterpolate(source, truth, false);
    row("ffmpeg minterpolate mi_mode=mci mc_mode=obmc (8-bit), all threads", mi);
    if (mi.fps > 0) std::printf("BlockFPS alone / minterpolate: %.1fx the frames per second\n", alone.fps / mi.fps);
    return 0;
}
