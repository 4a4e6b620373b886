// What FlowInter and FlowFPS share: the resizers of one clip's geometry,
// the pixel vector fields and occlusion masks one interpolation reads,
// building them from parsed vector frames, the kernel pass over every
// plane and the cross-fade where no vectors can be used.
//
// Built at create and read-only afterwards; the buffers are the caller's
// (per call in FlowInter, in the instance in FlowFPS).
#pragma once

#include "compensate/interpolation_tables.hpp"
#include "flow/field_geometry.hpp"
#include "flow/flow_inter_kernels.hpp"
#include "flow/simple_resize.hpp"

#include "vsapi3.h"

#include <memory>
#include <optional>
#include <vector>

class MVClipBalls;
class MVClipDicks;
class VectorInput;

// The vector input of an interpolating filter: the "super", "mvbw" and
// "mvfw" arguments, frames sampled from the finest clip.  Throws with the
// text that follows "<name>: ".
std::unique_ptr<VectorInput> OpenVectorPair(const char *name, const VSMap *in, VSCore *core, double thscd1,
                                            double thscd2, const VSAPI *vsapi);

// One vector field at picture size, in 1/pel pixel units: [0] luma (rows of
// fieldPitch), [1] chroma (fieldPitchUV), empty for Gray.
struct PixelVectorField {
    std::vector<int> x[2], y[2];
};

// One mask at picture size, 0 … 255, laid out like the fields.
struct PixelMask {
    std::vector<double> m[2];
};

// The block-grid planes one field or mask is made from.
struct BlockGridScratch {
    std::vector<int> x, y, xUV, yUV;
    std::vector<double> mask;
};

// Everything one interpolation fills: the backward and forward fields and
// masks, and the extra fields of the median (when asked for).
struct InterpolationBuffers {
    PixelVectorField b, f, bb, ff;
    PixelMask mB, mF;
    BlockGridScratch scratch;
};

class FlowInterpolation {
public:
    // description: the backward vector clip's; chroma: the clip has planes 1
    // and 2.  Throws std::invalid_argument when a resizer cannot be made.
    FlowInterpolation(const MVClipDicks &description, bool chroma);

    InterpolationBuffers NewBuffers(bool extra) const;

    // The vector field of a parsed vector frame: its level-0 vectors, the
    // extra cells padded, enlarged to picture size (and halved for chroma).
    void BuildField(const MVClipBalls &vectors, BlockGridScratch &scratch, PixelVectorField &field) const;
    // The occlusion mask of a parsed vector frame at time256, scaled by ml.
    void BuildOcclusionMask(const MVClipBalls &vectors, bool backward, double ml, int time256,
                            BlockGridScratch &scratch, PixelMask &mask) const;

    // Runs the kernel on every plane of dst: earlier and later are frames of
    // the finest clip.  The extra fields are passed for RealFlowInterExtra.
    void Interpolate(FlowInterFunction kernel, const InterpolationBuffers &buffers, bool extra,
                     const VSFrameRef *earlier, const VSFrameRef *later, int time256, VSFrameRef *dst,
                     const VSAPI *vsapi) const;

    // dst = ((256 − t)·earlier + t·later)·(1/256) in single precision, t·later
    // rounded and (256 − t)·earlier fused onto it, over width × height of
    // plane 0 and widthUV × heightUV of planes 1 and 2 (when chroma): the
    // picture where no motion can be used.
    void CrossFade(const VSFrameRef *earlier, const VSFrameRef *later, int time256, bool chroma, VSFrameRef *dst,
                   const VSAPI *vsapi) const;

    const FlowFieldGeometry &geometry() const { return g_; }

private:
    FlowFieldGeometry g_;
    int pel_;
    int xRatioUV_, yRatioUV_;
    int hPadding_[2], vPadding_[2];
    bool chroma_;
    SimpleResize<int> lumaVectors_;
    SimpleResize<double> lumaMask_;
    std::optional<SimpleResize<int>> chromaVectors_;
    std::optional<SimpleResize<double>> chromaMask_;
    CrossFadeFunction crossFade_;  // chosen with the instance
};
