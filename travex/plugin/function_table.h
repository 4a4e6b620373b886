// The thirteen toolkit functions: registered name and the filter mode their
// instances are created with, in registration order.  The signatures come
// from the functions' argument tables.
#pragma once

#include "framehost/kit/arguments.hpp"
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
    int filterMode;
};

inline constexpr std::array<ToolkitFunctionInfo, 13> kToolkitFunctions = {{
    {"Super", fmParallel},
    {"Analyze", fmParallel},
    {"Degrain", fmParallel},
    {"Compensate", fmParallel},
    {"Recalculate", fmParallel},
    {"Mask", fmParallel},
    {"Finest", fmParallel},
    {"Flow", fmParallel},
    {"FlowBlur", fmParallel},
    {"FlowInter", fmParallel},
    {"FlowFPS", fmParallelRequests},
    {"BlockFPS", fmParallel},
    {"SCDetection", fmParallel},
}};

constexpr const ToolkitFunctionInfo &FunctionInfo(ToolkitFunction f) {
    return kToolkitFunctions[static_cast<std::size_t>(f)];
}

// The one registration call of a filter module: name, the signature of its
// argument table, create callback, null function data.
inline void RegisterToolkitFunction(ToolkitFunction f, const fh::kit::FunctionDoc &arguments, VSPublicFunction create,
                                    VSRegisterFunction registerFunc, VSPlugin *plugin) {
    registerFunc(FunctionInfo(f).name, fh::kit::Signature(arguments).c_str(), create, nullptr, plugin);
}
