// The seed of randomised tests: FH_TEST_SEED when set (decimal, or hex
// with 0x), else the test's own fallback.  Tests print the seed they use,
// so that a failure can be replayed with FH_TEST_SEED=<seed>.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace fh::kit {

inline constexpr const char *kTestSeedVariable = "FH_TEST_SEED";

inline std::uint64_t TestSeed(std::uint64_t fallback) {
    const char *v = std::getenv(kTestSeedVariable);
    return v && *v ? std::uint64_t(std::strtoull(v, nullptr, 0)) : fallback;
}

} // namespace fh::kit
