// Seed for randomised tests: FH_TEST_SEED when set, else a fresh one.
// The seed is printed so that a failure can be replayed.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>

inline uint32_t test_seed() {
    static const uint32_t seed = [] {
        const char *v = std::getenv("FH_TEST_SEED");
        const uint32_t s = v && *v ? uint32_t(std::strtoul(v, nullptr, 0)) : std::random_device{}();
        std::cout << "[ seed     ] FH_TEST_SEED=" << s << "\n";
        return s;
    }();
    return seed;
}
