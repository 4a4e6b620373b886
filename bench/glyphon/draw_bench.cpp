// Cost of drawing a screen full of text, next to the frame copy every
// get-frame makes before drawing (the ratio is what matters).
#include "draw.hpp"
#include "text_layout.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Measures text drawing and a plain frame copy at the same sizes, so that one time can be set
// against the other. Frame420 owns three 4:2:0 planes and canvas lends raw pointers into them, so
// the frame has to outlive the canvas. The draw benchmark prepares frame and text once, then
// splits and draws in each iteration; the copy benchmark moves all three planes with memcpy.
struct Frame420 {
    Frame420(int width, int height, int bytes)
        : width(width), height(height), bytes(bytes), luma(size_t(width) * height * bytes),
          chroma{std::vector<uint8_t>(luma.size() / 4), std::vector<uint8_t>(luma.size() / 4)} {}

    glyphon::Canvas canvas(bool is_float, int bits) {
        glyphon::Canvas c;
        c.num_planes = 3;
        c.sub_sampling_w = c.sub_sampling_h = 1;
        c.codes = glyphon::sample_codes(is_float, bits, bytes);
        c.planes[0] = {luma.data(), ptrdiff_t(width) * bytes, width, height, bytes};
        for (int p = 0; p < 2; ++p)
            c.planes[size_t(p + 1)] = {chroma[p].data(), ptrdiff_t(width / 2) * bytes, width / 2, height / 2, bytes};
        return c;
    }

    // Members are initialised in this order: luma is sized from the three ints and chroma from
    // luma.size(), so the order has to stay. At 1920x1080 with 2 bytes luma takes 4147200 bytes
    // and each chroma plane a quarter, 1036800.
    int width, height, bytes;
    std::vector<uint8_t> luma;
    std::vector<uint8_t> chroma[2];
};

std::string full_screen_text(int width, int height) {
    std::string text;
    // 1920x1080 gives 65 lines of 236 characters; the codes cycle through 33..126, printable ASCII
    // without the space.
    const int lines = (height - 32) / 16, chars = (width - 32) / 8;
    for (int l = 0; l < lines; ++l) {
        for (int c = 0; c < chars; ++c) text.push_back(char(33 + (l * chars + c) % 94));
        text.push_back('\n');
    }
    return text;
}

void BM_draw_full_screen(benchmark::State &state) {
    const int width = int(state.range(0)), height = int(state.range(1)), bits = int(state.range(2));
    Frame420 frame(width, height, bits > 8 ? 2 : 1);
    const glyphon::Canvas canvas = frame.canvas(false, bits);
    std::string text = full_screen_text(width, height);
    glyphon::sanitise_text(text);
    for (auto _ : state) {
        // Splitting is timed together with the drawing; sanitise_text ran once before the loop and
        // is not.
        const auto lines = glyphon::split_text(text, width - 32, height - 32);
        glyphon::draw_lines(canvas, lines, 7);
        benchmark::DoNotOptimize(frame.luma.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_copy_frame(benchmark::State &state) {
    const int width = int(state.range(0)), height = int(state.range(1)), bits = int(state.range(2));
    Frame420 src(width, height, bits > 8 ? 2 : 1), dst(width, height, bits > 8 ? 2 : 1);
    for (auto _ : state) {
        std::memcpy(dst.luma.data(), src.luma.data(), src.luma.size());
        for (int p = 0; p < 2; ++p) std::memcpy(dst.chroma[p].data(), src.chroma[p].data(), src.chroma[p].size());
        benchmark::DoNotOptimize(dst.luma.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// Shared by both benchmarks, so each draw case has a copy case of equal size and depth.
void sizes(benchmark::internal::Benchmark *b) {
    b->Args({640, 480, 8})->Args({1920, 1080, 8})->Args({1920, 1080, 10});
}

BENCHMARK(BM_draw_full_screen)->Apply(sizes);
BENCHMARK(BM_copy_frame)->Apply(sizes);

} // namespace
