// The pixel vector fields of one parsed vector frame: its finest vectors as
// block-grid planes, enlarged to picture size by the resizers, for luma and,
// halved by the chroma ratios, for chroma.  Shared by the flow filters that
// warp or blur along the vectors alone (Flow, FlowBlur).
#pragma once

#include "flow/simple_resize.hpp"
#include "plugin/instance_pool.h"
#include "vectors/vector_input.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class FakeGroupOfPlanes;

// Sizes of the buffers: the block-grid planes (pitch and rows in cells) and
// the luma and chroma fields (pitch and rows in elements).  Rows and pitches
// must hold at least the regular grid and the plane sizes.
struct PixelFieldLayout {
    int gridPitch = 0, gridRows = 0;
    int lumaPitch = 0, lumaRows = 0;
    int chromaPitch = 0, chromaRows = 0;
};

// The two components of one plane's field.  Only the plane's own rows and
// columns are written; the rest of each row is left as it was allocated.
struct PixelField {
    std::unique_ptr<int[]> x, y;
    ptrdiff_t pitch = 0;
};

// The fields of one frame and the block-grid planes they are enlarged
// from, kept together so that a frame request allocates nothing.
struct PixelFields {
    PixelField luma;
    PixelField chroma;  // empty without chroma
    std::vector<int> gridX, gridY, gridXUV, gridYUV;
    const PixelField &plane(int p) const { return p == 0 ? luma : chroma; }
};

class PixelFieldMaker {
public:
    // Resizers over the regular grid, clamping to the picture: luma
    // (width, height), chroma (the plane-1 sizes) when `chroma` is set.
    PixelFieldMaker(const VectorGeometry &geometry, bool chroma, const PixelFieldLayout &layout);

    using Lease = InstancePool<PixelFields>::Lease;

    // The fields of one frame, in buffers the instance keeps for the next
    // frame.  verticalShift (1/pel units, the field shift) is added to
    // every vertical block vector before enlarging.
    Lease Make(const FakeGroupOfPlanes &vectors, int verticalShift) const;

private:
    static std::unique_ptr<PixelFields> NewBuffers(const PixelFieldLayout &layout, bool chroma);

    int blocksX_, blocksY_;
    int xRatioUV_, yRatioUV_;
    PixelFieldLayout layout_;
    SimpleResize<int> luma_;
    std::optional<SimpleResize<int>> chroma_;
    mutable InstancePool<PixelFields> buffers_;
};
