// The arguments of SCDetection.
#pragma once

#include "vectors/scene_change_arguments.hpp"

// Gathers one filter's argument rows and reference text as constant data. The rows feed the
// function description below them, and both threshold rows come from the shared definitions, so
// changing a default or range there changes it here as well.
inline constexpr fh::kit::Arg kSCDetectionArgs[] = {
    {.name = "clip", .type = fh::kit::ArgType::Clip, .rangeText = "any format; the vector clip's length",
     .meaning = "the clip whose frames get the properties"},
    {.name = "vectors", .type = fh::kit::ArgType::Clip, .rangeText = "a vector clip made by Analyze",
     .meaning = "the vectors whose blocks are counted"},
    kThSCD1Arg,
    kThSCD2Arg,
};

inline constexpr fh::kit::FunctionDoc kSCDetectionDoc = {
    "trvf", "SCDetection", kSCDetectionArgs,
    "Marks scene changes by the share of blocks whose match is worse than thscd1.",
    "clip, each frame with the integer property _SceneChangeNext (backward vectors) or _SceneChangePrev (forward "
    "vectors) set to 1 at a scene change and 0 elsewhere.",
    kSceneChangeNotes};
