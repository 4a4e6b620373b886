// Dilate and Erode of a 1080p plane, one thread, against OpenCV with the
// same element and reflect-101 borders, for every shape, the sizes below and
// both sample sizes, the two called in turn.  Needs libopencv-dev
// (scripts/install-deps.sh installs it).  On a busy machine run with
// --benchmark_repetitions=3: the ratios then compare medians.
#include "../kerno/ratio_report.hpp"
#include "morph_kernels.hpp"
#include "structuring_element.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

// Compares kerno's Max and Min with OpenCV's dilate and erode on the same random plane. Element
// derives a kerno plan and a cv::Mat kernel from one set of bytes; against_opencv passes one call
// of either side to time_in_turn, which alternates them and stores their ratio as a counter. No
// add_ratio pairs are needed, since each benchmark carries both sides.
constexpr int kW = 1920, kH = 1080;
// Indexed by the same shape number as kerno::SElemFuncs, so the order has to follow that table.
const char *const kShapeNames[] = {"square", "diamond", "circle"};

struct Element {
    std::vector<uint8_t> bytes;
    kerno::MorphPlan plan;
    cv::Mat kernel; // the same window as an OpenCV kernel
    Element(int shape, int size) : bytes(*kerno::element_bytes(size), 0) {
        kerno::SElemFuncs[shape](bytes.data(), size);
        plan = kerno::make_morph_plan(bytes.data(), size);
        // The OpenCV window is always odd: sizes 4 and 5 both give e = 5.
        const int e = 2 * (size / 2) + 1;
        kernel = cv::Mat::zeros(e, e, CV_8U);
        // Rows are size bytes apart, not e. At size 4, (0, 4) and (1, 0) both read byte 4, and the
        // last read is byte 20.
        for (int j = 0; j < e; ++j)
            for (int i = 0; i < e; ++i) kernel.at<uint8_t>(j, i) = bytes[size_t(j * size + i)] ? 1 : 0;
    }
};

cv::Mat test_plane(int depth) {
    cv::Mat m(kH, kW, depth);
    std::mt19937 rng(1);
    // Mat::at needs the element type that matches the depth, hence one loop for each sample size.
    if (depth == CV_8U) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) m.at<uint8_t>(y, x) = uint8_t(rng());
    } else {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) m.at<uint16_t>(y, x) = uint16_t(rng());
    }
    return m;
}

void against_opencv(benchmark::State &state, int depth, kerno::MorphOp op, int shape, int size) {
    cv::setNumThreads(1);
    const Element el(shape, size);
    const cv::Mat src = test_plane(depth);
    cv::Mat dst(kH, kW, depth), peer_dst(kH, kW, depth);
    const int bytes = depth == CV_8U ? 1 : 2;
    const auto k = kerno::init_morph_kernels();
    const kerno::MorphFn f = k.get(op, bytes);
    kerno::MorphWorkspace work;
    // Kept outside the timed call, so one workspace serves all iterations.
    bench_ratio::time_in_turn(
        state, int64_t(kW) * kH,
        [&] {
            f(src.data, dst.data, kW, kH, ptrdiff_t(src.step), el.plan, bytes == 1 ? 255 : 65535, work);
            benchmark::DoNotOptimize(dst.data);
        },
        [&] {
            if (op == kerno::MorphOp::Max)
                cv::dilate(src, peer_dst, el.kernel, cv::Point(-1, -1), 1, cv::BORDER_REFLECT_101);
            else cv::erode(src, peer_dst, el.kernel, cv::Point(-1, -1), 1, cv::BORDER_REFLECT_101);
            benchmark::DoNotOptimize(peer_dst.data);
        });
    state.SetLabel(kerno::kernel_level_name(k.level[int(op)][bytes - 1]));
}

void register_all() {
    for (int depth : {CV_8U, CV_16U})
        for (auto op : {kerno::MorphOp::Max, kerno::MorphOp::Min})
            for (int shape = 0; shape < 3; ++shape)
                for (int size : {3, 4, 5, 7, 9, 15, 31}) {
                    const std::string name = std::string(op == kerno::MorphOp::Max ? "Dilate" : "Erode") + "/" +
                                             (depth == CV_8U ? "u8" : "u16") + "/" + kShapeNames[shape] + "_" +
                                             std::to_string(size);
                    // time_in_turn reports its own seconds through SetIterationTime, which counts
                    // only with UseManualTime.
                    benchmark::RegisterBenchmark(("kerno_vs_opencv/" + name).c_str(), against_opencv, depth, op,
                                                 shape, size)
                        ->UseManualTime()
                        ->Unit(benchmark::kMicrosecond);
                }
}

} // namespace

int main(int argc, char **argv) {
    // Has to come first: run_main runs what is registered by then.
    register_all();
    return bench_ratio::run_main(argc, argv);
}
