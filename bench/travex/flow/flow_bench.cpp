// Speed of Flow (both modes) and FlowBlur at 1920x1080 4:2:0 float, pel 2
// (and pel 1, where no Finest clip is needed), on one worker and on all, next to Compensate on the same super clip and
// the same vectors in the same run, and OpenCV's remap (bilinear, float
// maps) of the same frames as an outside peer.  The super clip and the
// vectors are rendered once beforehand, so each row times its filter alone
// (Flow's includes the Finest clip it samples).  Prints a table; never
// fails a build.
//
//   travex_flow_bench [frames]
#include <framehost/host.hpp>

#ifdef TRAVEX_BENCH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A textured picture panning by a sub-pixel amount each frame.
float Sample(int n, int p, int x, int y) {
    const int s = p == 0 ? 1 : 2;
    const double u = x * s - 2.5 * n, v = y * s - 1.25 * n;
    return float(0.5 + 0.15 * std::sin(0.05 * u + 0.03 * v) + 0.1 * std::sin(0.23 * u) * std::cos(0.19 * v) +
                 0.05 * p);
}

fh::Clip Source(const fh::Core &core, int frames) {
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

// Every frame of `clip`, pulled by `threads` threads.
std::vector<fh::Frame> PullAll(const fh::Clip &clip, int threads) {
    std::vector<fh::Frame> frames(size_t(clip.num_frames()));
    std::atomic<int> next{0};
    std::vector<std::thread> pullers;
    for (int t = 0; t < std::max(1, threads); t++)
        pullers.emplace_back([&] {
            for (int n; (n = next++) < int(frames.size());) frames[size_t(n)] = clip.frame(n);
        });
    for (auto &t : pullers) t.join();
    return frames;
}

double FramesPerSecond(const fh::Clip &clip, int threads) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<fh::Frame> frames = PullAll(clip, threads);
    return double(frames.size()) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Rates {
    double compensate, flowFetch, flowShift, flowBlur, finest;
};

Rates Run(int threads, int frames, int pel) {
    fh::Core core(threads);
    const fh::Clip src = Source(core, frames);
    // Rendered once, then served from memory to every filter below.
    const fh::Clip super =
        core.clip_from_frames(PullAll(core.clip("trvf", "Super", fh::Map().set("clip", src).set("pel", pel)), threads));
    const auto vectors = [&](bool backward) {
        return core.clip_from_frames(
            PullAll(core.clip("trvf", "Analyze", fh::Map().set("super", super).set("isb", int(backward))), threads));
    };
    const fh::Clip mvbw = vectors(true), mvfw = vectors(false);
    const auto on = [&](const char *name, fh::Map args) {
        return FramesPerSecond(core.clip("trvf", name, args.set("clip", src).set("super", super)), threads);
    };
    Rates r{};
    r.compensate = on("Compensate", fh::Map().set("vectors", mvfw));
    r.flowFetch = on("Flow", fh::Map().set("vectors", mvfw));
    r.flowShift = on("Flow", fh::Map().set("vectors", mvfw).set("mode", 1));
    r.flowBlur = on("FlowBlur", fh::Map().set("mvbw", mvbw).set("mvfw", mvfw));
    r.finest = pel == 1 ? 0 : FramesPerSecond(core.clip("trvf", "Finest", fh::Map().set("super", super)), threads);
    return r;
}

#ifdef TRAVEX_BENCH_HAVE_OPENCV
// cv::remap of the three planes along a smooth float field, the same kind of
// per-pixel warp Flow's fetch mode does.
double OpenCvRemap(int threads, int frames) {
    cv::setNumThreads(threads);
    cv::Mat luma(kHeight, kWidth, CV_32F), chroma(kHeight / 2, kWidth / 2, CV_32F);
    cv::randu(luma, 0, 1);
    cv::randu(chroma, 0, 1);
    const auto maps = [](int w, int h, cv::Mat &mx, cv::Mat &my) {
        mx.create(h, w, CV_32F);
        my.create(h, w, CV_32F);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                mx.at<float>(y, x) = float(x + 2.5 + std::sin(y * 0.01));
                my.at<float>(y, x) = float(y + 1.25 + std::cos(x * 0.01));
            }
    };
    cv::Mat lx, ly, cx, cy, out;
    maps(kWidth, kHeight, lx, ly);
    maps(kWidth / 2, kHeight / 2, cx, cy);
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < frames; n++) {
        cv::remap(luma, out, lx, ly, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        for (int p = 0; p < 2; p++) cv::remap(chroma, out, cx, cy, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }
    return frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
#endif

} // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::max(2, std::atoi(argv[1])) : 12;
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("%d frames of %dx%d 4:2:0 float, 8x8 blocks; frames/s of each filter alone\n", frames, kWidth, kHeight);
    std::printf("%-4s %-8s %11s %11s %11s %11s %11s %11s %9s\n", "pel", "workers", "Compensate", "Flow fetch",
                "Flow shift", "FlowBlur", "Finest", "fetch/Comp", "remap");
    for (int pel : {2, 1})
        for (int threads : {1, all}) {
            const Rates r = Run(threads, frames, pel);
            double remap = 0;
#ifdef TRAVEX_BENCH_HAVE_OPENCV
            remap = OpenCvRemap(threads, frames);
#endif
            std::printf("%-4d %-8d %11.2f %11.2f %11.2f %11.2f %11.2f %10.2fx %9.2f\n", pel, threads, r.compensate,
                        r.flowFetch, r.flowShift, r.flowBlur, r.finest, r.compensate / r.flowFetch, remap);
        }
    std::printf("fetch/Comp: how many times longer Flow (mode 0) takes than Compensate on the same vectors.\n"
                "At pel 2 Flow samples the Finest clip, whose rendering its rate includes; at pel 1 it samples\n"
                "the super clip itself.  remap: OpenCV's bilinear cv::remap of the three planes (0: not built).\n");
    return 0;
}
