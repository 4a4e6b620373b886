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
    field.x = std::make_unique_for_overwrite<int[]>(size_t(pitch) * size_t(rows));
    field.y = std::make_unique_for_overwrite<int[]>(size_t(pitch) * size_t(rows));
    return field;
}

} // namespace

std::unique_ptr<PixelFields> PixelFieldMaker::NewBuffers(const PixelFieldLayout &l, bool chroma) {
    auto f = std::make_unique<PixelFields>();
    f->luma = Allocate(l.lumaPitch, l.lumaRows);
    if (chroma) f->chroma = Allocate(l.chromaPitch, l.chromaRows);
    return f;
}

PixelFieldMaker::Lease PixelFieldMaker::Make(const FakeGroupOfPlanes &vectors, int verticalShift) const {
    const PixelFieldLayout &l = layout_;
    const size_t cells = size_t(l.gridPitch) * size_t(l.gridRows);
    std::vector<int> smallX(cells, 0), smallY(cells, 0);
    MakeVectorSmallMasks(vectors, blocksX_, blocksY_, smallX.data(), l.gridPitch, smallY.data(), l.gridPitch);
    if (verticalShift != 0)
        for (int &v : smallY) v += verticalShift;

    Lease f = buffers_.Take();
    const auto enlarge = [&](const SimpleResize<int> &resizer, PixelField &field, const int *x, const int *y) {
        resizer.Resize(field.x.get(), field.pitch, x, l.gridPitch, true);
        resizer.Resize(field.y.get(), field.pitch, y, l.gridPitch, false);
    };
    enlarge(luma_, f->luma, smallX.data(), smallY.data());
    if (chroma_) {
        std::vector<int> chromaX(cells), chromaY(cells);
        VectorSmallMaskYToHalfUV(smallX.data(), l.gridPitch, l.gridRows, chromaX.data(), xRatioUV_);
        VectorSmallMaskYToHalfUV(smallY.data(), l.gridPitch, l.gridRows, chromaY.data(), yRatioUV_);
        enlarge(*chroma_, f->chroma, chromaX.data(), chromaY.data());
    }
    return f;
}
