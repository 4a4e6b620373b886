// The AVX2 entries of the block kernel tables.
#pragma once

#include "block_kernels.hpp"

bool CpuHasAvx2();
// Overwrites the SAD and block-sum entries of widths divisible by 4, the
// SATD entries of widths divisible by 8 and the copies of widths 4 and 8k.
void InstallAvx2BlockKernels(BlockKernelTables &tables);
