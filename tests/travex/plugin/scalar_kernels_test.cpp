#include "plugin/scalar_kernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The one switch every travex kernel table reads, under the name the other
// plugins read too.
TEST(ScalarKernels, ForcedByFhScalarKernels) {
    const char *saved = std::getenv("FH_SCALAR_KERNELS");
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    const struct {
        std::optional<std::string> value;
        bool forced;
    } cases[] = {{std::nullopt, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true}};
    for (const auto &c : cases) {
        if (c.value)
            setenv("FH_SCALAR_KERNELS", c.value->c_str(), 1);
        else
            unsetenv("FH_SCALAR_KERNELS");
        EXPECT_EQ(travex::ScalarKernelsForced(), c.forced) << (c.value ? "\"" + *c.value + "\"" : "unset");
    }
    // The names the toolkit once read no longer switch anything.
    unsetenv("FH_SCALAR_KERNELS");
    for (const char *other : {"TRAVEX_SCALAR_KERNELS", "TRAVEX_REFERENCE_KERNELS"}) {
        setenv(other, "1", 1);
        EXPECT_FALSE(travex::ScalarKernelsForced()) << other;
        unsetenv(other);
    }
    if (old) setenv("FH_SCALAR_KERNELS", old->c_str(), 1);
}

} // namespace
