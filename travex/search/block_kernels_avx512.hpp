// The AVX-512 entries of the block kernel tables (built with the AVX-512
// flags; installed only after the kit's CPU check, over the AVX2 ones).
#pragma once

#include "block_kernels.hpp"

// Overwrites the scaled multi-candidate SAD entries of widths divisible by 8
// and the two-plane SAD entries of widths 4 and 8k.
void InstallBlockKernelsAVX512(BlockKernelTables &tables);
