// The filter instance of every kerno function, read-only after creation
// but for its pool of workspaces, which guards itself.
#pragma once

#include "morph_kernels.hpp"
#include "morph_plan.hpp"
#include "morph_workspace.hpp"

#include "framehost/kit/instance_pool.hpp"
#include "vsapi4.h"

#include <cstdint>
#include <memory>

namespace kerno {

struct KernoInstance {
    VSNode *node = nullptr;      // input clip, owned
    VSVideoInfo vi{};            // output description (integer format)
    uint8_t *selem = nullptr;    // structuring element, owned (malloc)
    int shape = 0;
    int size = 0;
    int operation = 0;
    // Prepared once from the element and the CPU.
    MorphPlan plan;
    MorphKernels kernels{};
    mutable fh::kit::InstancePool<MorphWorkspace> workspaces{[] { return std::make_unique<MorphWorkspace>(); }};
};

} // namespace kerno
