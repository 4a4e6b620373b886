// The arguments of FlowInter and FlowFPS, which share their clips and masks.
#pragma once

#include "vectors/scene_change_arguments.hpp"

// Both functions' lists copy these entries by index, so inserting or reordering one means changing
// kFlowInterArgs and kFlowFPSArgs too.
inline constexpr fh::kit::Arg kFlowSourceArgs[] = {
    {.name = "clip", .type = fh::kit::ArgType::Clip, .rangeText = "32-bit float, constant format and size",
     .meaning = "the source; the output has its format and size"},
    {.name = "super", .type = fh::kit::ArgType::Clip, .rangeText = "Super of clip",
     .meaning = "the super clip whose finest level (Finest of it at pel above 1) is sampled"},
    {.name = "mvbw", .type = fh::kit::ArgType::Clip, .rangeText = "Analyze(super, isb=1)",
     .meaning = "the backward vectors"},
    {.name = "mvfw", .type = fh::kit::ArgType::Clip, .rangeText = "Analyze(super, isb=0), the same delta",
     .meaning = "the forward vectors"},
};

// The lower limit stands here only as text; both create functions test ml > 0 themselves and read
// the fallback straight from this entry.
inline constexpr fh::kit::Arg kMlArg = {
    .name = "ml", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 100, .rangeText = "> 0",
    .meaning = "occlusion mask scale: the larger, the weaker the masks"};

// mvflowinterCreate looks up time and blend here by name, so renaming an entry means changing the
// lookup and the key read from the map as well. time carries low and high for the Accepts call
// there; its fallback of 50 becomes 128 of 256, half way.
inline constexpr fh::kit::Arg kFlowInterArgs[] = {
    kFlowSourceArgs[0],
    kFlowSourceArgs[1],
    kFlowSourceArgs[2],
    kFlowSourceArgs[3],
    {.name = "time", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 50, .low = 0, .high = 100,
     .unit = "percent", .meaning = "the position of the new frame between frame n and its reference"},
    kMlArg,
    {.name = "blend", .optional = true, .fallback = 1, .rangeText = "0 or not 0",
     .meaning = "at a scene change: true cross-fades frame n and the reference, false gives frame n"},
    kThSCD1Arg,
    kThSCD2Arg,
};

// Initialised by position, so the two descriptive strings could be swapped without a compile
// error.
inline constexpr fh::kit::FunctionDoc kFlowInterDoc = {
    "trvf", "FlowInter", kFlowInterArgs,
    "A frame between each frame and its reference, at time percent of the way, along per-pixel vectors, with "
    "occlusion masks where objects cover or uncover the background.",
    "a clip with clip's format, size, length and frame rate.", kSceneChangeNotes};

// Leaving out num and den gives 25/1; doubling the clip's rate has to be asked for with 0 for
// both. mask carries low and high for the Accepts test in mvflowfpsCreate, which also finds num,
// den and blend by these names.
inline constexpr fh::kit::Arg kFlowFPSArgs[] = {
    kFlowSourceArgs[0],
    kFlowSourceArgs[1],
    kFlowSourceArgs[2],
    kFlowSourceArgs[3],
    {.name = "num", .optional = true, .fallback = 25, .rangeText = "0 (with den: twice the clip's rate) or more",
     .unit = "frames", .meaning = "numerator of the output frame rate"},
    {.name = "den", .optional = true, .fallback = 1, .rangeText = "0 (with num: twice the clip's rate) or more",
     .unit = "seconds", .meaning = "denominator of the output frame rate"},
    {.name = "mask", .optional = true, .fallback = 2, .low = 0, .high = 2,
     .meaning = "0 simple blend, 1 with occlusion masks, 2 also the median against the farther pair where its "
                "vectors are usable"},
    kMlArg,
    {.name = "blend", .optional = true, .fallback = 1, .rangeText = "0 or not 0",
     .meaning = "where the vectors are unusable: true cross-fades the two source frames, false gives the earlier"},
    kThSCD1Arg,
    kThSCD2Arg,
};

// The scene change notes are the same as FlowInter's, as both functions hand thscd1 and thscd2 to
// OpenVectorPair.
inline constexpr fh::kit::FunctionDoc kFlowFPSDoc = {
    "trvf", "FlowFPS", kFlowFPSArgs,
    "Frame-rate conversion along per-pixel vectors: every output frame is interpolated between the two source "
    "frames around its time, source frames are passed through where the times meet.",
    "a clip at num/den frames per second covering the same duration, with clip's format and size.",
    kSceneChangeNotes};
