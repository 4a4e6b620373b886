/*
 * Builds two process-wide kernel tables and lets a caller obtain one of them. The reference table
 * is filled first; the fast table starts as a copy of it, has entries overwritten by the
 * CPU-specific installer, and both then stay constant. PyramidKernels hands the pair to the kit,
 * which picks the one to use.
 */
#include "super/pyramid_kernels.h"
#include "framehost/kit/kernels.hpp"
#include "super/pyramid_kernels_avx2.h"
#include "super/reduce_kernel_bodies.h"

void InitPyramidKernels(PyramidKernelTable &table) {
    table.pad = PadReferenceFrame;
    // Unqualified names mean the external functions from pyramid_kernels.h, not the internal
    // copies in bodies.
    table.horizontal[int(Interpolation::Bilinear)] = HorizontalBilinear;
    table.horizontal[int(Interpolation::Bicubic)] = HorizontalBicubic;
    table.horizontal[int(Interpolation::Wiener)] = HorizontalWiener;
    table.vertical[int(Interpolation::Bilinear)] = VerticalBilinear;
    table.vertical[int(Interpolation::Bicubic)] = VerticalBicubic;
    table.vertical[int(Interpolation::Wiener)] = VerticalWiener;
    table.diagonalBilinear = DiagonalBilinear;
    table.average = AverageTwoPlanes;
    table.reduce[0] = RB2BoxAverage;
    table.reduce[1] = bodies::ReduceTwoSteps<RB2FilteredVertical, RB2FilteredHorizontalInplace>;
    table.reduce[2] = bodies::ReduceTwoSteps<RB2BilinearFilteredVertical, RB2BilinearFilteredHorizontalInplace>;
    table.reduce[3] = bodies::ReduceTwoSteps<RB2QuadraticVertical, RB2QuadraticHorizontalInplace>;
    table.reduce[4] = bodies::ReduceTwoSteps<RB2CubicVertical, RB2CubicHorizontalInplace>;
}

namespace {

// Function-local statics are filled exactly once, even with several threads
// arriving at the same time.
const PyramidKernelTable &ReferencePyramidKernels() {
    static const PyramidKernelTable table = [] {
        PyramidKernelTable t{};
        InitPyramidKernels(t);
        return t;
    }();
    return table;
}

const PyramidKernelTable &FastestPyramidKernels() {
    static const PyramidKernelTable table = [] {
        // Starting from a full copy keeps pad, which the AVX2 installer does not set, callable.
        PyramidKernelTable t = ReferencePyramidKernels();
        fh::kit::InstallKernels(t, fh::kit::BestCpuLevel(), {{fh::kit::CpuLevel::Avx2, InstallPyramidKernelsAVX2}});
        return t;
    }();
    return table;
}

} // namespace

const PyramidKernelTable &PyramidKernels() {
    // Both arguments are evaluated before the call, so the first call builds both tables.
    return fh::kit::InstanceTable(ReferencePyramidKernels(), FastestPyramidKernels());
}
