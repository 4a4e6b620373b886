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
};

// How a plane addresses positions in 1/pel pixels relative to padded pixel
// (0, 0), in values a loop can keep in registers.  The caller keeps the
// position inside the padded area.
struct PelAddressing {
    const uint8_t *const *subPlanes = nullptr;
    ptrdiff_t pitch = 0;
    int64_t mask = 0;
    int log2Pel = 0;

    PelAddressing() = default;
    explicit PelAddressing(const SearchPlane &p)
        : subPlanes(p.subPlanes), pitch(p.pitch), mask(p.pel - 1), log2Pel(p.log2Pel) {}
    const uint8_t *At(int64_t X, int64_t Y) const {
        return subPlanes[((Y & mask) << log2Pel) + (X & mask)] + pitch * (Y >> log2Pel) + 4 * (X >> log2Pel);
    }
};

// The planes of one level searched together: Y, and U and V with chroma.
struct SearchFrame {
    SearchPlane planes[3];
};
