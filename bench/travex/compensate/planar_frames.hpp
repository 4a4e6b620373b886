// Frames of 4:2:0 float pictures held as plain arrays (Y, U, V one after
// another), turned into clips and back, pulled from clips on several
// threads, and handed to ffmpeg as 16- or 8-bit raw video: what the
// toolkit benchmarks share.
#pragma once

#include <framehost/host.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

struct PlanarLayout {
    int width, height;
    size_t planeSize(int p) const { return p == 0 ? size_t(width) * height : size_t(width / 2) * (height / 2); }
    size_t planeOffset(int p) const { return p == 0 ? 0 : planeSize(0) + (p - 1) * planeSize(1); }
    size_t frameSize() const { return planeSize(0) + 2 * planeSize(1); }
    int planeWidth(int p) const { return p == 0 ? width : width / 2; }
    int planeHeight(int p) const { return p == 0 ? height : height / 2; }
};

using Planes = std::vector<std::vector<float>>;  // per frame: Y, U, V concatenated

// Frames of f(n, plane, x, y) for n in 0 .. frames - 1.
template <typename F>
Planes MakePlanes(const PlanarLayout &l, int frames, F &&f) {
    Planes out;
    for (int n = 0; n < frames; n++) {
        std::vector<float> v(l.frameSize());
        for (int p = 0; p < 3; p++)
            for (int y = 0; y < l.planeHeight(p); y++)
                for (int x = 0; x < l.planeWidth(p); x++)
                    v[l.planeOffset(p) + size_t(y) * l.planeWidth(p) + x] = f(n, p, x, y);
        out.push_back(std::move(v));
    }
    return out;
}

// Over all samples of the frames both hold.
inline double Psnr(const Planes &a, const Planes &b) {
    double se = 0;
    size_t count = 0;
    for (size_t n = 0; n < std::min(a.size(), b.size()); n++)
        for (size_t i = 0; i < a[n].size(); i++) {
            const double d = double(a[n][i]) - b[n][i];
            se += d * d;
            count++;
        }
    return 10 * std::log10(double(count) / se);
}

inline fh::Clip ClipOf(const fh::Core &core, const PlanarLayout &l, const Planes &frames) {
    const VSVideoFormat f = core.query_format(cfYUV, stFloat, 32, 1, 1);
    std::vector<fh::Frame> list;
    for (const auto &src : frames) {
        fh::Frame fr = core.new_frame(f, l.width, l.height);
        for (int p = 0; p < 3; p++)
            for (int y = 0; y < fr.height(p); y++)
                std::copy_n(src.data() + l.planeOffset(p) + size_t(y) * fr.width(p), fr.width(p),
                            fr.write_row<float>(p, y));
        list.push_back(std::move(fr));
    }
    return core.clip_from_frames(list);
}

inline Planes PlanesOf(const PlanarLayout &l, const std::vector<fh::Frame> &frames) {
    Planes out;
    for (const fh::Frame &fr : frames) {
        std::vector<float> v(l.frameSize());
        for (int p = 0; p < 3; p++)
            for (int y = 0; y < fr.height(p); y++)
                std::copy_n(fr.row<float>(p, y), fr.width(p), v.data() + l.planeOffset(p) + size_t(y) * fr.width(p));
        out.push_back(std::move(v));
    }
    return out;
}

// Pulls every frame of `clip` with `threads` threads; returns the frames.
// Minor page faults of the process so far: memory it touched for the first time.
inline long MinorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Processor seconds the process has used so far, on all its threads.
inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// FNV-1a over every sample's bits, frame after frame: shows that a speed
// change left the pictures alone.  HashFloats carries the hash on over
// more samples, for frames hashed as they arrive.
constexpr uint64_t kHashStart = 1469598103934665603ull;

inline uint64_t HashFloat(uint64_t h, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int b = 0; b < 4; b++) h = (h ^ ((bits >> (8 * b)) & 0xff)) * 1099511628211ull;
    return h;
}

inline uint64_t HashFloats(uint64_t h, const float *v, size_t count) {
    for (size_t i = 0; i < count; i++) h = HashFloat(h, v[i]);
    return h;
}

inline uint64_t HashOf(const Planes &frames) {
    uint64_t h = kHashStart;
    for (const auto &f : frames) h = HashFloats(h, f.data(), f.size());
    return h;
}

// Calls take(n) for every frame n of `clip`, on `threads` threads.
template <typename Take>
void ForEachFrame(const fh::Clip &clip, int threads, Take &&take) {
    std::atomic<int> next{0};
    std::vector<std::thread> pullers;
    for (int t = 0; t < std::max(1, threads); t++)
        pullers.emplace_back([&] {
            for (int n; (n = next++) < clip.num_frames();) take(n);
        });
    for (auto &t : pullers) t.join();
}

