/*
 * Turns parsed vector frames into picture-size vector fields and occlusion masks, then hands them
 * plane by plane to an interpolation kernel. The constructor sizes the resizers from the clip's
 * geometry, NewBuffers allocates matching planes, and the two Build methods must fill these before
 * Interpolate reads them. CrossFade needs none of the buffers. The methods write only to what the
 * caller passes in, so calls running at once need separate buffers.
 */
#include "flow/flow_interpolation.hpp"

#include "compensate/interpolation_tables.hpp"
#include "flow/block_grid_planes.hpp"
#include "flow/block_masks.hpp"
#include "plugin/arguments.h"
#include "plugin/host_handles.h"
#include "vectors/mv_clip_balls.hpp"
#include "vectors/mv_clip_dicks.hpp"
#include "vectors/vector_input.hpp"

#include <stdexcept>

std::unique_ptr<VectorInput> OpenVectorPair(const char *name, const VSMap *in, VSCore *core, double thscd1,
                                            double thscd2, const VSAPI *vsapi) {
    const NodeHandle super = ReadClip(vsapi, in, "super");
    const NodeHandle mvbw = ReadClip(vsapi, in, "mvbw"), mvfw = ReadClip(vsapi, in, "mvfw");
    return std::make_unique<VectorInput>(VectorInputArguments{.filterName = name,
                                                              .superUse = SuperUse::Finest,
                                                              .super = super.get(),
                                                              .form = VectorClips::Pair,
                                                              .mvbw = mvbw.get(),
                                                              .mvfw = mvfw.get(),
                                                              .core = core,
                                                              .thscd1 = thscd1,
                                                              .thscd2 = thscd2},
                                         vsapi);
}

// The class declares g_ ahead of the resizers, and members are initialised in that order, so g_ is
// ready when they read it. The vector resizers take the picture size and pel for clamping; the
// mask resizers get zeros there, as mask values are not positions.
FlowInterpolation::FlowInterpolation(const MVClipDicks &d, bool chroma)
    : g_(FlowFieldGeometryOf(d)), pel_(d.pel), xRatioUV_(d.xRatioUV), yRatioUV_(d.yRatioUV),
      hPadding_{d.hPadding, d.hPadding / d.xRatioUV}, vPadding_{d.vPadding, d.vPadding / d.yRatioUV},
      chroma_(chroma),
      lumaVectors_(g_.extendedWidth, g_.extendedHeight, g_.extendedBlockCountX, g_.extendedBlockCountY, d.width,
                   d.height, d.pel),
      lumaMask_(g_.extendedWidth, g_.extendedHeight, g_.extendedBlockCountX, g_.extendedBlockCountY, 0, 0, 0),
      crossFade_(interpolationTables().crossFade) {
    if (chroma) {
        chromaVectors_.emplace(g_.extendedWidthUV, g_.extendedHeightUV, g_.extendedBlockCountX,
                               g_.extendedBlockCountY, g_.widthUV, g_.heightUV, d.pel);
        chromaMask_.emplace(g_.extendedWidthUV, g_.extendedHeightUV, g_.extendedBlockCountX, g_.extendedBlockCountY,
                            0, 0, 0);
    }
}

InterpolationBuffers FlowInterpolation::NewBuffers(bool extra) const {
    InterpolationBuffers b;
    const size_t cells = size_t(g_.extendedBlockCountX) * g_.extendedBlockCountY;
    // Sized for the extended block grid the resizers write, not just the picture the kernels read.
    const size_t luma = size_t(g_.fieldPitch) * g_.extendedHeight;
    const size_t uv = chroma_ ? size_t(g_.fieldPitchUV) * g_.extendedHeightUV : 0;
    for (PixelVectorField *f : {&b.b, &b.f, &b.bb, &b.ff}) {
        // Without extra, bb and ff stay empty, so such a set must not be used to build those two
        // fields or go to Interpolate with extra set.
        if (!extra && (f == &b.bb || f == &b.ff)) continue;
        f->x[0].assign(luma, 0), f->y[0].assign(luma, 0);
        f->x[1].assign(uv, 0), f->y[1].assign(uv, 0);
    }
    for (PixelMask *m : {&b.mB, &b.mF}) m->m[0].assign(luma, 0.0), m->m[1].assign(uv, 0.0);
    b.scratch.x.assign(cells, 0), b.scratch.y.assign(cells, 0);
    if (chroma_) b.scratch.xUV.assign(cells, 0), b.scratch.yUV.assign(cells, 0);
    b.scratch.mask.assign(cells, 0.0);
    return b;
}

