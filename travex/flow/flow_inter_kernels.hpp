// The three interpolation kernels of FlowInter and FlowFPS and the table
// the filters read.  The scalar references, templated over pel, are in
// flow_inter_kernel_bodies.h.
//
// Each kernel writes width × height samples of one plane at time position
// time256 between two frames: F, the earlier (frame n, prefF), and B, the
// later (frame nref, prefB), both planes of the finest clip at their content
// origin, sampled at 1/pel pixel steps.  The sample of F for output pixel
// (x, y) displaced by (a, b) finest samples lies at row pel·y + b, column
// pel·x + a.  Displacements scale a vector field value v by s/256 with an
// arithmetic shift, s·v >> 8 = floor(s·v / 256), no rounding term.
//
// Pixel planes: VXF, VYF the vectors of B toward F; VXB, VYB those of F
// toward B; mF, mB the occlusion masks (0 … 255) of the forward and the
// backward prediction; for RealFlowInterExtra also VXFF, VYFF (F toward the
// frame before it) and VXBB, VYBB (B toward the frame after it).  The
// vectors come from the clamping resizer, so every displaced position lies
// inside the picture (the one exception is handled where it arises).
//
// Samples are widened to double and combined in the order the bodies give;
// faster versions do the same operations in the same order, so their
// results are bit-identical.
#pragma once

#include <cstddef>
#include <cstdint>

struct FlowInterPlanes {
    uint8_t *dst = nullptr;
    ptrdiff_t dstPitch = 0;             // bytes
    const uint8_t *prefB = nullptr;     // the later frame
    const uint8_t *prefF = nullptr;     // the earlier frame
    ptrdiff_t refPitch = 0;             // bytes, both frames
    const int *VXB = nullptr, *VXF = nullptr, *VYB = nullptr, *VYF = nullptr;
    const double *mB = nullptr, *mF = nullptr;
    const int *VXBB = nullptr, *VXFF = nullptr, *VYBB = nullptr, *VYFF = nullptr;  // RealFlowInterExtra only
    ptrdiff_t fieldPitch = 0;           // elements, every pixel plane
    int width = 0, height = 0;
    int time256 = 0;
    // The rightmost column, in finest samples from the content origin, that
    // the reference rows hold (for pel 1: width − 1 plus the right border).
    int lastColumn = 0;
};

using FlowInterFunction = void (*)(const FlowInterPlanes &planes);

enum class FlowInterKind { Inter, Extra, Simple };

// Indexed [kind][pel]; entries exist for pel 1, 2 and 4 only.
struct FlowInterKernelTable {
    FlowInterFunction kernels[3][5];
};

// The table a new filter instance takes (fh::kit::InstanceTable): the
// references with faster versions where the CPU has them, or the references
// alone while FH_SCALAR_KERNELS is set.  Filled once, on first use, and only
// read afterwards; call it at creation.
const FlowInterKernelTable &FlowInterKernels();
// The references alone, for checking the faster versions.
const FlowInterKernelTable &ReferenceFlowInterKernels();

// Null for a pel without kernels.
FlowInterFunction FindFlowInter(const FlowInterKernelTable &table, FlowInterKind kind, int pel);
