/*
 * Turns a consumer's vector and super clips into checked, parsed input for its frame work. The
 * constructor fills vectors_, descriptions_ and parsed_ with one element per clip, so an index k
 * means the same clip in all three. CheckClip has to follow, because it compares the clips and
 * fills geometry_. For each output frame, vector frames are requested first and then fetched with
 * the same k and n; fetching leases pooled storage, parses into it and hands it out inside a
 * VectorFrame.
 */
#include "vectors/vector_input.hpp"

#include "plugin/arguments.h"
#include "plugin/ask_ahead.h"
#include "plugin/callback_guard.h"
#include "plugin/host_handles.h"
#include "plugin/vapor_globals.h"
#include "super/plane_geometry.h"
#include "vectors/vector_layout.hpp"

#include <algorithm>
#include <string>

namespace {

// Sample type and bit depth are left out here; CheckClip has tested them on the clip before this
// runs.
bool SameFormatFamily(const VSFormat &a, const VSFormat &b) {
    return a.colorFamily == b.colorFamily && a.subSamplingW == b.subSamplingW && a.subSamplingH == b.subSamplingH;
}

// Invokes function (of the plugin with that identifier) on one clip argument.
Clip InvokeOnClip(VSCore *core, const char *identifier, const char *function, const char *key, VSNodeRef *clip,
                  const VSAPI *vsapi) {
    MapHandle args(vsapi->createMap(), vsapi);
    // The map takes its own reference to the node, so the caller still owns clip.
    vsapi->propSetNode(args.get(), key, clip, paReplace);
    std::string error;
    VSNodeRef *node = InvokeByIdentifier(core, identifier, function, args.get(), error);
    if (!node) throw FilterError(error);
    return Clip(node);
}

// The radius a multi-vector clip of that many frames has for the clip (0
// when it cannot come from a search with a radius).
int MultiRadius(int vectorFrames, int clipFrames) { return clipFrames > 0 ? vectorFrames / clipFrames / 2 : 0; }

// Frame 0 of every vector clip is read one after another below; asked for
// all at once first, their searches run side by side instead of one by one.
void AskForFirstVectorFrames(const VectorInputArguments &args, const VSAPI *vsapi) {
    // A null node is skipped, and the count is cut to the clip's own length so that no frame past
    // its end is asked for.
    const auto ask = [&](VSNodeRef *node, int frames) {
        if (!node) return;
        const int count = std::min(frames, vsapi->getVideoInfo(node)->numFrames);
        for (int n = 0; n < count; n++) AskAhead(node, n, vsapi);
    };
    switch (args.form) {
    case VectorClips::Single: ask(args.vectors, 1); return;
    case VectorClips::Pair: ask(args.mvbw, 1); ask(args.mvfw, 1); return;
    case VectorClips::Multi: {
        const int frames = vsapi->getVideoInfo(args.vectors)->numFrames;
        // Frame 0 of every split entry lies in the first group of 2 * radius frames, so for radius
        // 2 frames 0 to 3 are asked for. Radius 0 asks for nothing, and TakeVectorClips then
        // throws.
        ask(args.vectors, 2 * MultiRadius(frames, args.clipFrames));
        return;
    }
    }
}

} // namespace

// The order of steps matters: descriptions are built from vectors_, the pair and similarity checks
// read the descriptions, and ObtainFinest needs both superClip_ and the pel of entry 0.
VectorInput::VectorInput(const VectorInputArguments &args, const VSAPI *vsapi)
    : form_(args.form), superUse_(args.superUse), requireFullLength_(args.requireFullLength) {
    AskForFirstVectorFrames(args, vsapi);
    OpenSuper(args, vsapi);
    TakeVectorClips(args, vsapi);
    for (const Clip &v : vectors_) {
        descriptions_.push_back(std::make_unique<MVClipDicks>(v.node(), args.thscd1, args.thscd2, vsapi));
        // The factory keeps a raw pointer to the description. It stays valid while descriptions_
        // grows because the object itself is on the heap, and parsed_ is declared after
        // descriptions_, so the pools are destroyed first.
        parsed_.push_back(std::make_unique<InstancePool<MVClipBalls>>(
            [description = descriptions_.back().get(), vsapi] {
                return std::make_unique<MVClipBalls>(description, vsapi);
            }));
    }
    if (form_ == VectorClips::Pair) CheckPair();
    // Multi: forward 1; Pair: mvfw.
    const int reference = form_ == VectorClips::Single ? 0 : 1;
    // Index 1 exists in both forms that use it: Pair adds two clips, and Multi has thrown already
    // unless the radius is at least 1.
    filter_ = std::make_unique<MVFilter>(*descriptions_[size_t(reference)], args.filterName);
    if (form_ == VectorClips::Multi)
        for (const auto &d : descriptions_) filter_->CheckSimilarity(*d, "mvmulti");
    if (form_ == VectorClips::Pair) {
        filter_->CheckSimilarity(*descriptions_[kForward], "mvfw");
        filter_->CheckSimilarity(*descriptions_[kBackward], "mvbw");
    }
    if (superUse_ == SuperUse::Finest) ObtainFinest(args.core, vsapi);
}