void FlowInterpolation::BuildField(const MVClipBalls &vectors, BlockGridScratch &s, PixelVectorField &field) const {
    const int bx = g_.extendedBlockCountX, by = g_.extendedBlockCountY;
    MakeVectorSmallMasks(vectors, g_.blockCountX, g_.blockCountY, s.x.data(), bx, s.y.data(), bx);
    // Padding has to come before the enlargement and the chroma step, since both read the full
    // extended grid while the vectors fill only the real block counts.
    CheckAndPadSmallY(s.x.data(), s.y.data(), bx, by, g_.blockCountX, g_.blockCountY);
    lumaVectors_.Resize(field.x[0].data(), g_.fieldPitch, s.x.data(), bx, true);
    lumaVectors_.Resize(field.y[0].data(), g_.fieldPitch, s.y.data(), bx, false);
    if (!chroma_) return;
    // Each component takes the ratio of its own axis, as the two differ in 4:2:2 (x 2, y 1). The
    // source cells are already padded, so chroma needs no padding of its own.
    VectorSmallMaskYToHalfUV(s.x.data(), bx, by, s.xUV.data(), xRatioUV_);
    VectorSmallMaskYToHalfUV(s.y.data(), bx, by, s.yUV.data(), yRatioUV_);
    chromaVectors_->Resize(field.x[1].data(), g_.fieldPitchUV, s.xUV.data(), bx, true);
    chromaVectors_->Resize(field.y[1].data(), g_.fieldPitchUV, s.yUV.data(), bx, false);
}

void FlowInterpolation::BuildOcclusionMask(const MVClipBalls &vectors, bool backward, double ml, int time256,
                                           BlockGridScratch &s, PixelMask &mask) const {
    const int bx = g_.extendedBlockCountX;
    MakeVectorOcclusionMaskTime(vectors, backward, g_.blockCountX, g_.blockCountY, ml, 1.0, pel_, s.mask.data(), bx,
                                time256, g_.blockStepX, g_.blockStepY);
    CheckAndPadMaskSmall(s.mask.data(), bx, g_.extendedBlockCountY, g_.blockCountX, g_.blockCountY);
    // One small mask serves luma and chroma with no ratio applied, since an occlusion value is not
    // a displacement.
    lumaMask_.Resize(mask.m[0].data(), g_.fieldPitch, s.mask.data(), bx);
    if (chroma_) chromaMask_->Resize(mask.m[1].data(), g_.fieldPitchUV, s.mask.data(), bx);
}

void FlowInterpolation::Interpolate(FlowInterFunction kernel, const InterpolationBuffers &b, bool extra,
                                    const VSFrameRef *earlier, const VSFrameRef *later, int time256,
                                    VSFrameRef *dst, const VSAPI *vsapi) const {
    for (int p = 0; p < (chroma_ ? 3 : 1); p++) {
        // Planes 1 and 2 share one field and one mask.
        const int c = p == 0 ? 0 : 1;
        const ptrdiff_t pitch = vsapi->getStride(earlier, p);
        // Both frames come from the finest clip, whose frames share a layout.
        if (vsapi->getStride(later, p) != pitch) throw std::runtime_error("finest frames of different layouts.");
        // Byte offset of the picture's first sample inside the border. Padding is in pixels, so
        // pel turns it into finest samples of 4 bytes: pel 2, both paddings 16 and a pitch of 4096
        // give 2·(16·4096 + 16·4) = 131200, which is row 32, column 32.
        const ptrdiff_t origin = ptrdiff_t(pel_) * (ptrdiff_t(vPadding_[c]) * pitch + ptrdiff_t(hPadding_[c]) * 4);
        FlowInterPlanes planes;
        planes.dst = vsapi->getWritePtr(dst, p);
        planes.dstPitch = vsapi->getStride(dst, p);
        planes.prefB = vsapi->getReadPtr(later, p) + origin;
        planes.prefF = vsapi->getReadPtr(earlier, p) + origin;
        planes.refPitch = pitch;
        planes.VXB = b.b.x[c].data(), planes.VYB = b.b.y[c].data();
        planes.VXF = b.f.x[c].data(), planes.VYF = b.f.y[c].data();
        planes.mB = b.mB.m[c].data(), planes.mF = b.mF.m[c].data();
        if (extra) {
            planes.VXBB = b.bb.x[c].data(), planes.VYBB = b.bb.y[c].data();
            planes.VXFF = b.ff.x[c].data(), planes.VYFF = b.ff.y[c].data();
        }
        planes.fieldPitch = c == 0 ? g_.fieldPitch : g_.fieldPitchUV;
        planes.width = c == 0 ? g_.width : g_.widthUV;
        planes.height = c == 0 ? g_.height : g_.heightUV;
        planes.time256 = time256;
        // Counted from the origin, so the left border is taken off: at pel 1, a 672-sample row
        // with padding 16 gives 672 − 1 − 16 = 655.
        planes.lastColumn = vsapi->getFrameWidth(earlier, p) - 1 - pel_ * hPadding_[c];
        kernel(planes);
    }
}

// Reads start at each plane's first byte with no origin added, so these frames must be unpadded
// and picture-sized, unlike those of Interpolate. At time256 = 64, earlier weighs 192/256 and
// later 64/256.
void FlowInterpolation::CrossFade(const VSFrameRef *earlier, const VSFrameRef *later, int time256, bool chroma,
                                  VSFrameRef *dst, const VSAPI *vsapi) const {
    const FlowFieldGeometry &g = g_;
    for (int p = 0; p < (chroma ? 3 : 1); p++)
        crossFade_(vsapi->getWritePtr(dst, p), vsapi->getStride(dst, p), vsapi->getReadPtr(later, p),
             vsapi->getStride(later, p), vsapi->getReadPtr(earlier, p), vsapi->getStride(earlier, p),
             p == 0 ? g.width : g.widthUV, p == 0 ? g.height : g.heightUV, time256);
}
