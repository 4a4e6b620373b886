// Expr evaluation speed: the compiled row evaluator against a per-pixel
// stack interpreter of the same program (the obvious alternative), on
// 1920-sample float rows.  Compare the two figures of one run.
#include "expr_eval.hpp"
#include "expr_program.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;

const char *const kExpressions[] = {
    "x 255 *",
    "x y - abs 2 * x y + 0.5 * max 255 min",
    "x 128 > x y + 2 / x y - abs ? dup * sqrt",
};

std::vector<std::vector<float>> inputs() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(0.0f, 255.0f);
    std::vector<std::vector<float>> clips(2, std::vector<float>(kWidth));
    for (auto &c : clips)
        for (float &v : c) v = d(rng);
    return clips;
}

void BM_RowEvaluator(benchmark::State &state) {
    auto clips = inputs();
    fh::expr::Program p = fh::expr::compile(kExpressions[state.range(0)], 2);
    fh::expr::Registers regs(p);
    std::vector<float> out(kWidth);
    for (auto _ : state) {
        // As Expr does on float clips: rows used in place, no copies.
        for (int x0 = 0; x0 < kWidth; x0 += fh::expr::kChunk) {
            int n = std::min(fh::expr::kChunk, kWidth - x0);
            for (const fh::expr::Load &l : p.loads) regs.point(l.reg, clips[size_t(l.clip)].data() + x0);
            regs.point(p.result, out.data() + x0);
            fh::expr::execute(p, regs.table(), n);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth);
    state.SetLabel(kExpressions[state.range(0)]);
}

// The ideal for "x 255 *": one plain loop.
void BM_HandLoop(benchmark::State &state) {
    auto clips = inputs();
    std::vector<float> out(kWidth);
    for (auto _ : state) {
        const float *x = clips[0].data();
        for (int i = 0; i < kWidth; ++i) out[size_t(i)] = x[i] * 255.0f;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth);
    state.SetLabel(kExpressions[0]);
}

// The same program run pixel by pixel over a value stack.
void BM_PixelInterpreter(benchmark::State &state) {
    auto clips = inputs();
    std::vector<std::string> tokens;
    std::istringstream in(kExpressions[state.range(0)]);
    for (std::string t; in >> t;) tokens.push_back(t);
    std::vector<float> out(kWidth);
    for (auto _ : state) {
        for (int x = 0; x < kWidth; ++x) {
            float stack[16];
            int sp = 0;
            for (const std::string &t : tokens) {
                if (t == "x") stack[sp++] = clips[0][size_t(x)];
                else if (t == "y") stack[sp++] = clips[1][size_t(x)];
                else if (t == "+") { --sp; stack[sp - 1] += stack[sp]; }
                else if (t == "-") { --sp; stack[sp - 1] -= stack[sp]; }
                else if (t == "*") { --sp; stack[sp - 1] *= stack[sp]; }
                else if (t == "/") { --sp; stack[sp - 1] /= stack[sp]; }
                else if (t == ">") { --sp; stack[sp - 1] = stack[sp - 1] > stack[sp] ? 1.0f : 0.0f; }
                else if (t == "max") { --sp; stack[sp - 1] = std::max(stack[sp - 1], stack[sp]); }
                else if (t == "min") { --sp; stack[sp - 1] = std::min(stack[sp - 1], stack[sp]); }
                else if (t == "abs") stack[sp - 1] = std::fabs(stack[sp - 1]);
                else if (t == "sqrt") stack[sp - 1] = std::sqrt(stack[sp - 1]);
                else if (t == "dup") { stack[sp] = stack[sp - 1]; ++sp; }
                else if (t == "?") { sp -= 2; stack[sp - 1] = stack[sp - 1] > 0 ? stack[sp] : stack[sp + 1]; }
                else stack[sp++] = std::stof(t);
            }
            out[size_t(x)] = stack[0];
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth);
    state.SetLabel(kExpressions[state.range(0)]);
}

// Compile time by expression length: tokens per second stay level when
// compiling is linear.  Half the tokens are distinct constants, the worst
// case for lookups of constants and registers.
void BM_CompileTokens(benchmark::State &state) {
    int tokens = int(state.range(0));
    std::string expr = "x";
    for (int i = 1; i + 1 < tokens; i += 2) expr += " " + std::to_string(i) + " +";
    for (auto _ : state) benchmark::DoNotOptimize(fh::expr::compile(expr, 1));
    state.SetItemsProcessed(int64_t(state.iterations()) * tokens);
    state.SetLabel(std::to_string(tokens) + " tokens");
}

BENCHMARK(BM_CompileTokens)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowEvaluator)->DenseRange(0, 2);
BENCHMARK(BM_PixelInterpreter)->DenseRange(0, 2);
BENCHMARK(BM_HandLoop);

} // namespace

BENCHMARK_MAIN();
