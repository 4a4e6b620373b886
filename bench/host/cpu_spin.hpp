// What the machine gives a number of threads at this moment: each thread
// runs the same register-only arithmetic, and the speed-up is the work done
// per second by all of them over the work one does alone.  Printed next to
// a real workload's speed-up on the same counts, it separates what the
// workload loses (memory, locks, the scheduler) from what the machine does
// not have to give (other users, cores busy elsewhere).
//
// Two kinds of arithmetic, because the machine does not give them alike:
// a chain of integer multiplies, each waiting for the last (light on the
// core), and the vector arithmetic of the search's sums of absolute
// differences, independent chains that keep the vector ports busy.  On a
// shared virtual machine the second can lose a fifth of its speed on all
// threads while the first loses almost nothing: clock and power limits,
// or the host's other tenants on the same cores.
#pragma once

#include <chrono>
#include <cstdint>
#include <immintrin.h>
#include <thread>
#include <vector>

namespace fh_bench {

enum class Spin { IntegerChain, VectorSums };

// One unit of the vector arithmetic, the mix of the search's scaled sums
// of absolute differences: floats multiplied, widened to doubles,
// subtracted, made absolute and added up; six independent chains (they
// fill the vector registers), some tens of microseconds.  Its result is
// returned, so the loop stays.
__attribute__((target("avx2"), always_inline)) inline __m256d VectorSumsStep(__m256 &f, __m256d sum) {
    f = _mm256_mul_ps(f, _mm256_set1_ps(0.99999994f));
    const __m256d d = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(f)), _mm256_set1_pd(0.5));
    return _mm256_add_pd(sum, _mm256_andnot_pd(_mm256_set1_pd(-0.0), d));
}

__attribute__((target("avx2"))) inline double VectorSumsUnit(double seed) {
    __m256 f[6];
    __m256d s[6];
    for (int i = 0; i < 6; i++) f[i] = _mm256_set1_ps(float(seed) + float(i)), s[i] = _mm256_setzero_pd();
    for (int k = 0; k < 4096; k++) {
        s[0] = VectorSumsStep(f[0], s[0]), s[1] = VectorSumsStep(f[1], s[1]), s[2] = VectorSumsStep(f[2], s[2]);
        s[3] = VectorSumsStep(f[3], s[3]), s[4] = VectorSumsStep(f[4], s[4]), s[5] = VectorSumsStep(f[5], s[5]);
    }
    __m256d sum = s[0];
    for (int i = 1; i < 6; i++) sum = _mm256_add_pd(sum, s[i]);
    return _mm256_cvtsd_f64(sum) * 1e-9;
}

inline uint64_t IntegerChainUnit(uint64_t x) {
    constexpr uint64_t kUnit = 1 << 16; // iterations per unit, a few tens of microseconds
    for (uint64_t i = 0; i < kUnit; i++) x = (x ^ (x >> 29)) * 0xBF58476D1CE4E5B9ull + i;
    return x;
}

// Work units per second of `threads` threads spinning for about `seconds`.
inline double SpinRate(int threads, double seconds = 0.25, Spin spin = Spin::IntegerChain) {
    // The vector kind needs AVX2; without it both columns show the integer kind.
    if (spin == Spin::VectorSums && !__builtin_cpu_supports("avx2")) spin = Spin::IntegerChain;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<uint64_t> units(size_t(threads) * 8, 0); // a cache line apart
    std::vector<std::thread> spinners;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; t++)
        spinners.emplace_back([&, t] {
            uint64_t x = 0x9E3779B97F4A7C15ull + uint64_t(t), done = 0;
            double v = 1.5 + t;
            while (std::chrono::steady_clock::now() < until) {
                if (spin == Spin::VectorSums)
                    v = VectorSumsUnit(v);
                else
                    x = IntegerChainUnit(x);
                done++;
            }
            // Keeps the loops: their results are stored.
            units[size_t(t) * 8] = done + (x == 42) + (v == 42);
        });
    for (auto &s : spinners) s.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t total = 0;
    for (int t = 0; t < threads; t++) total += units[size_t(t) * 8];
    return double(total) / elapsed;
}

// The spin's speed-up on `threads` over one thread, both measured now.
inline double SpinSpeedup(int threads, Spin spin = Spin::IntegerChain) {
    const double one = SpinRate(1, 0.25, spin);
    return SpinRate(threads, 0.25, spin) / one;
}

} // namespace fh_bench
