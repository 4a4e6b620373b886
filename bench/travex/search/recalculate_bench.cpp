// Recalculate 16x16 -> 8x8 next to an Analyze at 8x8 on the same clip, the
// real camera footage of opencv-doc's vtest.avi (768x576 4:2:0, decoded by
// ffmpeg, as float), pel 2, other arguments at their defaults.  The super
// clip and the 16x16 vectors are stored beforehand, so the Recalculate row
// is its own time; the chain row is Analyze 16x16 plus Recalculate.  Beside
// the speed, the mean SAD per 8x8 block of the finest vectors tells how
// well each set matches; a second table gives Degrain's PSNR along each set
// on the clip with noise added.  Each speed is the best of two runs.
// Prints tables; never fails a build.
//
//   travex_recalculate_bench [frames] [clip]
//
// The clip comes with Debian's opencv-doc (apt-get install opencv-doc).
#include "../pull_frames.hpp"

#include <framehost/host.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Decodes the first frames of a file to 4:2:0 float frames through ffmpeg.
fh::Clip DecodeClip(const fh::Core &core, const std::string &path, int frames, int &width, int &height) {
    const std::string probe = "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                              path + "'";
    FILE *p = popen(probe.c_str(), "r");
    if (!p || std::fscanf(p, "%d,%d", &width, &height) != 2) {
        if (p) pclose(p);
        return {};
    }
    pclose(p);
    const std::string cmd = "ffmpeg -v error -i '" + path + "' -frames:v " + std::to_string(frames) +
                            " -pix_fmt yuv420p -f rawvideo -";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return {};
    const VSVideoFormat format = core.query_format(cfYUV, stFloat, 32, 1, 1);
    std::vector<uint8_t> row(static_cast<size_t>(width));
    std::vector<fh::Frame> list;
    for (int n = 0; n < frames; n++) {
        fh::Frame fr = core.new_frame(format, width, height);
        bool complete = true;
        for (int pl = 0; pl < 3 && complete; pl++)
            for (int y = 0; y < fr.height(pl) && complete; y++) {
                const size_t w = size_t(fr.width(pl));
                complete = std::fread(row.data(), 1, w, f) == w;
                float *out = fr.write_row<float>(pl, y);
                for (size_t x = 0; x < w && complete; x++) out[x] = row[x] / 255.0f;
            }
        if (!complete) break;
        list.push_back(std::move(fr));
    }
    pclose(f);
    if (list.empty()) return {};
    return core.clip_from_frames(list);
}

// Every frame of clip rendered and kept, so later filters read it for free.
fh::Clip Stored(const fh::Core &core, const fh::Clip &clip) {
    std::vector<fh::Frame> frames;
    for (int n = 0; n < clip.num_frames(); n++) frames.push_back(clip.frame(n));
    return core.clip_from_frames(frames);
}

template <typename Make>
double BestFps(const Make &make, int threads) {
    double best = 0;
    for (int run = 0; run < 2; run++) best = std::max(best, Pull(make(), threads));
    return best;
}

// Mean SAD of the finest array over the searched frames, scaled to an 8x8
// block (the last array of each frame; frames with validity 0 skipped).
double MeanSad(const fh::Clip &vectors) {
    double sum = 0;
    int64_t blocks = 0;
    for (int n = 0; n < vectors.num_frames(); n++) {
        const fh::Frame f = vectors.frame(n);
        const uint8_t *b = f.read_ptr(0);
        auto word = [&](int64_t i) {
            int32_t v;
            std::memcpy(&v, b + 4 * i, 4);
            return v;
        };
        if (word(64 + 1) != 1) continue;
        const double area = double(word(3)) * word(4);
        int64_t at = 64 + 2;
        for (int level = 0; level < word(6) - 1; level++) at += word(at);
        const int64_t count = (word(at) - 1) / 4;
        for (int64_t k = 0; k < count; k++) {
            double sad;
            std::memcpy(&sad, b + 4 * (at + 1 + 4 * k) + 8, 8);
            sum += sad * 64 / area;
        }
        blocks += count;
    }
    return blocks ? sum / double(blocks) : 0.0;
}

// The clip with Gaussian noise of deviation sigma added to every sample.
fh::Clip Noisy(const fh::Core &core, const fh::Clip &clip, float sigma) {
    std::mt19937 rng(11);
    std::normal_distribution<float> gauss(0, sigma);
    std::vector<fh::Frame> list;
    for (int n = 0; n < clip.num_frames(); n++) {
        const fh::Frame in = clip.frame(n);
        fh::Frame out = core.new_frame(in.format(), in.width(), in.height());
        for (int p = 0; p < in.format().numPlanes; p++)
            for (int y = 0; y < in.height(p); y++) {
                const float *a = in.row<float>(p, y);
                float *b = out.write_row<float>(p, y);
                for (int x = 0; x < in.width(p); x++) b[x] = a[x] + gauss(rng);
            }
        list.push_back(std::move(out));
    }
    return core.clip_from_frames(list);
}

