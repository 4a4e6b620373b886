// Built with the AVX2 flags (contraction off, so nothing is fused).
// Reached only through InstallPyramidKernelsAVX2 after the kit's CPU check.
#include "super/pyramid_kernels_avx2.h"
#include "super/reduce_kernel_bodies.h"
#include "super/subpel_kernel_bodies.h"

// Overwrites entries with this translation unit's own copies of the kernels. The pad entry is not
// touched, so the table must already hold the references when it arrives here.
void InstallPyramidKernelsAVX2(PyramidKernelTable &table) {
    // The bodies prefix matters: without it the name would mean the reference function declared in
    // pyramid_kernels.h, and the entry would gain nothing from the AVX2 flags.
    table.horizontal[int(Interpolation::Bilinear)] = bodies::HorizontalBilinear;
    table.horizontal[int(Interpolation::Bicubic)] = bodies::HorizontalBicubic;
    table.horizontal[int(Interpolation::Wiener)] = bodies::HorizontalWiener;
    table.vertical[int(Interpolation::Bilinear)] = bodies::VerticalBilinear;
    table.vertical[int(Interpolation::Bicubic)] = bodies::VerticalBicubic;
    table.vertical[int(Interpolation::Wiener)] = bodies::VerticalWiener;
    table.diagonalBilinear = bodies::DiagonalBilinear;
    table.average = bodies::AverageTwoPlanes;
    table.reduce[0] = bodies::RB2BoxAverage;
    // Both steps are template arguments from bodies, so the whole halving is built with these
    // flags.
    table.reduce[1] = bodies::ReduceTwoSteps<bodies::RB2FilteredVertical, bodies::RB2FilteredHorizontalInplace>;
    table.reduce[2] = bodies::ReduceTwoSteps<bodies::RB2BilinearFilteredVertical, bodies::RB2BilinearFilteredHorizontalInplace>;
    table.reduce[3] = bodies::ReduceTwoSteps<bodies::RB2QuadraticVertical, bodies::RB2QuadraticHorizontalInplace>;
    table.reduce[4] = bodies::ReduceTwoSteps<bodies::RB2CubicVertical, bodies::RB2CubicHorizontalInplace>;
}
