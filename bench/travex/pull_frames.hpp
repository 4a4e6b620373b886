// Fetching every frame of a clip from several threads, as a script's
// consumer would, for the search benchmarks.
#pragma once

#include <framehost/host.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// Frames per second of fetching every frame of clip with `threads` pullers.
inline double Pull(const fh::Clip &clip, int threads) {
    const int count = clip.num_frames();
    std::atomic<int> next{0};
    std::vector<std::thread> pullers;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < std::max(1, threads); t++)
        pullers.emplace_back([&] {
            for (int n; (n = next++) < count;) clip.frame(n);
        });
    for (auto &t : pullers) t.join();
    return count / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
