// The AVX2 entries of the resize kernel table.
#pragma once

#include "flow/resize_kernels.hpp"

// Overwrites every entry when the CPU has AVX2; leaves the table as it is
// otherwise.
void InstallAvx2ResizeKernels(ResizeKernelTables &tables);
