// Seed of the random test data: printed, and taken from TRAVEX_TEST_SEED when set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline uint64_t TestSeed() {
    static const uint64_t seed = [] {
        const char *env = std::getenv("TRAVEX_TEST_SEED");
        const uint64_t s = env ? std::strtoull(env, nullptr, 10) : 20261220u;
        std::printf("random seed %llu (set TRAVEX_TEST_SEED to repeat)\n", static_cast<unsigned long long>(s));
        return s;
    }();
    return seed;
}
