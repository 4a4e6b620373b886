// DCT weighting of a 1080p 8-bit plane, one thread, next to the same
// weighting done block by block with OpenCV's cv::dct / cv::idct.
#include "../kerno/ratio_report.hpp"
#include "dct_ops.h"
#include "dct_plane.hpp"

#include <opencv2/core.hpp>

#include <algorithm>
#include <random>
#include <string>

namespace {

// Times two ways of scaling the DCT coefficients of the same random plane. The first fills a
// parameter block once and hands the whole plane to one U8 kernel; the second walks 8x8 blocks in
// doubles through cv::dct and cv::idct. main registers both, then pairs them by name for the ratio
// table that run_main prints.
constexpr int kW = 1920, kH = 1080;
const double kFactors[8] = {1, 1, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4};

cv::Mat test_plane() {
    cv::Mat m(kH, kW, CV_8U);
    std::mt19937 rng(1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) m.at<uint8_t>(y, x) = uint8_t(rng());
    return m;
}

void ours(benchmark::State &state, cosq::KernelLevel level) {
    const cv::Mat src = test_plane();
    cv::Mat dst(kH, kW, CV_8U);
    cosq::PlaneParams p;
    fillFactors(kFactors, p.matrix);
    fillLUT(p.table);
    p.low = 0;
    p.high = 255;
    const auto k = cosq::init_dct_kernels(level);
    for (auto _ : state) {
        k.get(cosq::SampleKind::U8)(src.data, ptrdiff_t(src.step), dst.data, ptrdiff_t(dst.step), kW, kH, p);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
    state.SetLabel(cosq::kernel_level_name(k.level));
}

void opencv(benchmark::State &state) {
    cv::setNumThreads(1);
    const cv::Mat src = test_plane();
    cv::Mat dst(kH, kW, CV_8U);
    cv::Mat weights(8, 8, CV_64F);
    // The 2-D weight is a row factor times a column factor: v = 2, u = 7 gives 0.9 * 0.4 = 0.36,
    // while (0, 0) stays 1 and keeps the block's mean.
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) weights.at<double>(v, u) = kFactors[v] * kFactors[u];
    cv::Mat block(8, 8, CV_64F), coef;
    for (auto _ : state) {
        // 1920x1080 divides into 240 by 135 whole blocks, so no Rect reaches past the plane.
        for (int by = 0; by < kH; by += 8)
            for (int bx = 0; bx < kW; bx += 8) {
                src(cv::Rect(bx, by, 8, 8)).convertTo(block, CV_64F);
                cv::dct(block, coef);
                coef = coef.mul(weights);
                cv::idct(coef, block);
                // The view already has the right size and type, so convertTo writes into dst
                // itself, rounding and saturating to 0..255.
                block.convertTo(dst(cv::Rect(bx, by, 8, 8)), CV_8U);
            }
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::RegisterBenchmark("dct/avx2", ours, cosq::KernelLevel::Avx2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("dct/reference", ours, cosq::KernelLevel::Reference)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("opencv/blockwise_dct", opencv)->Unit(benchmark::kMillisecond);
    // The names must equal the registered ones: a pair without a rate for both is left out of the
    // table.
    bench_ratio::add_ratio("dct/avx2", "opencv/blockwise_dct");
    bench_ratio::add_ratio("dct/reference", "opencv/blockwise_dct");
    return bench_ratio::run_main(argc, argv);
}
