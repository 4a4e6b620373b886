// io.Y4MSource at 1920x1080 4:2:0 8-bit: frames per second read through the
// host (every request reads the file), against plain
// pread of the same bytes into one buffer (the floor), measured in the same
// run on a file in the temporary folder.
#include "framehost/host.hpp"
#include "y4m_writer.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFrames = 40;

fh::y4m::StreamInfo stream() {
    fh::y4m::StreamInfo s;
    s.width = 1920;
    s.height = 1080;
    return s;
}

const std::string &testFile() {
    static const std::string path = [] {
        fh::y4m::StreamInfo s = stream();
        std::string p = "/tmp/fh_y4m_bench_" + std::to_string(::getpid()) + ".y4m";
        std::ofstream out(p, std::ios::binary);
        std::string header = fh::y4m::streamHeader(s);
        out.write(header.data(), std::streamsize(header.size()));
        std::vector<uint8_t> picture(fh::y4m::frameBytes(s), 100);
        for (int i = 0; i < kFrames; ++i) {
            out.write("FRAME\n", 6);
            out.write(reinterpret_cast<const char *>(picture.data()), std::streamsize(picture.size()));
        }
        return p;
    }();
    return path;
}

void BM_Y4mSource(benchmark::State &state) {
    fh::Core core(1);
    fh::Clip clip;
    int n = 0;
    for (auto _ : state) {
        if (n % kFrames == 0) {
            // A new source each pass through the file: no frame comes from a cache.
            state.PauseTiming();
            clip = fh::Clip();
            clip = core.clip("io", "Y4MSource", fh::Map().set("path", testFile()));
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(clip.frame(n++ % kFrames).get());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PlainPread(benchmark::State &state) {
    int fd = ::open(testFile().c_str(), O_RDONLY);
    size_t header = fh::y4m::streamHeader(stream()).size();
    size_t frame = size_t(fh::y4m::frameBytes(stream()));
    std::vector<uint8_t> buf(frame);
    int n = 0;
    for (auto _ : state) {
        off_t at = off_t(header + 6 + size_t(n++ % kFrames) * (frame + 6));
        benchmark::DoNotOptimize(::pread(fd, buf.data(), frame, at));
    }
    ::close(fd);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Y4mSource)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::remove(testFile().c_str());
    return 0;
}
