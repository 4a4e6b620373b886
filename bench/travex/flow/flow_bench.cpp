// Speed of Flow (both modes) and FlowBlur at 1920x1080 4:2:0 float, pel 2
// (and pel 1, where no Finest clip is needed), on one worker and on all,
// next to Compensate on the same super clip and the same vectors in the
// same run, with the page faults per frame and the hash of each output.
// The super clip and the vectors are rendered once beforehand, so
// each rate is that of its filter alone (Flow's includes the Finest clip it
// samples).  Then, on real footage (Debian's opencv-doc), how close Flow and
// Compensate bring the previous frame to the current one.  Prints tables;
// never fails a build.
//
//   travex_flow_bench [frames] [workers]
#include "../compensate/planar_frames.hpp"

#include <array>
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

// One filter's figures: frames per second, page faults per frame of a pass
// where nothing is cached (SteadyFaults) and the hash of its frames.
struct Measured {
    double fps = 0, faults = 0;
    uint64_t hash = 0;
};

template <typename Make>
Measured Measure(const fh::Core &core, const PlanarLayout &l, int threads, Make &&make) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<fh::Frame> frames = PullAll(make(), threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {double(frames.size()) / seconds, SteadyFaults(core, threads, make), HashOf(PlanesOf(l, frames))};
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

// The filters of one row of the table, in its order.
constexpr const char *kFilters[] = {"Compensate", "Flow fetch", "Flow shift", "FlowBlur", "Finest"};
constexpr int kFilterCount = 5;

std::array<Measured, kFilterCount> Speeds(int threads, int frames, int pel) {
    fh::Core core(threads);
    const Rendered r = Render(core, ClipOf(core, kHd, MakePlanes(kHd, frames, Sample)), pel, threads);
    const auto on = [&](const char *name, fh::Map args) {
        return [&core, &r, name, args] { return On(core, r, name, args); };
    };
    std::array<Measured, kFilterCount> m{};
    m[0] = Measure(core, kHd, threads, on("Compensate", fh::Map().set("vectors", r.mvfw)));
    m[1] = Measure(core, kHd, threads, on("Flow", fh::Map().set("vectors", r.mvfw)));
    m[2] = Measure(core, kHd, threads, on("Flow", fh::Map().set("vectors", r.mvfw).set("mode", 1)));
    m[3] = Measure(core, kHd, threads, on("FlowBlur", fh::Map().set("mvbw", r.mvbw).set("mvfw", r.mvfw)));
    // Finest frames are the padded pel-times picture: only their rate and faults are shown.
    if (pel > 1) {
        const auto finest = [&] { return core.clip("trvf", "Finest", fh::Map().set("super", r.super)); };
        const auto start = std::chrono::steady_clock::now();
        const size_t count = PullAll(finest(), threads).size();
        m[4].fps = double(count) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m[4].faults = SteadyFaults(core, threads, finest);
    }
    return m;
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
    const int all = argc > 2 ? std::max(1, std::atoi(argv[2])) : int(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("%d frames of 1920x1080 4:2:0 float, 8x8 blocks; each filter alone: frames/s, page faults per\n"
                "frame of a second pass with nothing cached, each frame dropped once made (the host's new frames\n"
                "included), and the hash of the output frames\n",
                frames);
    std::printf("%-4s %-8s %-11s %11s %13s  %-16s\n", "pel", "workers", "filter", "frames/s", "faults/frame",
                "output hash");
    for (int pel : {2, 1})
        for (int threads : {1, all}) {
            const std::array<Measured, kFilterCount> m = Speeds(threads, frames, pel);
            for (int k = 0; k < kFilterCount; k++) {
                if (m[size_t(k)].fps == 0) continue;
                std::printf("%-4d %-8d %-11s %11.2f %13.0f  ", pel, threads, kFilters[k], m[size_t(k)].fps,
                            m[size_t(k)].faults);
                if (m[size_t(k)].hash) std::printf("%016llx", (unsigned long long)m[size_t(k)].hash);
                std::printf("\n");
            }
            std::printf("%-4d %-8d Flow fetch takes %.2fx as long as Compensate\n", pel, threads,
                        m[0].fps / m[1].fps);
        }
    std::printf("At pel 2 Flow samples the Finest clip, whose rendering its rate includes; at pel 1 it samples\n"
                "the super clip itself.\n\n");

    std::printf("Real footage, pel 2, 8x8 blocks: each frame from the previous one moved along the forward\n"
                "vectors, PSNR against the frame itself (frames 1 .. N - 1, all planes).\n");
    Quality("vtest.avi", {768, 576}, 40, all);
    Quality("tree.avi", {320, 240}, 40, all);
    Quality("Megamind.avi", {720, 528}, 40, all);
    return 0;
}
