// Speed of Analyze at 1920x1080 4:2:0 float (pel 2, block sizes 8 and 16,
// other arguments at their defaults) on one worker and on all, next to
// ffmpeg's block motion estimator (mestimate, method epzs, the same block
// size) run in the same process on the same clip.  The super clip is built
// beforehand, so the figures are Analyze's own (with its 255 scaling).
// Each figure is the best of two runs.  Prints a table; never fails a build.
//
//   travex_analyze_bench [frames]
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

namespace {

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

double AnalyzeFps(int frames, int threads, int blksize) {
    fh::Core core(threads);
    const fh::Clip super = core.clip("trvf", "Super", fh::Map().set("clip", SourceClip(core, frames)).set("pel", 2));
    std::vector<fh::Frame> superFrames;
    for (int n = 0; n < frames; n++) superFrames.push_back(super.frame(n));
    const fh::Clip stored = core.clip_from_frames(superFrames);
    // Best of two runs on fresh instances: the machine is shared and noisy.
    double best = 0;
    for (int run = 0; run < 2; run++) {
        const fh::Clip vectors = core.clip("trvf", "Analyze", fh::Map().set("super", stored).set("blksize", blksize));
        best = std::max(best, Pull(vectors, threads));
    }
    return best;
}

// ffmpeg reads the same pictures as 8-bit samples (its estimator's format).
double FfmpegFps(int frames, int blksize, bool oneThread) {
    const std::string in = "/tmp/travex_analyze_bench.yuv";
    {
        FILE *f = std::fopen(in.c_str(), "wb");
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
    const std::string threads = oneThread ? " -threads 1 -filter_threads 1" : "";
    const std::string cmd = "ffmpeg -v error -y" + threads + " -f rawvideo -pix_fmt yuv420p -s " +
                            std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -i " + in +
                            " -vf mestimate=method=epzs:mb_size=" + std::to_string(blksize) + threads + " -f null -";
    double best = 0;
    for (int run = 0; run < 2; run++) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc == 0) best = std::max(best, frames / seconds);
    }
    std::remove(in.c_str());
    return best;
}

} // namespace

int main(int argc, char **argv) {
    setenv("FRAMEHOST_PLUGIN_PATH", FH_PLUGIN_DIR, 0);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 12;
    const int all = int(std::thread::hardware_concurrency());
    std::printf("%d frames of %dx%d 4:2:0; Analyze on float with pel 2, ffmpeg mestimate on 8-bit\n", frames, kWidth,
                kHeight);
    std::printf("%-44s %10s %10s\n", "estimator", "frames/s", "ratio");
    for (int blksize : {8, 16}) {
        const double peer1 = FfmpegFps(frames, blksize, true);
        const double peerAll = FfmpegFps(frames, blksize, false);
        const double one = AnalyzeFps(frames, 1, blksize);
        const double many = AnalyzeFps(frames, all, blksize);
        const auto row = [](const std::string &name, double fps, double peer) {
            std::printf("%-44s %10.2f %10.2f\n", name.c_str(), fps, peer > 0 ? fps / peer : 0.0);
        };
        const std::string b = " blksize " + std::to_string(blksize);
        row("ffmpeg mestimate epzs" + b + ", 1 thread", peer1, peer1);
        row("ffmpeg mestimate epzs" + b + ", all threads", peerAll, peer1);
        row("trvf Analyze" + b + ", 1 worker (vs 1 thread)", one, peer1);
        row("trvf Analyze" + b + ", " + std::to_string(all) + " workers (vs all)", many, peerAll);
    }
    return 0;
}
