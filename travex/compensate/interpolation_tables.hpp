// Dispatch table of the block interpolation kernels, indexed by BlockFPS's
// mode (0 .. 8), and the cross-fade.  Filled once, on first use, and only
// read afterwards, so any number of instances may share it.
#pragma once

#include <cstddef>
#include <cstdint>

using RealResultBlockFunction = void (*)(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *mcb, ptrdiff_t mcb_pitch,
                                         const uint8_t *mcf, ptrdiff_t mcf_pitch, const uint8_t *right,
                                         ptrdiff_t right_pitch, const uint8_t *left, ptrdiff_t left_pitch,
                                         const double *mask_b, ptrdiff_t mask_pitch, const double *mask_f,
                                         const double *mask_o, int width, int height, int t);
using CrossFadeFunction = void (*)(uint8_t *dst, ptrdiff_t dst_pitch, const uint8_t *right, ptrdiff_t right_pitch,
                                   const uint8_t *left, ptrdiff_t left_pitch, int width, int height, int t);

inline constexpr int kInterpolationModes = 9;

struct InterpolationTables {
    RealResultBlockFunction results[kInterpolationModes];
    CrossFadeFunction crossFade;
};

// Puts the six combinations (in InterpolationMode order) under the nine
// modes: 0 .. 2 the first three, 3 .. 5 and 6 .. 8 the masked ones.
void SetInterpolationModes(InterpolationTables &tables, const RealResultBlockFunction (&combinations)[6]);

// The table a new filter instance takes (fh::kit::InstanceTable): the
// references with faster versions over them where the CPU has them, or the
// references alone while FH_SCALAR_KERNELS is set.  Call it at creation.
const InterpolationTables &interpolationTables();

// The references alone, for checking the faster versions.
const InterpolationTables &referenceInterpolationTables();

// Which masks mode (0 .. 8) reads: the occlusion masks for 3 .. 5, the SAD
// masks for 6 .. 8; maskF and maskB for 3, 4, 6, 7; maskO for 4, 5, 7, 8.
constexpr bool ModeUsesMasks(int mode) { return mode >= 3; }
constexpr bool ModeUsesSadMasks(int mode) { return mode >= 6; }
constexpr bool ModeUsesOcclusionProduct(int mode) { return mode >= 3 && mode % 3 != 0; }
