// The AVX2 entries of the compositing tables (built with the AVX2 flags;
// installed only after the kit's CPU check).
#pragma once

struct CompositingTables;

void InstallCompositingKernelsAVX2(CompositingTables &tables);
