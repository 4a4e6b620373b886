// The AVX2 entries of the block kernel tables (built with the AVX2 flags;
// installed only after the kit's CPU check).
#pragma once

#include "block_kernels.hpp"

// Overwrites the SAD, scaled multi-candidate SAD, scaled widening, scaled
// copy and block-sum entries of widths divisible by 4, the SATD entries of
// widths divisible by 8 and the copies of widths 4 and 8k.
void InstallBlockKernelsAVX2(BlockKernelTables &tables);
