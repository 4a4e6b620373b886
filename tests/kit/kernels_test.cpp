// The kit's kernel choice: the scalar switch, the level an instance picks,
// and filling a table level by level.
#include "framehost/kit/kernels.hpp"
#include "framehost/kit/test_seed.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        if (const char *v = std::getenv(name)) old_ = v;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> old_;
};

struct Table {
    std::string entry = "reference";
};

void InstallFake(Table &t) { t.entry = "avx2"; }

TEST(KitKernels, AnInstanceTakesTheBestLevelUnlessScalarIsForced) {
    const fh::kit::CpuLevel best = fh::kit::BestCpuLevel();
    const struct {
        const char *value;
        bool forced;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const auto &c : cases) {
        ScopedEnv env("FH_SCALAR_KERNELS", c.value);
        EXPECT_EQ(fh::kit::ScalarKernelsForced(), c.forced) << (c.value ? c.value : "unset");
        EXPECT_EQ(fh::kit::InstanceCpuLevel(), c.forced ? fh::kit::CpuLevel::Scalar : best)
            << (c.value ? c.value : "unset");

        Table t;
        fh::kit::InstallKernels(t, fh::kit::InstanceCpuLevel(), {{fh::kit::CpuLevel::Avx2, InstallFake}});
        const bool fast = !c.forced && fh::kit::CpuRuns(fh::kit::CpuLevel::Avx2);
        EXPECT_EQ(t.entry, fast ? "avx2" : "reference") << (c.value ? c.value : "unset");
    }
}

TEST(KitKernels, TheLimitStopsTheInstallation) {
    Table t;
    fh::kit::InstallKernels(t, fh::kit::CpuLevel::Scalar, {{fh::kit::CpuLevel::Avx2, InstallFake}});
    EXPECT_EQ(t.entry, "reference");
    EXPECT_TRUE(fh::kit::CpuRuns(fh::kit::CpuLevel::Scalar));
}

TEST(KitTestSeed, OneVariableOrTheFallback) {
    {
        ScopedEnv env("FH_TEST_SEED", nullptr);
        EXPECT_EQ(fh::kit::TestSeed(7), 7u);
    }
    {
        ScopedEnv env("FH_TEST_SEED", "1234");
        EXPECT_EQ(fh::kit::TestSeed(7), 1234u);
    }
    {
        ScopedEnv env("FH_TEST_SEED", "0x10");
        EXPECT_EQ(fh::kit::TestSeed(7), 16u);
    }
}

} // namespace
