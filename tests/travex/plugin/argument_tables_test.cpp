// The toolkit's argument tables: the signatures registered from them, and
// the rows the create code reads.
#include "compensate/block_fps_arguments.hpp"
#include "compensate/compensate_arguments.hpp"
#include "compensate/degrain_arguments.hpp"
#include "flow/flow_arguments.hpp"
#include "flow/flow_blur_arguments.hpp"
#include "flow/flow_inter_arguments.hpp"
#include "flow/mask_arguments.hpp"
#include "plugin/function_table.h"
#include "plugin/registration.h"
#include "search/analyze_arguments.hpp"
#include "search/recalculate_arguments.hpp"
#include "super/super_arguments.hpp"
#include "vectors/scdetection_arguments.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The signatures as the toolkit registered them when they were literal
// strings; the generated ones must stay the same to the byte.
constexpr std::pair<std::string_view, std::string_view> kPublishedSignatures[] = {
    {"Super", "clip:clip;hpad:int:opt;vpad:int:opt;pel:int:opt;levels:int:opt;chroma:int:opt;sharp:int:opt;"
              "rfilter:int:opt;pelclip:clip:opt;"},
    {"Analyze", "super:clip;radius:int:opt;blksize:int:opt;blksizev:int:opt;levels:int:opt;search:int:opt;"
                "searchparam:int:opt;pelsearch:int:opt;isb:int:opt;lambda:float:opt;chroma:int:opt;delta:int:opt;"
                "truemotion:int:opt;lsad:float:opt;plevel:int:opt;global:int:opt;pnew:int:opt;pzero:int:opt;"
                "pglobal:int:opt;overlap:int:opt;overlapv:int:opt;divide:int:opt;badsad:float:opt;"
                "badrange:int:opt;meander:int:opt;trymany:int:opt;fields:int:opt;tff:int:opt;"
                "search_coarse:int:opt;dct:int:opt;"},
    {"Degrain", "clip:clip;super:clip;mvmulti:clip;thsad:float[]:opt;thsad2:float[]:opt;plane:int:opt;"
                "limit:float[]:opt;thscd1:float:opt;thscd2:float:opt;"},
    {"Compensate", "clip:clip;super:clip;vectors:clip;cclip:clip:opt;scbehavior:int:opt;thsad:float:opt;"
                   "thsad2:float:opt;fields:int:opt;time:float:opt;thscd1:float:opt;thscd2:float:opt;tff:int:opt;"},
    {"Recalculate", "super:clip;vectors:clip;thsad:float:opt;smooth:int:opt;blksize:int:opt;blksizev:int:opt;"
                    "search:int:opt;searchparam:int:opt;lambda:float:opt;chroma:int:opt;truemotion:int:opt;"
                    "pnew:int:opt;overlap:int:opt;overlapv:int:opt;divide:int:opt;meander:int:opt;fields:int:opt;"
                    "tff:int:opt;dct:int:opt;"},
    {"Mask", "clip:clip;vectors:clip;ml:float:opt;gamma:float:opt;kind:int:opt;time:float:opt;ysc:float:opt;"
             "thscd1:float:opt;thscd2:float:opt;"},
    {"Finest", "super:clip;"},
    {"Flow", "clip:clip;super:clip;vectors:clip;cclip:clip:opt;time:float:opt;mode:int:opt;fields:int:opt;"
             "thscd1:float:opt;thscd2:float:opt;tff:int:opt;"},
    {"FlowBlur", "clip:clip;super:clip;mvbw:clip;mvfw:clip;blur:float:opt;prec:int:opt;thscd1:float:opt;"
                 "thscd2:float:opt;"},
    {"FlowInter", "clip:clip;super:clip;mvbw:clip;mvfw:clip;time:float:opt;ml:float:opt;blend:int:opt;"
                  "thscd1:float:opt;thscd2:float:opt;"},
    {"FlowFPS", "clip:clip;super:clip;mvbw:clip;mvfw:clip;num:int:opt;den:int:opt;mask:int:opt;ml:float:opt;"
                "blend:int:opt;thscd1:float:opt;thscd2:float:opt;"},
    {"BlockFPS", "clip:clip;super:clip;mvbw:clip;mvfw:clip;num:int:opt;den:int:opt;mode:int:opt;ml:float:opt;"
                 "blend:int:opt;thscd1:float:opt;thscd2:float:opt;"},
    {"SCDetection", "clip:clip;vectors:clip;thscd1:float:opt;thscd2:float:opt;"},
};

// The plugin handle stands in for the list the registrations are written to.
void VS_CC Record(const char *name, const char *args, VSPublicFunction, void *, VSPlugin *plugin) {
    reinterpret_cast<std::vector<std::pair<std::string, std::string>> *>(plugin)->emplace_back(name, args);
}

TEST(ArgumentTables, RegistrationKeepsThePublishedSignatures) {
    std::vector<std::pair<std::string, std::string>> registered;
    VSPlugin *plugin = reinterpret_cast<VSPlugin *>(&registered);
    for (void (*registration)(VSRegisterFunction, VSPlugin *) :
         {mvsuperRegister, mvanalyzeRegister, mvdegrainRegister, mvcompensateRegister, mvrecalculateRegister,
          mvmaskRegister, mvfinestRegister, mvflowRegister, mvflowblurRegister, mvflowinterRegister,
          mvflowfpsRegister, mvblockfpsRegister, mvscdetectionRegister})
        registration(Record, plugin);
    ASSERT_EQ(registered.size(), std::size(kPublishedSignatures));
    for (size_t i = 0; i < registered.size(); ++i) {
        EXPECT_EQ(registered[i].first, kPublishedSignatures[i].first);
        EXPECT_EQ(registered[i].first, kToolkitFunctions[i].name);
        EXPECT_EQ(registered[i].second, kPublishedSignatures[i].second) << registered[i].first;
    }
}

TEST(ArgumentTables, EveryFunctionHasItsTable) {
    const fh::kit::FunctionDoc *tables[] = {&kSuperDoc,     &kFinestDoc,   &kAnalyzeDoc,   &kRecalculateDoc,
                                            &kDegrainDoc,   &kCompensateDoc, &kBlockFPSDoc, &kFlowDoc,
                                            &kFlowBlurDoc,  &kFlowInterDoc, &kFlowFPSDoc,  &kMaskDoc,
                                            &kSCDetectionDoc};
    static_assert(std::size(kToolkitFunctions) == 13);
    EXPECT_EQ(std::size(tables), kToolkitFunctions.size()) << "every toolkit function has its table";
    for (const fh::kit::FunctionDoc *t : tables) {
        bool named = false;
        for (const ToolkitFunctionInfo &f : kToolkitFunctions) named = named || t->name == f.name;
        EXPECT_TRUE(named) << t->name;
        EXPECT_EQ(t->ns, "trvf");
    }
}

// The rows the create code reads its defaults from.
TEST(ArgumentTables, DefaultsOfThePublishedInterface) {
    EXPECT_EQ(fh::kit::FindArg(kSuperArgs, "pel").Default<int>(), 2);
    EXPECT_EQ(fh::kit::FindArg(kSuperArgs, "hpad").Default<int>(), 8);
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
    EXPECT_FALSE(kThSCD1Arg.Accepts(kMaxThSCD1 + 1));
    EXPECT_TRUE(fh::kit::FindArg(kSuperArgs, "pel").Accepts(4));
    EXPECT_FALSE(fh::kit::FindArg(kSuperArgs, "pel").Accepts(3));
}

} // namespace
