// Enlarging a block grid to a 1920×1080 picture: the int vector resizer (with
// its clamp) and the float mask resizer, through the table in use and through
// the scalar references, next to zimg's bilinear resize of the same float
// grid (the same centre-aligned mapping; zimg is what the host's resize
// functions run on) in the same run.  A 240×135 grid is what 8×8 blocks
// without overlap give.
#include "../../kerno/ratio_report.hpp"
#include "flow/simple_resize.hpp"

#include <zimg.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The grid is the picture divided by eight each way: 1920 / 8 = 240 and 1080 / 8 = 135.
constexpr int kWidth = 1920, kHeight = 1080, kGridX = 240, kGridY = 135, kPel = 2;
// Row pitch in elements, not bytes, rounded up to a multiple of 16; 1920 is one already, so rows
// here carry no padding.
constexpr int kPitch = (kWidth + 15) / 16 * 16;

// The generator is seeded afresh on each call and draws integers from -64 to 64 inclusive, so the
// int and float grids hold the same values and every benchmark resizes the same data.
template <typename T>
std::vector<T> Grid() {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> v(-64, 64);
    std::vector<T> g(size_t(kGridX) * kGridY);
    for (T &x : g) x = T(v(rng));
    return g;
}

// Items are output pixels, 1920 * 1080 per iteration, so the rates of all the benchmarks compare
// directly.
void SetPixels(benchmark::State &state) { state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight); }

void ResizeInt(benchmark::State &state, bool reference) {
    // The resizer is built before the timed loop, so its setup stays out of the figure.
    const SimpleResize<int> r = reference
        ? SimpleResize<int>(kWidth, kHeight, kGridX, kGridY, kWidth, kHeight, kPel, ReferenceResizeKernels())
        : SimpleResize<int>(kWidth, kHeight, kGridX, kGridY, kWidth, kHeight, kPel);
    const std::vector<int> grid = Grid<int>();
    std::vector<int> field(size_t(kPitch) * kHeight);
    for (auto _ : state) {
        r.Resize(field.data(), kPitch, grid.data(), kGridX, true);
        // Makes the buffer's address escape, so the compiler can't drop the writes as unused.
        benchmark::DoNotOptimize(field.data());
    }
    SetPixels(state);
}

void ResizeFloat(benchmark::State &state, bool reference) {
    // Zeros stand where the int version passes the picture size and pel.
    const SimpleResize<float> r = reference
        ? SimpleResize<float>(kWidth, kHeight, kGridX, kGridY, 0, 0, 0, ReferenceResizeKernels())
        : SimpleResize<float>(kWidth, kHeight, kGridX, kGridY, 0, 0, 0);
    const std::vector<float> grid = Grid<float>();
    std::vector<float> plane(size_t(kPitch) * kHeight);
    for (auto _ : state) {
        r.Resize(plane.data(), kPitch, grid.data(), kGridX);
        benchmark::DoNotOptimize(plane.data());
    }
    SetPixels(state);
}

// zimg wants 64-byte aligned rows.
struct AlignedPlane {
    // In bytes, unlike kPitch. It must stay declared before data, whose initializer reads it. For
    // the grid, 240 * 4 = 960 is already 15 * 64 and stays 960; as a multiple of 64 it also makes
    // the allocation size one, as aligned_alloc expects.
    ptrdiff_t stride;
    float *data;
    AlignedPlane(int width, int height)
        : stride((ptrdiff_t(width) * 4 + 63) / 64 * 64),
          data(static_cast<float *>(std::aligned_alloc(64, size_t(stride) * size_t(height)))) {}
    ~AlignedPlane() { std::free(data); }
    // Steps through a byte pointer because the stride counts bytes.
    float *row(int y) const { return reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(data) + stride * y); }
};

void ZimgFloat(benchmark::State &state) {
    zimg_image_format src, dst;
    zimg_image_format_default(&src, ZIMG_API_VERSION);
    zimg_image_format_default(&dst, ZIMG_API_VERSION);
    src.width = kGridX, src.height = kGridY, dst.width = kWidth, dst.height = kHeight;
    src.pixel_type = dst.pixel_type = ZIMG_PIXEL_FLOAT;
    src.color_family = dst.color_family = ZIMG_COLOR_GREY;
    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter = ZIMG_RESIZE_BILINEAR;
    // Lets zimg choose code with 64-byte vectors, which is why the planes and the scratch buffer
    // are aligned to 64.
    params.cpu_type = ZIMG_CPU_AUTO_64B;
    zimg_filter_graph *graph = zimg_filter_graph_build(&src, &dst, &params);
    // Nothing has been allocated yet, so this early return has nothing to release.
    if (!graph) {
        state.SkipWithError("zimg refused the graph");
        return;
    }
    size_t tmpSize = 0;
    zimg_filter_graph_get_tmp_size(graph, &tmpSize);
    // Rounded up to whole 64-byte units: a need of 100 bytes would become 128.
    void *tmp = std::aligned_alloc(64, (tmpSize + 63) / 64 * 64);
    AlignedPlane in(kGridX, kGridY), out(kWidth, kHeight);
    const std::vector<float> grid = Grid<float>();
    // Copied row by row, as the grid is packed while the plane follows its own stride.
    for (int y = 0; y < kGridY; y++) std::memcpy(in.row(y), grid.data() + size_t(y) * kGridX, kGridX * 4);
    zimg_image_buffer_const srcBuffer{};
    srcBuffer.version = ZIMG_API_VERSION;
    // ZIMG_BUFFER_MAX tells zimg the whole plane is in memory, not a ring of a few lines.
    srcBuffer.plane[0] = {in.data, in.stride, ZIMG_BUFFER_MAX};
    zimg_image_buffer dstBuffer{};
    dstBuffer.version = ZIMG_API_VERSION;
    dstBuffer.plane[0] = {out.data, out.stride, ZIMG_BUFFER_MAX};
    for (auto _ : state) {
        // The null arguments are the optional unpack and pack callbacks; without them zimg works
        // straight from and to the planes.
        zimg_filter_graph_process(graph, &srcBuffer, &dstBuffer, tmp, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(out.data);
    }
    std::free(tmp);
    zimg_filter_graph_free(graph);
    SetPixels(state);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::RegisterBenchmark("trvf/resize_int_1080p", ResizeInt, false);
    benchmark::RegisterBenchmark("trvf_reference/resize_int_1080p", ResizeInt, true);
    benchmark::RegisterBenchmark("trvf/resize_float_1080p", ResizeFloat, false);
    benchmark::RegisterBenchmark("trvf_reference/resize_float_1080p", ResizeFloat, true);
    benchmark::RegisterBenchmark("zimg/resize_bilinear_float_1080p", ZimgFloat);
    // Ratios refer to benchmarks by the names registered above, so a renamed benchmark must be
    // renamed here too.
    bench_ratio::add_ratio("trvf/resize_float_1080p", "zimg/resize_bilinear_float_1080p");
    bench_ratio::add_ratio("trvf/resize_int_1080p", "zimg/resize_bilinear_float_1080p");
    bench_ratio::add_ratio("trvf/resize_float_1080p", "trvf_reference/resize_float_1080p");
    bench_ratio::add_ratio("trvf/resize_int_1080p", "trvf_reference/resize_int_1080p");
    return bench_ratio::run_main(argc, argv);
}
