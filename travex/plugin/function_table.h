// The thirteen toolkit functions: registered name, exact argument signature
// and the filter mode their instances are created with, in registration order.
#pragma once

#include "vsapi3.h"

#include <array>
#include <cstddef>

enum class ToolkitFunction {
    Super,
    Analyze,
    Degrain,
    Compensate,
    Recalculate,
    Mask,
    Finest,
    Flow,
    FlowBlur,
    FlowInter,
    FlowFPS,
    BlockFPS,
    SCDetection,
};

struct ToolkitFunctionInfo {
    const char *name;
    const char *signature;
    int filterMode;
};

inline constexpr std::array<ToolkitFunctionInfo, 13> kToolkitFunctions = {{
    {"Super", "clip:clip;hpad:int:opt;vpad:int:opt;pel:int:opt;levels:int:opt;chroma:int:opt;sharp:int:opt;rfilter:int:opt;pelclip:clip:opt;", fmParallel},
    {"Analyze", "super:clip;radius:int:opt;blksize:int:opt;blksizev:int:opt;levels:int:opt;search:int:opt;searchparam:int:opt;pelsearch:int:opt;isb:int:opt;lambda:float:opt;chroma:int:opt;delta:int:opt;truemotion:int:opt;lsad:float:opt;plevel:int:opt;global:int:opt;pnew:int:opt;pzero:int:opt;pglobal:int:opt;overlap:int:opt;overlapv:int:opt;divide:int:opt;badsad:float:opt;badrange:int:opt;meander:int:opt;trymany:int:opt;fields:int:opt;tff:int:opt;search_coarse:int:opt;dct:int:opt;", fmParallel},
    {"Degrain", "clip:clip;super:clip;mvmulti:clip;thsad:float[]:opt;thsad2:float[]:opt;plane:int:opt;limit:float[]:opt;thscd1:float:opt;thscd2:float:opt;", fmParallel},
    {"Compensate", "clip:clip;super:clip;vectors:clip;cclip:clip:opt;scbehavior:int:opt;thsad:float:opt;thsad2:float:opt;fields:int:opt;time:float:opt;thscd1:float:opt;thscd2:float:opt;tff:int:opt;", fmParallel},
    {"Recalculate", "super:clip;vectors:clip;thsad:float:opt;smooth:int:opt;blksize:int:opt;blksizev:int:opt;search:int:opt;searchparam:int:opt;lambda:float:opt;chroma:int:opt;truemotion:int:opt;pnew:int:opt;overlap:int:opt;overlapv:int:opt;divide:int:opt;meander:int:opt;fields:int:opt;tff:int:opt;dct:int:opt;", fmParallel},
    {"Mask", "clip:clip;vectors:clip;ml:float:opt;gamma:float:opt;kind:int:opt;time:float:opt;ysc:float:opt;thscd1:float:opt;thscd2:float:opt;", fmParallel},
    {"Finest", "super:clip;", fmParallel},
    {"Flow", "clip:clip;super:clip;vectors:clip;cclip:clip:opt;time:float:opt;mode:int:opt;fields:int:opt;thscd1:float:opt;thscd2:float:opt;tff:int:opt;", fmParallel},
    {"FlowBlur", "clip:clip;super:clip;mvbw:clip;mvfw:clip;blur:float:opt;prec:int:opt;thscd1:float:opt;thscd2:float:opt;", fmParallel},
    {"FlowInter", "clip:clip;super:clip;mvbw:clip;mvfw:clip;time:float:opt;ml:float:opt;blend:int:opt;thscd1:float:opt;thscd2:float:opt;", fmParallel},
    {"FlowFPS", "clip:clip;super:clip;mvbw:clip;mvfw:clip;num:int:opt;den:int:opt;mask:int:opt;ml:float:opt;blend:int:opt;thscd1:float:opt;thscd2:float:opt;", fmParallelRequests},
    {"BlockFPS", "clip:clip;super:clip;mvbw:clip;mvfw:clip;num:int:opt;den:int:opt;mode:int:opt;ml:float:opt;blend:int:opt;thscd1:float:opt;thscd2:float:opt;", fmParallel},
    {"SCDetection", "clip:clip;vectors:clip;thscd1:float:opt;thscd2:float:opt;", fmParallel},
}};

constexpr const ToolkitFunctionInfo &FunctionInfo(ToolkitFunction f) {
    return kToolkitFunctions[static_cast<std::size_t>(f)];
}

// The one registration call of a filter module: name, signature, create
// callback, null function data.
inline void RegisterToolkitFunction(ToolkitFunction f, VSPublicFunction create, VSRegisterFunction registerFunc,
                                    VSPlugin *plugin) {
    registerFunc(FunctionInfo(f).name, FunctionInfo(f).signature, create, nullptr, plugin);
}
