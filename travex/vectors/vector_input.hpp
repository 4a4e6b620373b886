// The vector input: everything a filter that consumes vector clips does with
// them, written once.  A consumer builds one at create from its arguments and
// asks it, in get-frame, for parsed vector frames and the block geometry.
//
// At create, in the consumer's own order of checks:
//
//   VectorInput input({.filterName = kName, .super = super.node(), .vectors = vectors.node(),
//                      .thscd1 = thscd1, .thscd2 = thscd2}, vsapi);
//   ... the filter's own checks that come after the vector clip descriptions ...
//   input.CheckClip(clip.vi);
//
// The constructor asks for frame 0 of every vector clip at once, so that
// their searches run side by side, then opens the super clip, describes
// every vector clip (the scene-change thresholds included), checks a pair's
// directions and deltas, builds the MVFilter and compares every description
// with it, and, for the flow filters, obtains the finest clip.  CheckClip compares the vector
// clips with the super clip and the clip (sizes, sample format, pel, padding,
// subsampling, lengths) and computes geometry().  Both throw FilterError or
// MVException with the text that follows "<Name>: " (GuardCreate adds it).
//
// In get-frame:
//
//   activation 0:  input.RequestVectors(n, frameCtx, vsapi);
//                  ... the filter's super, finest and clip frames ...
//   activation 2:  const VectorFrames frames = input.FetchVectors(n, frameCtx, vsapi);
//                  if (!frames[0].usable) ... the filter's no-motion path ...
//                  frames[0].vectors->block(0, k).vector, frames.geometry.planes[p] ...
//
// Frames that lie outside a vector clip are neither requested nor fetched:
// their entry comes back unusable.  Filters that read vector frame n ± d
// request and fetch single entries (RequestVector, FetchVector) with the same
// numbers.  The input is read-only after CheckClip but for its pools of
// parsed vector storage, which lock, so get-frame calls share it freely.
#pragma once

#include "plugin/instance_pool.h"
#include "plugin/vapor_core.h"
#include "super/super_clip_reader.h"
#include "vectors/mv_clip_balls.hpp"
#include "vectors/mv_clip_dicks.hpp"
#include "vectors/mv_filter.hpp"

#include "vsapi3.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The vector clips a consumer takes.
enum class VectorClips {
    Single,  // one vector clip ("vectors")
    Pair,    // mvbw and mvfw of the same delta: entry 0 backward, entry 1 forward
    Multi,   // a multi-vector clip ("mvmulti"), split into reference order:
             // backward 1, forward 1, backward 2, forward 2, ...
};

// What the consumer reads of the super clip.
enum class SuperUse {
    None,     // nothing (SCDetection)
    Pyramid,  // all six properties, checked; the pyramid is bound to super frames
    Finest,   // "Super_height" and "Super_hpad" only; frames are sampled from the
              // finest clip (Finest of the super clip, or the super clip at pel 1)
};

struct VectorInputArguments {
    const char *filterName = nullptr;  // the MVFilter's name
    SuperUse superUse = SuperUse::Pyramid;
    VSNodeRef *super = nullptr;         // borrowed; the input keeps its own reference
    const char *superName = "trv.Super";  // in the missing-properties message
    VectorClips form = VectorClips::Single;
    VSNodeRef *vectors = nullptr;       // Single and Multi, borrowed
    VSNodeRef *mvbw = nullptr;          // Pair, borrowed
    VSNodeRef *mvfw = nullptr;
    int clipFrames = 0;                 // Multi: the clip's frame count, which gives the radius
    VSCore *core = nullptr;             // Multi and Finest: for the functions invoked
    double thscd1 = kThSCD1Arg.fallback;
    double thscd2 = kThSCD2Arg.fallback;
    // Refuse super and vector clips shorter than the clip.  Off only for a
    // filter that tests every reference frame before requesting it.
    bool requireFullLength = true;
};

// One plane's blocks, from the vector clip: sizes divided by the plane's
// subsampling ratio (1 for luma and RGB).
struct PlaneBlocks {
    int width = 0, height = 0;
    int blockWidth = 0, blockHeight = 0;
    int overlapX = 0, overlapY = 0;
    int stepX = 0, stepY = 0;                 // block size - overlap of the luma grid, shifted
    int coveredWidth = 0, coveredHeight = 0;  // what the finest grid covers
    int hPadding = 0, vPadding = 0;
    int xShift = 0, yShift = 0;               // log2 of the plane's ratios
    ptrdiff_t accumulationPitch = 0;          // bytes per row of a double accumulation buffer
};