// Pyramid takes the complete geometry from OpenSuperClip, while Finest fills in height, hpad and
// width and leaves the rest of super_ at its defaults, so later checks must not read pel or vpad
// from it.
void VectorInput::OpenSuper(const VectorInputArguments &args, const VSAPI *vsapi) {
    if (superUse_ == SuperUse::None) return;
    superClip_.emplace(vsapi->cloneNodeRef(args.super));
    if (superUse_ == SuperUse::Pyramid) {
        if (!IsSinglePrecisionConstant(&superClip_->vi))
            throw FilterError("input clip must be single precision fp, with constant dimensions.");
        super_ = OpenSuperClip(superClip_->node(), vsapi, args.superName);
        return;
    }
    superProperties_ = ReadSuperClipProperties(superClip_->node(), vsapi, args.superName, true);
    super_.height = int(SaturateToInt32(superProperties_.height));
    super_.hpad = int(SaturateToInt32(superProperties_.hpad));
    // The super clip's width includes the padding on both sides: 1952 columns with hpad 16 leave a
    // content width of 1920.
    super_.width = int(SaturateToInt32(int64_t(superClip_->vi.width) - 2 * superProperties_.hpad));
}

void VectorInput::TakeVectorClips(const VectorInputArguments &args, const VSAPI *vsapi) {
    switch (form_) {
    case VectorClips::Single:
        vectors_.emplace_back(vsapi->cloneNodeRef(args.vectors));
        return;
    case VectorClips::Pair:
        // This order must match kBackward = 0 and kForward = 1, which CheckPair and the
        // constructor use as indices.
        vectors_.emplace_back(vsapi->cloneNodeRef(args.mvbw));
        vectors_.emplace_back(vsapi->cloneNodeRef(args.mvfw));
        return;
    case VectorClips::Multi: {
        Clip mvmulti(vsapi->cloneNodeRef(args.vectors));
        const int radius = MultiRadius(mvmulti.vi.numFrames, args.clipFrames);
        // With 60 vector frames for a 10-frame clip the radius is 60 / 10 / 2 = 3. A clipFrames of
        // 0, or fewer than two vector frames per clip frame, gives 0 and stops here.
        if (radius < 1) throw FilterError("mvmulti must come from Analyze with a radius of at least 1.");
        VaporPlugin stdPlugin = VaporCore(args.core)["std"];
        const auto select = [&](int offset) {
            // Frame n of the selected clip is frame n * 2 * radius + offset of mvmulti, so each
            // entry is indexed by the clip's own frame numbers.
            return stdPlugin["SelectEvery"]("clip", mvmulti, "cycle", int32_t(2 * radius), "offsets", int64_t(offset));
        };
        // For radius 2 the offsets come out as 1, 2, 0, 3: backward 1, forward 1, backward 2,
        // forward 2. The constructor relies on entry 1 being forward with delta 1.
        for (int i = 0; i < radius; i++) {
            vectors_.push_back(select(MultiVectorOffset(radius, true, i + 1)));
            vectors_.push_back(select(MultiVectorOffset(radius, false, i + 1)));
        }
        return;
    }
    }
}

void VectorInput::CheckPair() const {
    const MVClipDicks &bw = *descriptions_[kBackward], &fw = *descriptions_[kForward];
    // Both entries must reach equally far from frame n: with delta 1, backward vectors point to n
    // + 1 and forward ones to n - 1.
    if (bw.deltaFrame != fw.deltaFrame) throw FilterError("mvbw and mvfw must be generated with the same delta.");
    if (!bw.isBackward) throw FilterError("mvbw must be generated with isb=True.");
    if (fw.isBackward) throw FilterError("mvfw must be generated with isb=False.");
}