// PSNR of the luma of `out` against `truth` over frames 2 .. N - 3, where
// every reference of a radius of 2 exists.
double LumaPsnr(const fh::Clip &out, const fh::Clip &truth) {
    double sum = 0;
    int64_t count = 0;
    for (int n = 2; n < truth.num_frames() - 2; n++) {
        const fh::Frame a = out.frame(n), b = truth.frame(n);
        for (int y = 0; y < a.height(0); y++)
            for (int x = 0; x < a.width(0); x++) {
                const double d = double(a.at<float>(0, x, y)) - b.at<float>(0, x, y);
                sum += d * d;
                count++;
            }
    }
    return 10 * std::log10(double(count) / sum);
}

// Degrain (radius 2) of the noisy clip along each set of vectors, as PSNR
// against the clean clip.
void DenoisingTable(const fh::Core &core, const fh::Clip &clean) {
    const fh::Clip noisy = Noisy(core, clean, 0.03f);
    const fh::Clip super = Stored(core, core.clip("trvf", "Super", fh::Map().set("clip", noisy).set("pel", 2)));
    const auto analyze = [&](int blksize) {
        return core.clip("trvf", "Analyze", fh::Map().set("super", super).set("radius", 2).set("blksize", blksize));
    };
    // Noise of this deviation gives SADs near 550 per 8x8 block between
    // matching blocks; thsad and thscd1 are raised above that.
    const auto degrain = [&](const fh::Clip &mv) {
        return core.clip("trvf", "Degrain", fh::Map().set("clip", noisy).set("super", super).set("mvmulti", mv)
                                                .set("thsad", std::vector<double>{1200}).set("thscd1", 2000.0));
    };
    const fh::Clip coarse = analyze(16);
    std::printf("\nDegrain radius 2 of the clip with noise of deviation 0.03, luma PSNR against the clean clip\n");
    std::printf("%-52s %10.2f dB\n", "noisy input", LumaPsnr(noisy, clean));
    std::printf("%-52s %10.2f dB\n", "vectors of Analyze 8x8", LumaPsnr(degrain(analyze(8)), clean));
    std::printf("%-52s %10.2f dB\n", "vectors of Analyze 16x16", LumaPsnr(degrain(coarse), clean));
    for (int overlap : {0, 4}) {
        const fh::Clip refined = core.clip("trvf", "Recalculate", fh::Map().set("super", super).set("vectors", coarse)
                                                                      .set("blksize", 8).set("overlap", overlap));
        const std::string name = "16x16 recalculated to 8x8, overlap " + std::to_string(overlap);
        std::printf("%-52s %10.2f dB\n", name.c_str(), LumaPsnr(degrain(refined), clean));
    }
}

} // namespace

int main(int argc, char **argv) {
    setenv("FRAMEHOST_PLUGIN_PATH", FH_PLUGIN_DIR, 0);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 24;
    const std::string path = argc > 2 ? argv[2] : "/usr/share/doc/opencv-doc/examples/data/vtest.avi";
    const int all = int(std::thread::hardware_concurrency());

    bool header = false;
    for (int threads : {1, all}) {
        fh::Core core(threads);
        int width = 0, height = 0;
        const fh::Clip source = DecodeClip(core, path, frames, width, height);
        if (!source) {
            std::printf("cannot decode %s (apt-get install opencv-doc ffmpeg)\n", path.c_str());
            return 0;
        }
        const fh::Clip super = Stored(core, core.clip("trvf", "Super", fh::Map().set("clip", source).set("pel", 2)));
        const auto analyze = [&](int blksize) {
            return core.clip("trvf", "Analyze", fh::Map().set("super", super).set("blksize", blksize));
        };
        const fh::Clip coarse = Stored(core, analyze(16));
        const auto recalculate = [&](const fh::Clip &vectors, double thsad) {
            return core.clip("trvf", "Recalculate",
                             fh::Map().set("super", super).set("vectors", vectors).set("blksize", 8).set("thsad", thsad));
        };
        if (!header) {
            std::printf("%s: %d frames of %dx%d 4:2:0 as float, pel 2\n", path.c_str(), source.num_frames(), width,
                        height);
            std::printf("%-52s %10s %10s %10s\n", "vectors", "frames/s", "ratio", "SAD/8x8");
            header = true;
        }
        const double analyze8 = BestFps([&] { return analyze(8); }, threads);
        const std::string t = ", " + std::to_string(threads) + (threads == 1 ? " worker" : " workers");
        const auto row = [&](const std::string &name, double fps, double sad) {
            std::printf("%-52s %10.2f %10.2f %10.1f\n", (name + t).c_str(), fps, fps / analyze8, sad);
        };
        row("Analyze 8x8", analyze8, MeanSad(analyze(8)));
        row("Analyze 16x16", BestFps([&] { return analyze(16); }, threads), MeanSad(coarse));
        for (double thsad : {200.0, 50.0}) {
            const std::string th = " thsad " + std::to_string(int(thsad));
            row("Recalculate 16x16 -> 8x8" + th, BestFps([&] { return recalculate(coarse, thsad); }, threads),
                MeanSad(recalculate(coarse, thsad)));
            row("Analyze 16x16 + Recalculate 8x8" + th,
                BestFps([&] { return recalculate(analyze(16), thsad); }, threads), MeanSad(recalculate(coarse, thsad)));
        }
        if (threads == all) DenoisingTable(core, source);
    }
    return 0;
}
