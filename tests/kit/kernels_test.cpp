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
    // A null value removes the variable for the scope. The name is kept as a pointer, not copied,
    // so it must outlive the object, as the string literals passed here do.
    ScopedEnv(const char *name, const char *value) : name_(name) {
        // The old value is copied into a string before anything changes, because a later setenv or
        // unsetenv may invalidate the pointer from getenv.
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
    // Empty means the variable was not set at all, which the destructor must tell apart from a
    // variable set to an empty string.
    std::optional<std::string> old_;
};

// The initial entry is what remains when no installer runs, so the tests can see that nothing was
// installed.
struct Table {
    std::string entry = "reference";
};

void InstallFake(Table &t) { t.entry = "avx2"; }
void InstallFake512(Table &t) { t.entry = "avx512"; }

TEST(KitKernels, AnInstanceTakesTheBestLevelUnlessScalarIsForced) {
    const ScopedEnv uncapped("FH_CPU_LEVEL", nullptr);   // the suite may run under a cap
    const fh::kit::CpuLevel best = fh::kit::BestCpuLevel();
    // Unset, empty and "0" leave the switch off; the other two values turn it on, so the value
    // need not be "1".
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
        // Without AVX2 on the machine the reference entry is expected in both situations, so the
        // test holds there as well.
        const bool fast = !c.forced && fh::kit::CpuRuns(fh::kit::CpuLevel::Avx2);
        EXPECT_EQ(t.entry, fast ? "avx2" : "reference") << (c.value ? c.value : "unset");
    }
}

TEST(KitKernels, TheLimitStopsTheInstallation) {
    using fh::kit::CpuLevel;
    const struct {
        CpuLevel limit;
        const char *entry;
    } cases[] = {{CpuLevel::Scalar, "reference"},
                 {CpuLevel::Avx2, fh::kit::CpuRuns(CpuLevel::Avx2) ? "avx2" : "reference"},
                 {CpuLevel::Avx512, fh::kit::CpuRuns(CpuLevel::Avx512) ? "avx512"
                                    : fh::kit::CpuRuns(CpuLevel::Avx2)   ? "avx2"
                                                                         : "reference"}};
    for (const auto &c : cases) {
        Table t;
        // Both installers write the same entry. With limit Avx512 on a machine that runs both
        // levels, the later one in the list has to win for the entry to read avx512.
        fh::kit::InstallKernels(t, c.limit, {{CpuLevel::Avx2, InstallFake}, {CpuLevel::Avx512, InstallFake512}});
        EXPECT_EQ(t.entry, c.entry) << fh::kit::CpuLevelName(c.limit);
    }
    EXPECT_TRUE(fh::kit::CpuRuns(CpuLevel::Scalar));
}

// FH_CPU_LEVEL caps the level of new instances at a named faster level;
// other values ("scalar" too) cap nothing, and the scalar switch still wins.
TEST(KitKernels, TheLevelCapOfNewInstances) {
    using fh::kit::CpuLevel;
    const CpuLevel best = fh::kit::BestCpuLevel();
    // This relies on the levels being ordered from slow to fast. With best at Avx512 a cap of Avx2
    // gives Avx2; with best at Scalar the same cap leaves Scalar, since a cap cannot raise the
    // level.
    const auto capped = [&](CpuLevel cap) { return best < cap ? best : cap; };
    // The upper-case "AVX2" is expected to cap nothing, so the names are matched with regard to
    // case.
    const struct {
        const char *cap, *scalar;
        CpuLevel expected;
    } cases[] = {{nullptr, nullptr, best},
                 {"scalar", nullptr, best},
                 {"avx2", nullptr, capped(CpuLevel::Avx2)},
                 {"avx512", nullptr, best},
                 {"AVX2", nullptr, best},
                 {"", nullptr, best},
                 {"avx2", "1", CpuLevel::Scalar}};
    for (const auto &c : cases) {
        ScopedEnv cap("FH_CPU_LEVEL", c.cap), scalar("FH_SCALAR_KERNELS", c.scalar);
        EXPECT_EQ(fh::kit::InstanceCpuLevel(), c.expected)
            << (c.cap ? c.cap : "unset") << " / " << (c.scalar ? c.scalar : "unset");
    }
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
        // The hexadecimal prefix must be honoured: a purely decimal reading would stop at the x
        // and yield 0 instead of 16.
        ScopedEnv env("FH_TEST_SEED", "0x10");
        EXPECT_EQ(fh::kit::TestSeed(7), 16u);
    }
}

} // namespace
