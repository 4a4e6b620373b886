#include "super/pyramid_kernels.h"

namespace {

template <void (*Vertical)(uint8_t *, const uint8_t *, ptrdiff_t, ptrdiff_t, int, int),
          void (*Horizontal)(uint8_t *, ptrdiff_t, int, int)>
void ReduceTwoSteps(uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int dstWidth,
                    int dstHeight) {
    Vertical(dst, src, dstPitch, srcPitch, 2 * dstWidth, dstHeight);
    Horizontal(dst, dstPitch, dstWidth, dstHeight);
}

} // namespace

void InitPyramidKernels(PyramidKernelTable &table) {
    table.pad = PadReferenceFrame;
    table.horizontal[int(Interpolation::Bilinear)] = HorizontalBilinear;
    table.horizontal[int(Interpolation::Bicubic)] = HorizontalBicubic;
    table.horizontal[int(Interpolation::Wiener)] = HorizontalWiener;
    table.vertical[int(Interpolation::Bilinear)] = VerticalBilinear;
    table.vertical[int(Interpolation::Bicubic)] = VerticalBicubic;
    table.vertical[int(Interpolation::Wiener)] = VerticalWiener;
    table.diagonalBilinear = DiagonalBilinear;
    table.average = AverageTwoPlanes;
    table.reduce[0] = RB2BoxAverage;
    table.reduce[1] = ReduceTwoSteps<RB2FilteredVertical, RB2FilteredHorizontalInplace>;
    table.reduce[2] = ReduceTwoSteps<RB2BilinearFilteredVertical, RB2BilinearFilteredHorizontalInplace>;
    table.reduce[3] = ReduceTwoSteps<RB2QuadraticVertical, RB2QuadraticHorizontalInplace>;
    table.reduce[4] = ReduceTwoSteps<RB2CubicVertical, RB2CubicHorizontalInplace>;
}

const PyramidKernelTable &PyramidKernels() {
    // A function-local static is filled exactly once, even with several
    // threads arriving at the same time.
    static const PyramidKernelTable table = [] {
        PyramidKernelTable t{};
        InitPyramidKernels(t);
        return t;
    }();
    return table;
}