// The block geometry every vector clip of one consumer shares.  The flow
// filters' extended grid and field pitches are FlowFieldGeometryOf(
// description(0)) (flow/field_geometry.hpp).
struct VectorGeometry {
    int blocksX = 0, blocksY = 0, blockCount = 0;  // finest level
    int pel = 1, log2Pel = 0;
    int xRatioUV = 1, yRatioUV = 1;
    bool overlap = false;
    int planeCount = 1;                   // the clip's planes
    std::array<PlaneBlocks, 3> planes{};  // 0 luma (or RGB's first), 1 and 2 chroma
};

// One vector frame of one entry, parsed.
struct VectorFrame {
    const MVClipBalls *vectors = nullptr;  // null when the frame lies outside the vector clip
    bool usable = false;                   // parsed, and no scene change
    int64_t reference = 0;                 // the frame its vectors point into; may lie outside every clip
    // The entry's reused storage `vectors` points into, given back with the frame.
    std::optional<InstancePool<MVClipBalls>::Lease> storage;
};

// The vector frames of one output frame, in entry order, and the geometry.
struct VectorFrames {
    std::vector<VectorFrame> entries;
    const VectorGeometry &geometry;

    const VectorFrame &operator[](size_t k) const { return entries[k]; }
    size_t size() const { return entries.size(); }
};

class VectorInput {
public:
    static constexpr int kBackward = 0;  // entries of a pair
    static constexpr int kForward = 1;

    VectorInput(const VectorInputArguments &args, const VSAPI *vsapi);

    // Compares the vector clips with the super clip and the clip; computes
    // geometry().  Call once, after the constructor and the filter's own
    // checks that come between.
    void CheckClip(const VSVideoInfo &clip);

    int count() const { return int(vectors_.size()); }
    int radius() const { return form_ == VectorClips::Multi ? count() / 2 : 0; }
    const MVClipDicks &description(int k) const { return *descriptions_[size_t(k)]; }
    const MVFilter &filter() const { return *filter_; }
    const VectorGeometry &geometry() const { return geometry_; }
    // Pyramid: the checked geometry; Finest: height and hpad only.
    const SuperClipGeometry &superGeometry() const { return super_; }

    VSNodeRef *superNode() const { return superClip_ ? superClip_->node() : nullptr; }
    const VSVideoInfo &superInfo() const { return superClip_->vi; }
    // The clip flow filters sample (SuperUse::Finest).
    VSNodeRef *finestNode() const { return finest_ ? finest_->node() : nullptr; }
    // Content pixel (0, 0) of plane p of a finest frame: pel·padding rows and
    // columns in, with the vector clip's padding of that plane.
    const uint8_t *FinestOrigin(const VSFrameRef *frame, int p, const VSAPI *vsapi) const;
    VSNodeRef *vectorNode(int k) const { return vectors_[size_t(k)].node(); }
    int vectorFrames(int k) const { return vectors_[size_t(k)].vi.numFrames; }

    // The frame entry k's vector frame n points into (n ± delta, or -delta
    // for fixed-reference vectors).
    int64_t ReferenceFrame(int k, int64_t n) const;
    bool HasVectorFrame(int k, int64_t n) const { return n >= 0 && n < vectorFrames(k); }

    void RequestVector(int k, int64_t n, VSFrameContext *frameCtx, const VSAPI *vsapi) const;
    // Vector frame n of every entry, in entry order.
    void RequestVectors(int64_t n, VSFrameContext *frameCtx, const VSAPI *vsapi) const;

    // Fetches (when it was requested), parses and releases vector frame n of
    // entry k.  Throws MVException when the frame cannot be parsed.
    VectorFrame FetchVector(int k, int64_t n, VSFrameContext *frameCtx, const VSAPI *vsapi) const;
    VectorFrames FetchVectors(int64_t n, VSFrameContext *frameCtx, const VSAPI *vsapi) const;

private:
    void OpenSuper(const VectorInputArguments &args, const VSAPI *vsapi);
    void TakeVectorClips(const VectorInputArguments &args, const VSAPI *vsapi);
    void CheckPair() const;
    void ObtainFinest(VSCore *core, const VSAPI *vsapi);
    void CheckSizes(const VSVideoInfo &clip) const;
    void CheckSameSource(const VSVideoInfo &clip) const;
    void ComputeGeometry(const VSVideoInfo &clip);

    VectorClips form_;
    SuperUse superUse_;
    bool requireFullLength_;
    std::optional<Clip> superClip_;
    std::optional<Clip> finest_;
    SuperClipGeometry super_{};
    SuperClipProperties superProperties_{};
    std::vector<Clip> vectors_;
    std::vector<std::unique_ptr<MVClipDicks>> descriptions_;
    std::unique_ptr<MVFilter> filter_;
    VectorGeometry geometry_{};
    // Per entry: a 1080p frame's parsed vectors take most of a megabyte,
    // which a fresh allocation would page-fault in on every request.
    mutable std::vector<std::unique_ptr<InstancePool<MVClipBalls>>> parsed_;
};
