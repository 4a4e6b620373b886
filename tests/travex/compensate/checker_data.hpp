// Random data of the kernel checkers: the seed is printed, and taken from
// FH_TEST_SEED when set, so that a failure can be repeated.
#pragma once

#include "framehost/kit/test_seed.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

inline uint32_t CheckerSeed() {
    static const uint32_t seed = [] {
        const uint32_t v = uint32_t(fh::kit::TestSeed(std::random_device{}()));
        std::printf("checker seed %u (set FH_TEST_SEED to repeat)\n", v);
        return v;
    }();
    return seed;
}

inline std::vector<float> RandomFloats(std::mt19937 &rng, size_t n, float lo = -1.0f, float hi = 2.0f) {
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(n);
    for (float &x : v) x = d(rng);
    return v;
}