void VectorInput::ObtainFinest(VSCore *core, const VSAPI *vsapi) {
    // At pel 1 there are no subpixel samples to merge, so the super clip can be sampled directly.
    // FinestOrigin handles both cases because it scales its offsets by pel.
    if (descriptions_[0]->pel == 1) {
        finest_.emplace(vsapi->cloneNodeRef(superClip_->node()));
        return;
    }
    Clip finest = InvokeOnClip(core, VaporGlobals::Identifier, "Finest", "super", superClip_->node(), vsapi);
    finest_.emplace(InvokeOnClip(core, VaporGlobals::StdIdentifier, "Cache", "clip", finest.node(), vsapi));
}

void VectorInput::CheckClip(const VSVideoInfo &clip) {
    if (superUse_ != SuperUse::None) {
        CheckSizes(clip);
        if (!IsSinglePrecisionConstant(&clip) || clip.format->bitsPerSample != 32)
            throw FilterError("input clip must be single precision fp, with constant dimensions.");
        CheckSameSource(clip);
    }
    if (requireFullLength_) {
        // superClip_ is empty with SuperUse::None, so its presence is tested before its length is
        // read.
        if (superClip_ && superClip_->vi.numFrames < clip.numFrames)
            throw FilterError("super clip has fewer frames than clip.");
        for (const Clip &v : vectors_)
            if (v.vi.numFrames < clip.numFrames) throw FilterError("vectors clip has fewer frames than clip.");
    }
    // Comes after the checks, so a clip that fails them leaves geometry_ at its defaults.
    ComputeGeometry(clip);
}

void VectorInput::CheckSizes(const VSVideoInfo &clip) const {
    const MVClipDicks &v = *descriptions_[0];
    bool fits = v.height == super_.height && v.width == super_.width && clip.width == v.width &&
                clip.height == v.height;
    if (superUse_ == SuperUse::Finest) {
        // The finest frame is addressed with the vector clip's pel and
        // padding, so it must hold them all.
        const VSVideoInfo &f = finest_->vi;
        // A larger finest frame is accepted, a smaller one is not: pel 2, width 1920 and padding
        // 16 need at least 2 * (1920 + 32) = 3904 columns. The products are taken in 64 bits so
        // that large header values do not overflow.
        fits = fits && int64_t(f.width) >= int64_t(v.pel) * (int64_t(v.width) + 2 * int64_t(v.hPadding)) &&
               int64_t(f.height) >= int64_t(v.pel) * (int64_t(v.height) + 2 * int64_t(v.vPadding));
    }
    if (!fits) throw FilterError("wrong source or super clip frame size.");
}

void VectorInput::CheckSameSource(const VSVideoInfo &clip) const {
    if (!superClip_->vi.format || !SameFormatFamily(*clip.format, *superClip_->vi.format))
        throw FilterError("the super clip's format does not match the clip's.");
    const MVClipDicks &v = *descriptions_[0];
    // The format stores log2 of the ratios and the vector header the ratios themselves, so 4:2:0
    // becomes 2 and 2 before the comparison.
    const int xRatio = 1 << clip.format->subSamplingW, yRatio = 1 << clip.format->subSamplingH;
    bool same = v.hPadding == super_.hpad && v.xRatioUV == xRatio && v.yRatioUV == yRatio;
    if (superUse_ == SuperUse::Pyramid) same = same && v.pel == super_.pel && v.vPadding == super_.vpad;
    // Flow filters need only Super_height and Super_hpad: pel is compared
    // when the super clip carries it (0 when absent), and the finest clip's
    // size already bounds the vertical padding.
    if (superUse_ == SuperUse::Finest) same = same && (superProperties_.pel == 0 || v.pel == superProperties_.pel);
    if (!same) throw FilterError("vectors were not searched on this super clip (pel, padding or subsampling differ).");
}

