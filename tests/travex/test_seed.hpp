// Seed and random data of the toolkit's randomised tests: the seed is
// FH_TEST_SEED when set, else a fresh one, and is printed once, so that a
// failure can be repeated.
#pragma once

#include "framehost/kit/test_seed.hpp"

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

inline uint64_t TestSeed() {
    static const uint64_t seed = [] {
        const uint64_t s = fh::kit::TestSeed(std::random_device{}());
        std::printf("random seed %llu (set FH_TEST_SEED to repeat)\n", static_cast<unsigned long long>(s));
        return s;
    }();
    return seed;
}

template <typename Engine>
std::vector<float> RandomFloats(Engine &rng, size_t n, float lo = -1.0f, float hi = 2.0f) {
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(n);
    for (float &x : v) x = d(rng);
    return v;
}
