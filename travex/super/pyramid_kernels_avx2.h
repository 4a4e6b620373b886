// The pyramid kernels compiled for AVX2 (same source as the references, so
// the same operations in the same order and bit-identical results).
#pragma once

#include "super/pyramid_kernels.h"

// Replaces the interpolation, averaging and halving entries.  Call only
// when the CPU runs AVX2 (fh::kit::CpuRuns).
void InstallPyramidKernelsAVX2(PyramidKernelTable &table);
