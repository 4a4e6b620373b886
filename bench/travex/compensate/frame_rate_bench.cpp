// Frame-rate doubling at 1920x1080 4:2:0 float: BlockFPS and FlowFPS
// (after Super and two Analyze calls, and alone on vectors made before, on
// every worker and on one) next to ffmpeg's minterpolate (mi_mode=mci,
// mc_mode=obmc), all in the same run on the same clip.  Frames per second count output frames; PSNR compares
// the in-between frames with the true half-way pictures.  Prints a table;
// never fails a build.
//
//   travex_frame_rate_bench [source frames] [workers] [FUNCTION]
//
// With FUNCTION (BlockFPS or FlowFPS) only that filter alone on the
// 1920x1080 clip, on the workers and on one: a short run to profile.
#include "../moving_scene.hpp"
#include "planar_frames.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr MovingScene kScene{1300, 450, 160, -8, 4, 3, 1.5};

float Picture(double time, int p, int x, int y) { return SceneSample(kScene, time, p, x, y); }

struct Result {
    double fps = 0;
    double psnr = 0;
    double faults = -1;  // minor page faults per output frame, where measured
    uint64_t hash = 0;   // of the output pictures
};

// The odd output frames of a doubled clip: the in-between pictures.
Planes InBetween(const Planes &doubled) {
    Planes odd;
    for (size_t n = 1; n < doubled.size(); n += 2) odd.push_back(doubled[n]);
    return odd;
}

// A clip and the block size its vectors are searched with.
struct Setup {
    PlanarLayout layout;
    int blockSize, overlap;
};

fh::Clip Vectors(const fh::Core &core, const Setup &setup, const fh::Clip &super, bool backward) {
    return core.clip("trvf", "Analyze", fh::Map().set("super", super).set("isb", int(backward))
                                            .set("blksize", setup.blockSize).set("overlap", setup.overlap));
}

