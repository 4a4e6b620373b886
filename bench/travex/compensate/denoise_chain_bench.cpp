// Speed and quality of the motion-compensated denoising chain (Super,
// Analyze with radius 2 and overlap, Degrain) at 1280x720 4:2:0 float, on
// one worker and on all, next to ffmpeg's temporal denoisers (fftdnoiz
// with the previous and next frame, atadenoise) run in the same process
// on the same noisy clip.  Prints a table; never fails a build.
//
//   travex_denoise_chain_bench [frames] [noise sigma] [thsad] [--chain-only]
#include <framehost/host.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720;

using Planes = std::vector<std::vector<float>>;  // per frame: Y, U, V concatenated

size_t PlaneSize(int p) { return p == 0 ? size_t(kWidth) * kHeight : size_t(kWidth / 2) * (kHeight / 2); }
size_t PlaneOffset(int p) { return p == 0 ? 0 : PlaneSize(0) + (p - 1) * PlaneSize(1); }
size_t FrameSize() { return PlaneSize(0) + 2 * PlaneSize(1); }

// A textured background panning right and down, with a square moving the
// other way: motion the search must follow, edges it must not smear.
float Clean(int n, int p, int x, int y) {
    const int s = p == 0 ? 1 : 2;
    const double X = x * s, Y = y * s;
    if (std::abs(X - (900 - 6.0 * n)) < 120 && std::abs(Y - (300 + 3.0 * n)) < 120) {
        const double u = X + 6.0 * n, v = Y - 3.0 * n;
        return float(0.3 + 0.2 * std::sin(0.15 * u) * std::sin(0.11 * v) + 0.05 * p);
    }
    const double u = X - 3.0 * n, v = Y - 1.5 * n;
    return float(0.5 + 0.15 * std::sin(0.05 * u + 0.03 * v) + 0.1 * std::sin(0.23 * u) * std::cos(0.19 * v) +
                 0.06 * std::cos(0.61 * u - 0.4 * v) + 0.02 * p);
}

double Psnr(const Planes &a, const Planes &b) {
    double se = 0;
    size_t count = 0;
    for (size_t n = 0; n < a.size(); n++)
        for (size_t i = 0; i < a[n].size(); i++) {
            const double d = double(a[n][i]) - b[n][i];
            se += d * d;
            count++;
        }
    return 10 * std::log10(double(count) / se);
}

fh::Clip ClipOf(const fh::Core &core, const Planes &frames) {
    const VSVideoFormat f = core.query_format(cfYUV, stFloat, 32, 1, 1);
    std::vector<fh::Frame> list;
    for (const auto &src : frames) {
        fh::Frame fr = core.new_frame(f, kWidth, kHeight);
        for (int p = 0; p < 3; p++)
            for (int y = 0; y < fr.height(p); y++)
                std::copy_n(src.data() + PlaneOffset(p) + size_t(y) * fr.width(p), fr.width(p),
                            fr.write_row<float>(p, y));
        list.push_back(std::move(fr));
    }
    return core.clip_from_frames(list);
}

Planes PlanesOf(const std::vector<fh::Frame> &frames) {
    Planes out;
    for (const fh::Frame &fr : frames) {
        std::vector<float> v(FrameSize());
        for (int p = 0; p < 3; p++)
            for (int y = 0; y < fr.height(p); y++)
                std::copy_n(fr.row<float>(p, y), fr.width(p), v.data() + PlaneOffset(p) + size_t(y) * fr.width(p));
        out.push_back(std::move(v));
    }
    return out;
}

struct Result {
    double fps;
    double psnr;
};

// Pulls every frame of `clip` with `threads` threads; returns the frames.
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

enum class Stage { Super, Analyze, Degrain };

