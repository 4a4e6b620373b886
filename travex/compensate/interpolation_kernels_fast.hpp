// Faster versions of the block interpolation kernels, installed over the
// references in the table when the CPU supports them.
#pragma once

struct InterpolationTables;

void InstallFastInterpolationKernels(InterpolationTables &tables);
