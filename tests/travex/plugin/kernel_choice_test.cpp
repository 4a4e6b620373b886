// Every toolkit kernel family gives a new filter instance the references
// while FH_SCALAR_KERNELS is set and the fastest tables otherwise; the
// switch is read when an instance takes its tables, not once per process.
#include "compensate/compositing_tables.hpp"
#include "compensate/interpolation_tables.hpp"
#include "flow/flow_inter_kernels.hpp"
#include "flow/resize_kernels.hpp"
#include "search/block_kernels.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

TEST(KernelChoice, TheSwitchIsReadForEachNewInstance) {
    const char *saved = std::getenv("FH_SCALAR_KERNELS");
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const bool forced : {true, false, true}) {
        if (forced) setenv("FH_SCALAR_KERNELS", "1", 1);
        else unsetenv("FH_SCALAR_KERNELS");
        // The fastest tables are objects of their own even where the CPU
        // adds nothing to the references.
        auto expect = [&](const void *taken, const void *references, const char *family) {
            if (forced) EXPECT_EQ(taken, references) << family;
            else EXPECT_NE(taken, references) << family;
        };
        expect(&BlockKernels(), &ReferenceBlockKernels(), "block");
        expect(&compositingTables(), &referenceCompositingTables(), "compositing");
        expect(&interpolationTables(), &referenceInterpolationTables(), "interpolation");
        expect(&ResizeKernels(), &ReferenceResizeKernels(), "resize");
        expect(&FlowInterKernels(), &ReferenceFlowInterKernels(), "flow interpolation");
    }
    if (old) setenv("FH_SCALAR_KERNELS", old->c_str(), 1);
    else unsetenv("FH_SCALAR_KERNELS");
}

} // namespace
