/*
 * Makes per-pixel vector fields from one vector per block. Make leases a set of buffers, writes
 * the block vectors into grid planes, adds the field shift, and enlarges them to luma size; chroma
 * grids are derived from the shifted luma grids and enlarged likewise. The resizers and layout are
 * fixed by the constructor, so only the leased buffers change from frame to frame.
 */
#include "flow/pixel_vector_fields.hpp"

#include "flow/block_grid_planes.hpp"

PixelFieldMaker::PixelFieldMaker(const VectorGeometry &g, bool chroma, const PixelFieldLayout &layout)
    : blocksX_(g.blocksX), blocksY_(g.blocksY), xRatioUV_(g.xRatioUV), yRatioUV_(g.yRatioUV), layout_(layout),
      luma_(g.planes[0].width, g.planes[0].height, g.blocksX, g.blocksY, g.planes[0].width, g.planes[0].height,
            g.pel),
      buffers_([layout, chroma] { return NewBuffers(layout, chroma); }) {
    const PlaneBlocks &c = g.planes[1];
    if (chroma) chroma_.emplace(c.width, c.height, g.blocksX, g.blocksY, c.width, c.height, g.pel);
}

namespace {

PixelField Allocate(int pitch, int rows) {
    PixelField field;
    field.pitch = pitch;
    // Left uninitialised to save the clearing, so readers must stay within the plane's own rows
    // and columns.
    field.x = std::make_unique_for_overwrite<int[]>(size_t(pitch) * size_t(rows));
    field.y = std::make_unique_for_overwrite<int[]>(size_t(pitch) * size_t(rows));
    return field;
}

} // namespace

std::unique_ptr<PixelFields> PixelFieldMaker::NewBuffers(const PixelFieldLayout &l, bool chroma) {
    auto f = std::make_unique<PixelFields>();
    f->luma = Allocate(l.lumaPitch, l.lumaRows);
    // Cells beyond the regular grid are never written, and stay 0.
    const size_t cells = size_t(l.gridPitch) * size_t(l.gridRows);
    f->gridX.assign(cells, 0);
    f->gridY.assign(cells, 0);
    if (chroma) {
        f->chroma = Allocate(l.chromaPitch, l.chromaRows);
        f->gridXUV.assign(cells, 0);
        f->gridYUV.assign(cells, 0);
    }
    return f;
}

PixelFieldMaker::Lease PixelFieldMaker::Make(const FakeGroupOfPlanes &vectors, int verticalShift) const {
    const PixelFieldLayout &l = layout_;
    Lease f = buffers_.Take();
    int *const x = f->gridX.data(), *const y = f->gridY.data();
    MakeVectorSmallMasks(vectors, blocksX_, blocksY_, x, l.gridPitch, y, l.gridPitch);
    // Done before the chroma grids are derived, so that chroma gets the shift too. It does not add
    // up in reused buffers, because the grid has just been rewritten.
    if (verticalShift != 0)
        for (int by = 0; by < blocksY_; by++)
            for (int bx = 0; bx < blocksX_; bx++) y[ptrdiff_t(by) * l.gridPitch + bx] += verticalShift;

    const auto enlarge = [&](const SimpleResize<int> &resizer, PixelField &field, const int *gx, const int *gy) {
        resizer.Resize(field.x.get(), field.pitch, gx, l.gridPitch, true);
        resizer.Resize(field.y.get(), field.pitch, gy, l.gridPitch, false);
    };
    enlarge(luma_, f->luma, x, y);
    if (chroma_) {
        // Covers the full pitch and all rows, including cells beyond the regular grid, hence their
        // zero fill in NewBuffers.
        VectorSmallMaskYToHalfUV(x, l.gridPitch, l.gridRows, f->gridXUV.data(), xRatioUV_);
        VectorSmallMaskYToHalfUV(y, l.gridPitch, l.gridRows, f->gridYUV.data(), yRatioUV_);
        enlarge(*chroma_, f->chroma, f->gridXUV.data(), f->gridYUV.data());
    }
    return f;
}
