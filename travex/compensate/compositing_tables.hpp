// Dispatch tables of the compositing and averaging kernels, indexed
// [block width][block height].  Each table is filled once, on first use, and
// only read afterwards, so any number of instances may share it.
#pragma once

#include <cstddef>
#include <cstdint>

using OverlapsFunction = void (*)(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *src, ptrdiff_t src_pitch,
                                  const double *window, ptrdiff_t window_pitch);
using DegrainFunction = void (*)(int radius, uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *src,
                                 ptrdiff_t src_pitch, const uint8_t *const *refs, const ptrdiff_t *ref_pitches,
                                 double src_weight, const double *weights);

using DegrainOverlapsFunction = void (*)(int radius, uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *src,
                                         ptrdiff_t src_pitch, const uint8_t *const *refs,
                                         const ptrdiff_t *ref_pitches, double src_weight, const double *weights,
                                         const double *window, ptrdiff_t window_pitch);

using DegrainWeightsFunction = double (*)(int count, const double *thresholds, const double *sads, double *weights);

struct CompositingTables {
    OverlapsFunction overs[257][257];
    DegrainFunction degs[257][257];
    DegrainOverlapsFunction degovers[257][257];
    DegrainWeightsFunction weights;  // of one block, any size
};

// The tables a new filter instance takes (fh::kit::InstanceTable): the
// references with faster versions over them where the CPU has them, or the
// references alone while FH_SCALAR_KERNELS is set.  Call it at creation.
const CompositingTables &compositingTables();

// The references alone, for checking the faster versions.
const CompositingTables &referenceCompositingTables();

// Null when the size has no kernel or lies outside the table.
OverlapsFunction FindOverlaps(const CompositingTables &tables, int width, int height);
DegrainFunction FindDegrain(const CompositingTables &tables, int width, int height);
DegrainOverlapsFunction FindDegrainOverlaps(const CompositingTables &tables, int width, int height);
