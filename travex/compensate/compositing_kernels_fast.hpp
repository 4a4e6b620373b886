// Faster versions of the compositing kernels, installed over the references
// in the table when the CPU supports them.
#pragma once

struct CompositingTables;

void InstallFastCompositingKernels(CompositingTables &tables);
