// The AVX2 entries of the resize kernel table (built with the AVX2 flags;
// installed only after the kit's CPU check).
#pragma once

#include "flow/resize_kernels.hpp"

// Overwrites every entry.
void InstallResizeKernelsAVX2(ResizeKernelTables &tables);
