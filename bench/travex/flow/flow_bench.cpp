// Speed of Flow (both modes) and FlowBlur at 1920x1080 4:2:0 float, pel 2
// (and pel 1, where no Finest clip is needed), on one worker and on all,
// next to Compensate on the same super clip and the same vectors in the
// same run.  The super clip and the vectors are rendered once beforehand, so
// each rate is that of its filter alone (Flow's includes the Finest clip it
// samples).  Then, on real footage (Debian's opencv-doc), how close Flow and
// Compensate bring the previous frame to the current one.  Prints tables;
// never fails a build.
//
//   travex_flow_bench [frames]
#include "../compensate/planar_frames.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

const PlanarLayout kHd{1920, 1080};

// A textured picture panning by a sub-pixel amount each frame.
float Sample(int n, int p, int x, int y) {
    const int s = p == 0 ? 1 : 2;
    const double u = x * s - 2.5 * n, v = y * s - 1.25 * n;
    return float(0.5 + 0.15 * std::sin(0.05 * u + 0.03 * v) + 0.1 * std::sin(0.23 * u) * std::cos(0.19 * v) +
                 0.05 * p);
}

double FramesPerSecond(const fh::Clip &clip, int threads) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<fh::Frame> frames = PullAll(clip, threads);
    return double(frames.size()) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The super clip and vectors of a source, rendered once and then served
// from memory.
struct Rendered {
    fh::Clip src, super, mvbw, mvfw;
};

Rendered Render(const fh::Core &core, const fh::Clip &src, int pel, int threads, int blockSize = 8) {
    Rendered r{src, {}, {}, {}};
    r.super = core.clip_from_frames(
        PullAll(core.clip("trvf", "Super", fh::Map().set("clip", src).set("pel", pel)), threads));
    const auto vectors = [&](bool backward) {
        return core.clip_from_frames(PullAll(core.clip("trvf", "Analyze", fh::Map()
                                                                             .set("super", r.super)
                                                                             .set("isb", int(backward))
                                                                             .set("blksize", blockSize)),
                                             threads));
    };
    r.mvbw = vectors(true);
    r.mvfw = vectors(false);
    return r;
}

fh::Clip On(const fh::Core &core, const Rendered &r, const char *name, fh::Map args) {
    return core.clip("trvf", name, args.set("clip", r.src).set("super", r.super));
}

struct Rates {
    double compensate, flowFetch, flowShift, flowBlur, finest;
};

Rates Speeds(int threads, int frames, int pel) {
    fh::Core core(threads);
    const Rendered r = Render(core, ClipOf(core, kHd, MakePlanes(kHd, frames, Sample)), pel, threads);
    Rates rates{};
    rates.compensate = FramesPerSecond(On(core, r, "Compensate", fh::Map().set("vectors", r.mvfw)), threads);
    rates.flowFetch = FramesPerSecond(On(core, r, "Flow", fh::Map().set("vectors", r.mvfw)), threads);
    rates.flowShift = FramesPerSecond(On(core, r, "Flow", fh::Map().set("vectors", r.mvfw).set("mode", 1)), threads);
    rates.flowBlur =
        FramesPerSecond(On(core, r, "FlowBlur", fh::Map().set("mvbw", r.mvbw).set("mvfw", r.mvfw)), threads);
    if (pel > 1) rates.finest = FramesPerSecond(core.clip("trvf", "Finest", fh::Map().set("super", r.super)), threads);
    return rates;
}

// PSNR of frames 1 .. N - 1 of `warped` against the source frames.
double PsnrAgainstSource(const PlanarLayout &l, const fh::Clip &warped, const Planes &source, int threads) {
    Planes out = PlanesOf(l, PullAll(warped, threads));
    out.erase(out.begin());
    return Psnr(out, Planes(source.begin() + 1, source.end()));
}

void Quality(const char *file, const PlanarLayout &l, int frames, int threads) {
    const std::string path = std::string("/usr/share/doc/opencv-doc/examples/data/") + file;
    const Planes source = DecodeWithFfmpeg(path, l, frames);
    if (source.size() < 3) {
        std::printf("%s: not found (apt-get install opencv-doc)\n", path.c_str());
        return;
    }
    fh::Core core(threads);
    const Rendered r = Render(core, ClipOf(core, l, source), 2, threads);
    const double unmoved = Psnr(Planes(source.begin(), source.end() - 1), Planes(source.begin() + 1, source.end()));
    std::printf("%-12s %4zu frames %4dx%-4d  previous frame %6.2f dB  Compensate %6.2f dB  Flow fetch %6.2f dB  "
                "Flow shift %6.2f dB\n",
                file, source.size(), l.width, l.height, unmoved,
                PsnrAgainstSource(l, On(core, r, "Compensate", fh::Map().set("vectors", r.mvfw)), source, threads),
                PsnrAgainstSource(l, On(core, r, "Flow", fh::Map().set("vectors", r.mvfw)), source, threads),
                PsnrAgainstSource(l, On(core, r, "Flow", fh::Map().set("vectors", r.mvfw).set("mode", 1)), source,
                                  threads));
}

} // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("FRAMEHOST_PLUGIN_PATH", FH_PLUGIN_DIR, 0);
    const int frames = argc > 1 ? std::max(2, std::atoi(argv[1])) : 12;
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("%d frames of 1920x1080 4:2:0 float, 8x8 blocks; frames/s of each filter alone\n", frames);
    std::printf("%-4s %-8s %11s %11s %11s %11s %11s %11s\n", "pel", "workers", "Compensate", "Flow fetch",
                "Flow shift", "FlowBlur", "Finest", "fetch/Comp");
    for (int pel : {2, 1})
        for (int threads : {1, all}) {
            const Rates r = Speeds(threads, frames, pel);
            std::printf("%-4d %-8d %11.2f %11.2f %11.2f %11.2f %11.2f %10.2fx\n", pel, threads, r.compensate,
                        r.flowFetch, r.flowShift, r.flowBlur, r.finest, r.compensate / r.flowFetch);
        }
    std::printf("fetch/Comp: how many times longer Flow (mode 0) takes than Compensate on the same vectors.\n"
                "At pel 2 Flow samples the Finest clip, whose rendering its rate includes; at pel 1 it samples\n"
                "the super clip itself.\n\n");

    std::printf("Real footage, pel 2, 8x8 blocks: each frame from the previous one moved along the forward\n"
                "vectors, PSNR against the frame itself (frames 1 .. N - 1, all planes).\n");
    Quality("vtest.avi", {768, 576}, 40, all);
    Quality("tree.avi", {320, 240}, 40, all);
    Quality("Megamind.avi", {720, 528}, 40, all);
    return 0;
}