// Builds the chain up to `stage` and pulls all its frames; frames per
// second are per source frame.
Result RunChain(const Planes &noisy, const Planes &clean, int threads, double thsad, Stage stage = Stage::Degrain) {
    fh::Core core(threads);
    const fh::Clip src = ClipOf(core, noisy);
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
    const std::vector<fh::Frame> frames = PullAll(last, threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {double(noisy.size()) / seconds, stage == Stage::Degrain ? Psnr(PlanesOf(frames), clean) : 0.0};
}

// ffmpeg on 16-bit samples (exact enough that quantisation does not matter).
Result RunFfmpeg(const Planes &noisy, const Planes &clean, const std::string &filter, bool oneThread) {
    const std::string in = "/tmp/travex_bench_noisy.yuv", out = "/tmp/travex_bench_ffmpeg.yuv";
    {
        FILE *f = std::fopen(in.c_str(), "wb");
        std::vector<uint16_t> buf(FrameSize());
        for (const auto &frame : noisy) {
            for (size_t i = 0; i < buf.size(); i++)
                buf[i] = uint16_t(std::lround(std::clamp(frame[i], 0.0f, 1.0f) * 65535));
            std::fwrite(buf.data(), 2, buf.size(), f);
        }
        std::fclose(f);
    }
    const std::string threads = oneThread ? " -threads 1 -filter_threads 1" : "";
    const std::string cmd = "ffmpeg -v error -y" + threads + " -f rawvideo -pix_fmt yuv420p16le -s " +
                            std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -i " + in + " -vf " + filter +
                            threads + " -f rawvideo -pix_fmt yuv420p16le " + out;
    const auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return {0, 0};
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Planes result;
    FILE *f = std::fopen(out.c_str(), "rb");
    std::vector<uint16_t> buf(FrameSize());
    while (f && std::fread(buf.data(), 2, buf.size(), f) == buf.size()) {
        std::vector<float> v(buf.size());
        for (size_t i = 0; i < buf.size(); i++) v[i] = float(buf[i] / 65535.0);
        result.push_back(std::move(v));
    }
    if (f) std::fclose(f);
    std::remove(in.c_str());
    std::remove(out.c_str());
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
        std::vector<float> c(FrameSize()), z(FrameSize());
        for (int p = 0; p < 3; p++) {
            const int w = p == 0 ? kWidth : kWidth / 2, h = p == 0 ? kHeight : kHeight / 2;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    const size_t i = PlaneOffset(p) + size_t(y) * w + x;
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
    const bool chainOnly = argc > 4 && std::string(argv[4]) == "--chain-only";
    const Result chain1 = RunChain(noisy, clean, 1, thsad);
    row("trvf Super+Analyze(radius 2, overlap 4)+Degrain, 1 worker", chain1);
    const Result chainAll = RunChain(noisy, clean, all, thsad);
    row("trvf chain, " + std::to_string(all) + " workers", chainAll);
    if (chainOnly) return 0;
    const std::string s8 = std::to_string(sigma * 255);
    const struct {
        std::string name, filter;
    } peers[] = {
        {"ffmpeg fftdnoiz prev=1 next=1 sigma=" + s8, "fftdnoiz=sigma=" + s8 + ":prev=1:next=1"},
        {"ffmpeg fftdnoiz prev=1 next=1 sigma=1.5x" + s8, "fftdnoiz=sigma=" + std::to_string(sigma * 382.5) + ":prev=1:next=1"},
        {"ffmpeg atadenoise s=9 thresholds 0.1/0.3", "atadenoise=s=9:0a=0.1:0b=0.3:1a=0.1:1b=0.3:2a=0.1:2b=0.3"},
        {"ffmpeg atadenoise s=9 thresholds 0.2/0.6", "atadenoise=s=9:0a=0.2:0b=0.6:1a=0.2:1b=0.6:2a=0.2:2b=0.6"},
    };
    for (const auto &p : peers) {
        row(p.name + ", 1 thread", RunFfmpeg(noisy, clean, p.filter, true));
        row(p.name + ", all threads", RunFfmpeg(noisy, clean, p.filter, false));
    }
    std::printf("chain speed-up on %d workers: %.2fx\n", all, chainAll.fps / chain1.fps);
    // Where the time goes: the same graph cut after Super and after Analyze.
    for (int threads : {1, all}) {
        const Result s = RunChain(noisy, clean, threads, thsad, Stage::Super);
        const Result a = RunChain(noisy, clean, threads, thsad, Stage::Analyze);
        std::printf("%2d workers: Super alone %.2f frames/s, Super+Analyze %.2f frames/s\n", threads, s.fps, a.fps);
    }
    return 0;
}
