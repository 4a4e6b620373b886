// Seed of the random test data: printed, and taken from FH_TEST_SEED when set.
#pragma once

#include "framehost/kit/test_seed.hpp"

#include <cstdint>
#include <cstdio>

inline uint64_t TestSeed() {
    static const uint64_t seed = [] {
        const uint64_t s = fh::kit::TestSeed(20261220u);
        std::printf("random seed %llu (set FH_TEST_SEED to repeat)\n", static_cast<unsigned long long>(s));
        return s;
    }();
    return seed;
}
