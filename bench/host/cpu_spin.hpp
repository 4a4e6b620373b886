// What the machine gives a number of threads at this moment: each thread
// runs the same register-only arithmetic, and the speed-up is the work done
// per second by all of them over the work one does alone.  Printed next to
// a real workload's speed-up on the same counts, it separates what the
// workload loses (memory, locks, the scheduler) from what the machine does
// not have to give (other users, cores busy elsewhere).
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace fh_bench {

// Work units per second of `threads` threads spinning for about `seconds`.
inline double SpinRate(int threads, double seconds = 0.25) {
    constexpr uint64_t kUnit = 1 << 16; // iterations per unit, a few tens of microseconds
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<uint64_t> units(size_t(threads) * 8, 0); // a cache line apart
    std::vector<std::thread> spinners;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; t++)
        spinners.emplace_back([&, t] {
            uint64_t x = 0x9E3779B97F4A7C15ull + uint64_t(t), done = 0;
            while (std::chrono::steady_clock::now() < until) {
                for (uint64_t i = 0; i < kUnit; i++) x = (x ^ (x >> 29)) * 0xBF58476D1CE4E5B9ull + i;
                done++;
            }
            // Keeps the loop: its result is stored.
            units[size_t(t) * 8] = done + (x == 42);
        });
    for (auto &s : spinners) s.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t total = 0;
    for (int t = 0; t < threads; t++) total += units[size_t(t) * 8];
    return double(total) / elapsed;
}

// The spin's speed-up on `threads` over one thread, both measured now.
inline double SpinSpeedup(int threads) {
    const double one = SpinRate(1);
    return SpinRate(threads) / one;
}

} // namespace fh_bench
