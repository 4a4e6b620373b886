// The toolkit's argument tables: one per function, and the rows the create
// code reads.  The signatures registered from them are held to the
// published ones, through the host, by RegistersThirteenFunctionsInOrder.
#include "compensate/block_fps_arguments.hpp"
#include "compensate/compensate_arguments.hpp"
#include "compensate/degrain_arguments.hpp"
#include "flow/flow_arguments.hpp"
#include "flow/flow_blur_arguments.hpp"
#include "flow/flow_inter_arguments.hpp"
#include "flow/mask_arguments.hpp"
#include "plugin/function_table.h"
#include "search/analyze_arguments.hpp"
#include "search/recalculate_arguments.hpp"
#include "super/super_arguments.hpp"
#include "vectors/scdetection_arguments.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

// Holds the argument tables to the list of toolkit functions and to fixed defaults and limits. One
// test matches the tables to kToolkitFunctions by count, name and namespace. The other finds
// single rows by argument name and compares their default, or asks whether they accept a given
// value.
TEST(ArgumentTables, EveryFunctionHasItsTable) {
    const fh::kit::FunctionDoc *tables[] = {&kSuperDoc,     &kFinestDoc,   &kAnalyzeDoc,   &kRecalculateDoc,
                                            &kDegrainDoc,   &kCompensateDoc, &kBlockFPSDoc, &kFlowDoc,
                                            &kFlowBlurDoc,  &kFlowInterDoc, &kFlowFPSDoc,  &kMaskDoc,
                                            &kSCDetectionDoc};
    // Adding a function stops the build here until this count is changed; the check below then
    // fails until its table joins the list above.
    static_assert(std::size(kToolkitFunctions) == 13);
    EXPECT_EQ(std::size(tables), kToolkitFunctions.size()) << "every toolkit function has its table";
    for (const fh::kit::FunctionDoc *t : tables) {
        // The search runs from table to function, so it is the equal counts, with no name
        // repeated, that show no function lacks a table.
        bool named = false;
        for (const ToolkitFunctionInfo &f : kToolkitFunctions) named = named || t->name == f.name;
        EXPECT_TRUE(named) << t->name;
        EXPECT_EQ(t->ns, "trvf");
    }
}

// The rows the create code reads its defaults from.
TEST(ArgumentTables, DefaultsOfThePublishedInterface) {
    // Default converts the stored value to the type asked for, while fallback is compared as
    // stored.
    EXPECT_EQ(fh::kit::FindArg(kSuperArgs, "pel").Default<int>(), 2);
    EXPECT_EQ(fh::kit::FindArg(kSuperArgs, "hpad").Default<int>(), 8);
    // The lookup is per function, so one name can carry different defaults: thsad is 400 here,
    // 10000 for kCompensateArgs and 200 for kRecalculateArgs.
    EXPECT_EQ(fh::kit::FindArg(kDegrainArgs, "thsad").fallback, 400);
    EXPECT_EQ(fh::kit::FindArg(kDegrainArgs, "thscd1").fallback, 400);
    EXPECT_EQ(fh::kit::FindArg(kCompensateArgs, "thsad").fallback, 10000);
    EXPECT_EQ(fh::kit::FindArg(kSCDetectionArgs, "thscd2").fallback, 130);
    EXPECT_EQ(fh::kit::FindArg(kBlockFPSArgs, "num").Default<int64_t>(), 25);
    EXPECT_EQ(fh::kit::FindArg(kBlockFPSArgs, "mode").Default<int>(), 3);
    EXPECT_EQ(fh::kit::FindArg(kRecalculateArgs, "thsad").fallback, 200);
    EXPECT_EQ(fh::kit::FindArg(kRecalculateArgs, "blksize").Default<int>(), 8);
    EXPECT_FALSE(fh::kit::FindArg(kBlockFPSArgs, "mode").Accepts(9));
    EXPECT_EQ(fh::kit::FindArg(kFlowArgs, "time").fallback, 100);
    EXPECT_FALSE(fh::kit::FindArg(kFlowArgs, "mode").Accepts(2));
    EXPECT_EQ(fh::kit::FindArg(kFlowBlurArgs, "blur").fallback, 50);
    EXPECT_FALSE(fh::kit::FindArg(kFlowBlurArgs, "prec").Accepts(0));
    // One past the limit, written through the constant so that the check follows a changed
    // maximum.
    EXPECT_FALSE(kThSCD1Arg.Accepts(kMaxThSCD1 + 1));
    // Accepting 4 but refusing 3 shows that pel is held to particular values, not to a plain
    // range.
    EXPECT_TRUE(fh::kit::FindArg(kSuperArgs, "pel").Accepts(4));
    EXPECT_FALSE(fh::kit::FindArg(kSuperArgs, "pel").Accepts(3));
}

} // namespace