inline std::vector<fh::Frame> PullAll(const fh::Clip &clip, int threads) {
    std::vector<fh::Frame> frames(size_t(clip.num_frames()));
    ForEachFrame(clip, threads, [&](int n) { frames[size_t(n)] = clip.frame(n); });
    return frames;
}

// Page faults per frame of the clip make() returns, over its second pass:
// every frame pulled twice on `threads` threads and dropped once made, the
// core's cache budget at one byte meanwhile, so that the second pass makes
// every frame again with the buffers the first pass left in the filters.
// What it counts is what making a frame touches afresh, the host's new
// frames included: within that budget the frame pool keeps none.
template <typename Make>
double SteadyFaults(const fh::Core &core, int threads, Make &&make) {
    VSCoreInfo info{};
    fh::api()->getCoreInfo(core.get(), &info);
    fh::api()->setMaxCacheSize(1, core.get());
    double faults = 0;
    {
        const fh::Clip clip = make();
        ForEachFrame(clip, threads, [&](int n) { clip.frame(n); });
        const long before = MinorFaults();
        ForEachFrame(clip, threads, [&](int n) { clip.frame(n); });
        faults = double(MinorFaults() - before) / double(std::max(1, clip.num_frames()));
    }
    fh::api()->setMaxCacheSize(info.maxFramebufferSize, core.get());
    return faults;
}

// Runs ffmpeg's filter on the frames as raw 4:2:0 video of `bits` (8 or
// 16) per sample.  Returns the output frames (empty when ffmpeg failed) and
// the seconds the command took.
inline Planes RunFfmpegFilter(const PlanarLayout &l, const Planes &input, const std::string &filter,
                              const std::string &options, int bits, double &seconds) {
    const std::string in = "/tmp/travex_bench_in_" + std::to_string(getpid()) + ".yuv";
    const std::string out = "/tmp/travex_bench_out_" + std::to_string(getpid()) + ".yuv";
    const int bytes = bits > 8 ? 2 : 1;
    const double scale = bits > 8 ? 65535 : 255;
    const std::string format = bits > 8 ? "yuv420p16le" : "yuv420p";
    {
        FILE *f = std::fopen(in.c_str(), "wb");
        std::vector<uint8_t> buf(l.frameSize() * bytes);
        for (const auto &frame : input) {
            for (size_t i = 0; i < frame.size(); i++) {
                const long v = std::lround(std::clamp(frame[i], 0.0f, 1.0f) * scale);
                if (bytes == 2) {
                    buf[2 * i] = uint8_t(v);
                    buf[2 * i + 1] = uint8_t(v >> 8);
                } else {
                    buf[i] = uint8_t(v);
                }
            }
            std::fwrite(buf.data(), 1, buf.size(), f);
        }
        std::fclose(f);
    }
    const std::string size = std::to_string(l.width) + "x" + std::to_string(l.height);
    const std::string cmd = "ffmpeg -v error -y" + options + " -f rawvideo -pix_fmt " + format + " -s " + size +
                            " -i " + in + " -vf " + filter + options + " -f rawvideo -pix_fmt " + format + " " + out;
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Planes result;
    FILE *f = status == 0 ? std::fopen(out.c_str(), "rb") : nullptr;
    std::vector<uint8_t> buf(l.frameSize() * bytes);
    while (f && std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {
        std::vector<float> v(l.frameSize());
        for (size_t i = 0; i < v.size(); i++)
            v[i] = float((bytes == 2 ? buf[2 * i] | buf[2 * i + 1] << 8 : buf[i]) / scale);
        result.push_back(std::move(v));
    }
    if (f) std::fclose(f);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return result;
}

// The first `frames` frames of a video file decoded by ffmpeg to 8-bit
// 4:2:0 of the layout's size, on the 0 .. 1 scale; fewer (or none) when the
// file has fewer or cannot be read.
inline Planes DecodeWithFfmpeg(const std::string &path, const PlanarLayout &l, int frames) {
    const std::string out = "/tmp/travex_bench_decoded_" + std::to_string(getpid()) + ".yuv";
    const std::string cmd = "ffmpeg -v error -y -i " + path + " -frames:v " + std::to_string(frames) +
                            " -f rawvideo -pix_fmt yuv420p -s " + std::to_string(l.width) + "x" +
                            std::to_string(l.height) + " " + out;
    Planes result;
    FILE *f = std::system(cmd.c_str()) == 0 ? std::fopen(out.c_str(), "rb") : nullptr;
    std::vector<uint8_t> buf(l.frameSize());
    while (f && std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {
        std::vector<float> v(buf.size());
        for (size_t i = 0; i < v.size(); i++) v[i] = float(buf[i] / 255.0);
        result.push_back(std::move(v));
    }
    if (f) std::fclose(f);
    std::remove(out.c_str());
    return result;
}
