// The AVX2 entries of the interpolation kernel table (built with the AVX2
// flags; installed only after the kit's CPU check).
#pragma once

#include "flow/flow_inter_kernels.hpp"

// Overwrites every entry.
void InstallFlowInterKernelsAVX2(FlowInterKernelTable &table);