void VectorInput::ComputeGeometry(const VSVideoInfo &clip) {
    // Entry 0 can stand for all entries because the constructor has compared them with the
    // MVFilter. The clip contributes nothing but its plane count.
    const MVClipDicks &v = *descriptions_[0];
    VectorGeometry &g = geometry_;
    g.blocksX = v.blockCountX;
    g.blocksY = v.blockCountY;
    g.blockCount = v.blockCount;
    g.pel = v.pel;
    g.log2Pel = Log2Of(v.pel);
    g.xRatioUV = v.xRatioUV;
    g.yRatioUV = v.yRatioUV;
    g.overlap = v.overlapX != 0 || v.overlapY != 0;
    g.planeCount = clip.format ? clip.format->numPlanes : 1;
    const int stepX = v.blockSizeX - v.overlapX, stepY = v.blockSizeY - v.overlapY;
    const int coveredWidth = int(VectorCoveredWidth(v.header()));
    const int coveredHeight = int(VectorCoveredHeight(v.header()));
    // All three planes are filled whatever planeCount says. With 4:2:0, a luma block of 16 with
    // overlap 8 becomes a chroma block of 8 with overlap 4 and step 4.
    for (int p = 0; p < 3; p++) {
        PlaneBlocks &b = g.planes[size_t(p)];
        const int xr = p == 0 ? 1 : v.xRatioUV, yr = p == 0 ? 1 : v.yRatioUV;
        b.xShift = Log2Of(xr);
        b.yShift = Log2Of(yr);
        b.width = v.width / xr;
        b.height = v.height / yr;
        b.blockWidth = v.blockSizeX / xr;
        b.blockHeight = v.blockSizeY / yr;
        b.overlapX = v.overlapX / xr;
        b.overlapY = v.overlapY / yr;
        b.stepX = stepX / xr;
        b.stepY = stepY / yr;
        b.coveredWidth = coveredWidth / xr;
        b.coveredHeight = coveredHeight / yr;
        b.hPadding = v.hPadding / xr;
        b.vPadding = v.vPadding / yr;
        // Rows are rounded up to whole groups of 16 doubles, 128 bytes each: width 100 gives 7
        // groups, or 896 bytes.
        b.accumulationPitch = ptrdiff_t((b.width + 15) / 16) * 128;
    }
}

const uint8_t *VectorInput::FinestOrigin(const VSFrameRef *frame, int p, const VSAPI *vsapi) const {
    const PlaneBlocks &b = geometry_.planes[size_t(p)];
    // Samples are 4-byte floats, so pel 2 and padding 16 start 2 * 16 * 4 = 128 bytes into the
    // row.
    return vsapi->getReadPtr(frame, p) + ptrdiff_t(geometry_.pel) * b.vPadding * vsapi->getStride(frame, p) +
           ptrdiff_t(geometry_.pel) * b.hPadding * 4;
}

int64_t VectorInput::ReferenceFrame(int k, int64_t n) const {
    const MVClipDicks &d = description(k);
    // The result is not clamped: backward vectors of delta 1 at the last frame point one past the
    // end. A delta of -5 gives frame 5 for every n.
    return VectorReferenceFrame(n, d.deltaFrame, d.isBackward);
}

void VectorInput::RequestVector(int k, int64_t n, VSFrameContext *frameCtx, const VSAPI *vsapi) const {
    // FetchVector makes the same range test, so a frame is fetched just when it was requested
    // here. The test also makes the cast to int lossless.
    if (HasVectorFrame(k, n)) vsapi->requestFrameFilter(int(n), vectorNode(k), frameCtx);
}

void VectorInput::RequestVectors(int64_t n, VSFrameContext *frameCtx, const VSAPI *vsapi) const {
    for (int k = 0; k < count(); k++) RequestVector(k, n, frameCtx, vsapi);
}

VectorFrame VectorInput::FetchVector(int k, int64_t n, VSFrameContext *frameCtx, const VSAPI *vsapi) const {
    VectorFrame f;
    f.reference = ReferenceFrame(k, n);
    if (!HasVectorFrame(k, n)) return f;
    // The lease stays in the result, so the VectorFrame must outlive every use of its vectors
    // pointer.
    MVClipBalls &vectors = *f.storage.emplace(parsed_[size_t(k)]->Take());
    {
        // The inner block drops the frame as soon as it is parsed, so it is not held while the
        // caller works with the vectors.
        FrameHandle frame(vsapi->getFrameFilter(int(n), vectorNode(k), frameCtx), vsapi);
        vectors.Update(frame.get());
    }
    f.vectors = &vectors;
    // After a scene change the pointer is set although usable is false, so callers must test
    // usable and not just the pointer.
    f.usable = !vectors.isSceneChange();
    return f;
}

VectorFrames VectorInput::FetchVectors(int64_t n, VSFrameContext *frameCtx, const VSAPI *vsapi) const {
    // The geometry is bound by reference, so the result must not outlive this VectorInput.
    VectorFrames frames{{}, geometry_};
    frames.entries.reserve(size_t(count()));
    for (int k = 0; k < count(); k++) frames.entries.push_back(FetchVector(k, n, frameCtx, vsapi));
    return frames;
}
