// Read-only view of one plane of one pyramid level, as the block search
// addresses it: pel*pel sub-planes of paddedWidth x paddedHeight samples,
// content pixel (0, 0) at hPad, vPad of each.
#pragma once

#include <cstddef>
#include <cstdint>

struct SearchPlane {
    const uint8_t *subPlanes[16] = {};
    ptrdiff_t pitch = 0;
    int width = 0;
    int height = 0;
    int hPad = 0;
    int vPad = 0;
    int pel = 1;
    int log2Pel = 0;

    // Content pixel (x, y) of the full-pixel sub-plane.
    const uint8_t *ContentPointer(int64_t x, int64_t y) const {
        return subPlanes[0] + pitch * (vPad + y) + 4 * (hPad + x);
    }
    // Position in 1/pel pixels relative to content pixel (0, 0); the caller
    // keeps it inside the padded area.
    const uint8_t *PelPointer(int64_t x, int64_t y) const {
        const int64_t X = x + int64_t(pel) * hPad;
        const int64_t Y = y + int64_t(pel) * vPad;
        const int64_t mask = pel - 1;
        return subPlanes[(Y & mask) * pel + (X & mask)] + pitch * (Y >> log2Pel) + 4 * (X >> log2Pel);
    }
};

// The planes of one level searched together: Y, and U and V with chroma.
struct SearchFrame {
    SearchPlane planes[3];
};
