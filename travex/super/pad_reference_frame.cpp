/*
 * Extends a plane's edge pixels outward into its border, columns first and then rows, so that the
 * row copies also fill the corners.
 */
#include "super/float_rows.h"
#include "super/pyramid_kernels.h"

#include <algorithm>
#include <cstring>

void PadReferenceFrame(uint8_t *plane, ptrdiff_t pitch, int hpad, int vpad, int width, int height) {
    const size_t rowBytes = size_t(width + 2 * hpad) * sizeof(float);
    for (int y = vpad; y < vpad + height; y++) {
        float *row = FloatRow(plane, pitch, y);
        // row[hpad] is the first content sample and row[hpad + width − 1] the last, so width must
        // be at least 1.
        std::fill(row, row + hpad, row[hpad]);
        std::fill(row + hpad + width, row + 2 * hpad + width, row[hpad + width - 1]);
    }
    const uint8_t *first = plane + vpad * pitch;
    const uint8_t *last = plane + (vpad + height - 1) * pitch;
    for (int y = 0; y < vpad; y++) {
        std::memcpy(plane + y * pitch, first, rowBytes);
        std::memcpy(plane + (vpad + height + y) * pitch, last, rowBytes);
    }
}
