// Interleaving the pel·pel sub-pixel copies of a padded plane into one
// picture sampled at 1/pel pixel steps: dst[pel·i + k][pel·j + m] =
// subPlanes[pel·k + m][i][j], pel·width × pel·height samples, the sub-planes
// in the pyramid's order (vertical fraction·pel + horizontal).  Samples are
// copied as raw 32-bit words, so every version gives the same bytes; all
// sub-planes share one pitch.  Pitches are in bytes.
#pragma once

#include "framehost/kit/kernels.hpp"

#include <cstddef>
#include <cstdint>

using MergeFunction = void (*)(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *const *subPlanes,
                               ptrdiff_t srcPitch, int width, int height);

namespace merge_reference {

template <int PEL> void MergePlanes(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *const *subPlanes,
                                    ptrdiff_t srcPitch, int width, int height);

} // namespace merge_reference

// Indexed by log2 of pel (0, 1, 2); pel 1 is a copy of the one plane.
struct MergeKernelTable {
    MergeFunction merge[3];
};

// The references alone, for checking the faster versions.
const MergeKernelTable &ReferenceMergeKernels();
// The references with the faster versions up to `limit` the CPU runs.
MergeKernelTable MergeKernels(fh::kit::CpuLevel limit);

// Overwrites the pel 2 and pel 4 entries (built with the AVX2 flags;
// installed only after the kit's CPU check).
void InstallMergeKernelsAVX2(MergeKernelTable &table);
