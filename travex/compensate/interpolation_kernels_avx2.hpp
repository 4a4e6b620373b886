// The AVX2 entries of the block interpolation tables (built with the AVX2
// flags; installed only after the kit's CPU check).
#pragma once

struct InterpolationTables;

void InstallInterpolationKernelsAVX2(InterpolationTables &tables);
