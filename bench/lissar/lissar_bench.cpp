// Threshold blur of a 1080p 8-bit plane, one thread, next to OpenCV's
// bilateral filter with a 5- and 11-pixel window, the peer.  Our scalar
// reference is timed too but reported apart, not as a peer.  Needs
// libopencv-dev (scripts/install-deps.sh installs it).
#include "../kerno/ratio_report.hpp"
#include "blur_kernels.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <string>

namespace {

// Times a threshold blur kernel and OpenCV's bilateral filter on one synthetic plane and asks the
// report for ratios between them. For each radius, main registers the kernel at two levels and the
// peer, then pairs them by name, so the registered strings and the ratio strings must match
// exactly. Both timed functions build the same plane before their loop starts and count pixels as
// items.
constexpr int kW = 1920, kH = 1080;

cv::Mat test_plane() {
    cv::Mat m(kH, kW, CV_8U);
    std::mt19937 rng(1);
    // Tiles of 40 by 30 pixels alternate between 0 and 100 with noise of 0 to 19 on top: x = 40, y
    // = 0 gives 100 to 119.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) m.at<uint8_t>(y, x) = uint8_t((x / 40 + y / 30) % 2 * 100 + rng() % 20);
    return m;
}

void ours(benchmark::State &state, lissar::KernelLevel level, int radius) {
    const cv::Mat src = test_plane();
    cv::Mat dst(kH, kW, CV_8U);
    const auto k = lissar::init_blur_kernels(level);
    for (auto _ : state) {
        // 5.5 * 2.5 is 13.75, the figure the peer gets as its colour sigma.
        k.get(1)(src.data, ptrdiff_t(src.step), dst.data, ptrdiff_t(dst.step), kW, kH, radius, 5.5f * 2.5f);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
    state.SetLabel(lissar::kernel_level_name(k.level[0]));
}

void opencv(benchmark::State &state, int d) {
    cv::setNumThreads(1);
    const cv::Mat src = test_plane();
    cv::Mat dst;
    for (auto _ : state) {
        cv::bilateralFilter(src, dst, d, 13.75, 3.0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

} // namespace

int main(int argc, char **argv) {
    for (int radius : {2, 5}) {
        const std::string name = "lissar/radius_" + std::to_string(radius);
        benchmark::RegisterBenchmark(name.c_str(), ours, lissar::KernelLevel::Avx2, radius)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "_reference").c_str(), ours, lissar::KernelLevel::Reference, radius)
            ->Unit(benchmark::kMillisecond);
        // Radius 2 becomes d = 5 and radius 5 becomes d = 11.
        const std::string peer = "opencv/bilateral_d" + std::to_string(2 * radius + 1);
        benchmark::RegisterBenchmark(peer.c_str(), opencv, 2 * radius + 1)->Unit(benchmark::kMillisecond);
        bench_ratio::add_ratio(name, peer);
        bench_ratio::add_reference(name, name + "_reference");
    }
    return bench_ratio::run_main(argc, argv);
}
