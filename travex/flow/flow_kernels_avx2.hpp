// The AVX2 entries of the flow kernel table (built with the AVX2 flags;
// installed only after the kit's CPU check).
#pragma once

#include "flow/flow_kernels.hpp"

// Overwrites the fetch entries.
void InstallFlowKernelsAVX2(FlowKernelTable &table);