// Super, Analyze both ways and the frame-rate filter, timed together, or
// (filterOnly) the filter alone on super and vector frames made before.
Result RunToolkit(const Setup &setup, const char *function, const fh::Map &extra, const Planes &source,
                  const Planes &truth, int threads, bool filterOnly) {
    fh::Core core(threads);
    fh::Clip src = ClipOf(core, setup.layout, source);
    const auto built = [&] {
        fh::Clip super = core.clip("trvf", "Super", fh::Map().set("clip", src).set("pel", 2));
        return std::array<fh::Clip, 3>{super, Vectors(core, setup, super, true), Vectors(core, setup, super, false)};
    };
    std::array<fh::Clip, 3> inputs;
    if (filterOnly) {
        const std::array<fh::Clip, 3> live = built();
        for (int k = 0; k < 3; k++) inputs[size_t(k)] = core.clip_from_frames(PullAll(live[size_t(k)], threads));
    }
    const long faultsBefore = MinorFaults();
    const auto start = std::chrono::steady_clock::now();
    if (!filterOnly) inputs = built();
    fh::Map args(extra);
    args.set("clip", src).set("super", inputs[0]).set("mvbw", inputs[1]).set("mvfw", inputs[2]).set("num", 0);
    const fh::Clip out = core.clip("trvf", function, args);
    const std::vector<fh::Frame> frames = PullAll(out, threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double faults = double(MinorFaults() - faultsBefore) / double(frames.size());
    const Planes pictures = PlanesOf(setup.layout, frames);
    return {double(frames.size()) / seconds, Psnr(InBetween(pictures), truth),
            filterOnly ? SteadyFaults(core, threads, [&] { return core.clip("trvf", function, args); }) : faults,
            HashOf(pictures)};
}

Result RunMinterpolate(const PlanarLayout &layout, const Planes &source, const Planes &truth) {
    double seconds = 0;
    const Planes out =
        RunFfmpegFilter(layout, source, "minterpolate=fps=50:mi_mode=mci:mc_mode=obmc", "", 8, seconds);
    // minterpolate stops a few frames short of the end; the PSNR covers the
    // in-between frames it gave.
    if (out.size() < 2) return {};
    return {double(out.size()) / seconds, Psnr(InBetween(out), truth)};
}

Planes CrossFade(const Planes &source) {
    Planes fade;
    for (size_t n = 0; n + 1 < source.size(); n++) {
        std::vector<float> v(source[n].size());
        for (size_t i = 0; i < v.size(); i++) v[i] = (source[n][i] + source[n + 1][i]) / 2;
        fade.push_back(std::move(v));
    }
    return fade;
}

void Row(const std::string &name, Result r) {
    if (r.fps == 0) std::printf("%-64s %10s\n", name.c_str(), "failed");
    else if (r.faults < 0) std::printf("%-64s %10.2f %10.2f\n", name.c_str(), r.fps, r.psnr);
    else std::printf("%-64s %10.2f %10.2f %12.0f  %016llx\n", name.c_str(), r.fps, r.psnr, r.faults,
                     (unsigned long long)r.hash);
}

// The interpolators on one clip; with `speed` also BlockFPS alone.
void Compare(const Setup &setup, const Planes &source, const Planes &truth, int workers, bool speed) {
    std::printf("%-64s %10s %10.2f\n", "plain cross-fade", "", Psnr(CrossFade(source), truth));
    const std::string all = std::to_string(workers) + " workers";
    for (int mode : {0, 3, 6})
        Row("trvf BlockFPS mode " + std::to_string(mode) + " (with Super, Analyze), " + all,
            RunToolkit(setup, "BlockFPS", fh::Map().set("mode", mode), source, truth, workers, false));
    Result alone;
    if (speed) {
        alone = RunToolkit(setup, "BlockFPS", fh::Map(), source, truth, workers, true);
        Row("trvf BlockFPS mode 3 alone, " + all, alone);
        Row("trvf BlockFPS mode 3 alone, 1 worker", RunToolkit(setup, "BlockFPS", fh::Map(), source, truth, 1, true));
    }
    Row("trvf FlowFPS mask 2 (with Super, Analyze), " + all,
        RunToolkit(setup, "FlowFPS", fh::Map(), source, truth, workers, false));
    Result flowAlone, flowOne;
    if (speed) {
        flowAlone = RunToolkit(setup, "FlowFPS", fh::Map(), source, truth, workers, true);
        Row("trvf FlowFPS mask 2 alone, " + all, flowAlone);
        flowOne = RunToolkit(setup, "FlowFPS", fh::Map(), source, truth, 1, true);
        Row("trvf FlowFPS mask 2 alone, 1 worker", flowOne);
    }
    const Result mi = RunMinterpolate(setup.layout, source, truth);
    Row("ffmpeg minterpolate mi_mode=mci mc_mode=obmc (8-bit)", mi);
    if (speed && mi.fps > 0) {
        std::printf("BlockFPS alone / minterpolate: %.1fx the frames per second\n", alone.fps / mi.fps);
        std::printf("FlowFPS alone / minterpolate: %.1fx (%d workers), %.1fx (1 worker) the frames per second\n",
                    flowAlone.fps / mi.fps, workers, flowOne.fps / mi.fps);
    }
}

} // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("FRAMEHOST_PLUGIN_PATH", FH_PLUGIN_DIR, 0);
    const int frames = argc > 1 ? std::max(2, std::atoi(argv[1])) : 8;
    const int workers = argc > 2 ? std::atoi(argv[2]) : int(std::thread::hardware_concurrency());
    const Setup hd{{1920, 1080}, 16, 8};
    const Planes source = MakePlanes(hd.layout, frames, [](int n, int p, int x, int y) { return Picture(n, p, x, y); });
    const Planes truth =
        MakePlanes(hd.layout, frames - 1, [](int n, int p, int x, int y) { return Picture(n + 0.5, p, x, y); });
    std::printf("%d source frames of 1920x1080 4:2:0 float doubled to %d; vectors: pel 2, 16x16 blocks, overlap 8.\n"
                "Frames per second count output frames; PSNR: the in-between frames against the true half-way\n"
                "pictures; page faults per output frame: of the whole run, the output frames held included, or, for a\n"
                "filter alone, of a second pass over its frames, each dropped once made, nothing cached.\n", frames, 2 * frames - 1);
    std::printf("%-64s %10s %10s %12s  %s\n", "interpolator", "frames/s", "PSNR dB", "faults/frame", "output hash");
    if (argc > 3) {
        for (int threads : {workers, 1})
            Row(std::string("trvf ") + argv[3] + " alone, " + std::to_string(threads) + " workers",
                RunToolkit(hd, argv[3], fh::Map(), source, truth, threads, true));
        return 0;
    }
    Compare(hd, source, truth, workers, true);

    // Real footage (Debian's opencv-doc; apt-get install opencv-doc): every
    // other frame doubled again, against the frames left out.
    // Megamind opens on two black frames and a cut, which would rate scene
    // change handling (a cross-fade, or a repeat) instead of interpolation.
    const struct {
        const char *file;
        Setup setup;
        int skip;
    } clips[] = {
        {"vtest.avi", {{768, 576}, 16, 8}, 0},
        {"tree.avi", {{320, 240}, 8, 4}, 0},
        {"Megamind.avi", {{720, 528}, 16, 8}, 2},
    };
    for (const auto &c : clips) {
        const std::string path = std::string("/usr/share/doc/opencv-doc/examples/data/") + c.file;
        Planes decoded = DecodeWithFfmpeg(path, c.setup.layout, c.skip + 2 * frames - 1);
        decoded.erase(decoded.begin(), decoded.begin() + std::min<ptrdiff_t>(c.skip, ptrdiff_t(decoded.size())));
        if (decoded.size() < 3) {
            std::printf("\n%s: not found (apt-get install opencv-doc)\n", path.c_str());
            continue;
        }
        Planes even, odd;
        for (size_t n = 0; n < decoded.size(); n++) (n % 2 ? odd : even).push_back(decoded[n]);
        std::printf("\n%s, %dx%d: frames %d, %d, %d, ... doubled, against the frames between (%zu)\n", c.file,
                    c.setup.layout.width, c.setup.layout.height, c.skip, c.skip + 2, c.skip + 4, odd.size());
        std::printf("%-64s %10s %10s %12s  %s\n", "interpolator", "frames/s", "PSNR dB", "faults/frame",
                    "output hash");
        Compare(c.setup, even, odd, workers, false);
    }
    return 0;
}
