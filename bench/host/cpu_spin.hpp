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
// shared virtual machine the second can lose a fifth to nearly half of its
// speed on all threads while the first loses almost nothing: clock and
// power limits, or the host's other tenants on the same cores.
#pragma once

#include "framehost/kit/kernels.hpp"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace fh_bench {

enum class Spin { IntegerChain, VectorSums };

// One unit of the vector arithmetic (vector_spin_avx2.cpp, built for
// AVX2); its result is returned, so the loop stays.  Only after a CPU check.
double VectorSumsUnitAVX2(double seed);

inline uint64_t IntegerChainUnit(uint64_t x) {
    constexpr uint64_t kUnit = 1 << 16; // iterations per unit, a few tens of microseconds
    for (uint64_t i = 0; i < kUnit; i++) x = (x ^ (x >> 29)) * 0xBF58476D1CE4E5B9ull + i;
    return x;
}

// Work units per second of `threads` threads spinning for about `seconds`.
inline double SpinRate(int threads, double seconds = 0.25, Spin spin = Spin::IntegerChain) {
    // The vector kind needs AVX2; without it both columns show the integer kind.
    if (spin == Spin::VectorSums && !fh::kit::CpuRuns(fh::kit::CpuLevel::Avx2)) spin = Spin::IntegerChain;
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
                    v = VectorSumsUnitAVX2(v);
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
