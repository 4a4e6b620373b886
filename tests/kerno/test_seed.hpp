// Seed for randomised tests: FH_TEST_SEED when set, else a fresh one.
// The seed is printed so that a failure can be replayed.
#pragma once

#include "framehost/kit/test_seed.hpp"

#include <cstdint>
#include <iostream>
#include <random>

inline uint32_t test_seed() {
    static const uint32_t seed = [] {
        const uint32_t s = uint32_t(fh::kit::TestSeed(std::random_device{}()));
        std::cout << "[ seed     ] FH_TEST_SEED=" << s << "\n";
        return s;
    }();
    return seed;
}
