// Recalculate: refines a vector clip on the finest level with a new block
// grid, searching around the old vectors only where they fit badly; a
// multi-vector clip is split, recalculated part by part and interleaved.
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/filter_parts.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/registration.h"
#include "plugin/vapor_core.h"
#include "search/dct_fftw.hpp"
#include "search/group_of_planes.hpp"
#include "search/old_vector_prediction.hpp"
#include "search/recalculate_arguments.hpp"
#include "search/search_clip.hpp"
#include "search/search_frames.hpp"
#include "search/search_workspace.hpp"
#include "super/plane_geometry.h"
#include "super/super_clip_reader.h"
#include "vectors/vector_input.hpp"
#include "vectors/vector_layout.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr ToolkitFunction kFunction = ToolkitFunction::Recalculate;
const char *const kName = FunctionInfo(kFunction).name;

// Input frames count as unusable only when nearly every block is past any
// real distortion: a whole 8x8 block at 255, more than 255/256 of them.
constexpr double kInputThSCD1 = 16320;
constexpr double kInputThSCD2 = 255;

struct RecalculateData {
    NodeHandle super;
    std::optional<VectorInput> input;  // the vectors being refined
    VSVideoInfo vi{};
    VectorClipHeader header;
    const BlockKernelTables *kernels = &BlockKernels();  // taken when the instance is made
    VectorClipHeader dividedHeader;
    LevelSearchParams params;
    double thsad = 0;
    bool smooth = true;
    NewBlockGrid grid;
    SuperClipGeometry geometry{};
    int superPlaneMode = kLumaPlane;
    std::unique_ptr<SearchWorkspaces> workspaces;
    int divide = 0;
    SearchFieldOrder fieldOrder;
    int64_t areaWords = 0;
};

// The vector clip has the super clip's length (one part of it, when split).
bool ReferenceOutside(const RecalculateData &d, int64_t r) { return r < 0 || r >= d.vi.numFrames; }

const VSFrameRef *VS_CC mvrecalculateGetFrame(int n, int activationReason, void **instanceData, void **,
                                              VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const auto *d = static_cast<const RecalculateData *>(*instanceData);
    const VectorInput &input = *d->input;
    const int64_t r = input.ReferenceFrame(0, n);
    const bool outside = ReferenceOutside(*d, r);
    if (activationReason == arInitial) {
        input.RequestVector(0, n, frameCtx, vsapi);
        RequestSearchFrames(n, r, outside, d->super.get(), frameCtx, vsapi);
        return nullptr;
    }
    if (activationReason != arAllFramesReady) return nullptr;

    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        const SuperClipGeometry &g = d->geometry;
        const SearchWorkspaces::Lease workspace = d->workspaces->Take();
        GroupOfPlanes &gop = workspace->gop;
        FrameHandle src(vsapi->getFrameFilter(n, d->super.get(), frameCtx), vsapi);
        const bool currentTop = IsTopField(d->fieldOrder, n, src.get(), vsapi);
        FrameHandle dst(vsapi->newVideoFrame(d->vi.format, int(VectorFrameBytes(d->areaWords)), 1, src.get(), core),
                        vsapi);
        uint8_t *frame = vsapi->getWritePtr(dst.writable(), 0);
        WriteVectorHeader(frame, d->divide ? d->dividedHeader : d->header);
        uint8_t *area = frame + kVectorHeaderSize;

        const VectorFrame old = input.FetchVector(0, n, frameCtx, vsapi);
        if (outside || !old.usable) {
            gop.WriteDefaultToArray(area);
            return dst.release();
        }

        FrameHandle ref(vsapi->getFrameFilter(int(r), d->super.get(), frameCtx), vsapi);
        const bool referenceTop = IsTopField(d->fieldOrder, int(r), ref.get(), vsapi);
        LevelSearchParams params = d->params;
        params.fieldShift =
            SearchFieldShift(d->fieldOrder, g.pel, input.description(0).deltaFrame, currentTop, referenceTop);

        // The starts take x and y only; the rest is what a new group holds.
        std::vector<VectorStructure> &starts = gop.level(0).vectors();
        std::fill(starts.begin(), starts.end(), VectorStructure{0, 0, 0.0});
        PredictFromOldVectors(old.vectors->level(0), d->grid, d->smooth, starts);
        gop.RefineMVs(*workspace->source.Bind(src.get(), vsapi), *workspace->reference.Bind(ref.get(), vsapi), params,
                      d->thsad, workspace->dct.get(), area);
        return dst.release();
    });
}

RecalculateArgumentValues ReadRecalculateArgumentValues(const VSAPI *vsapi, const VSMap *in) {
    RecalculateArgumentValues v;
    auto i = [&](const char *key) { return ReadOptionalInt(vsapi, in, key); };
    v.thsad = ReadOptionalFloat(vsapi, in, "thsad");
    v.smooth = i("smooth");
    v.blksize = i("blksize");
    v.blksizev = i("blksizev");
    v.search = i("search");
    v.searchparam = i("searchparam");
    v.lambda = ReadOptionalFloat(vsapi, in, "lambda");
    v.chroma = i("chroma");
    v.truemotion = i("truemotion");
    v.pnew = i("pnew");
    v.overlap = i("overlap");
    v.overlapv = i("overlapv");
    v.divide = i("divide");
    v.meander = i("meander");
    v.fields = i("fields");
    v.tff = i("tff");
    v.dct = i("dct");
    return v;
}

// Frame 0 of the vector clip must be there before the vector input
// describes it, so that a failure names the vectors clip.
void CheckFirstVectorFrame(VSNodeRef *vectors, const VSAPI *vsapi) {
    char error[1024] = {};
    FrameHandle first(vsapi->getFrame(0, vectors, error, sizeof error), vsapi);
    if (!first)
        throw FilterError(std::string("failed to retrieve first frame from vectors clip. Error message: ") + error);
}

// One instance on one single vector clip; throws with the text after "Recalculate: ".
std::unique_ptr<RecalculateData> RecalcVector(const VSMap *in, VSCore *core, const VSAPI *vsapi) {
    const RecalculateArguments a = ResolveRecalculateArguments(ReadRecalculateArgumentValues(vsapi, in));
    if (std::string e = CheckRecalculateArguments(a); !e.empty()) throw FilterError(e);

    auto d = std::make_unique<RecalculateData>();
    d->smooth = a.smooth;
    d->divide = a.divide;
    d->fieldOrder = SearchFieldOrder{a.fields, a.tff};
    LevelSearchParams &p = d->params;
    p.searchType = 1 << a.search;
    p.searchParam = a.searchparam;
    p.lambda = a.lambda;
    p.pnew = a.pnew;
    p.meander = a.meander;

    Clip super = SearchedSuperClip(in, vsapi);
    CheckOverlapSubsampling(a.overlap, a.overlapv, a.divide, super.format);
    d->geometry = OpenSuperClip(super.node(), vsapi);
    const SuperClipGeometry &g = d->geometry;
    const bool chroma = SearchesChroma(a.chroma, super.format);
    d->superPlaneMode = chroma ? kAllPlanes : kLumaPlane;
    if ((d->superPlaneMode & g.modeYUV) != d->superPlaneMode)
        throw FilterError("super clip does not contain needed color data.");
    if (chroma) CheckChromaBlockSize(a.blksize, a.blksizev, g.xRatioUV, g.yRatioUV);

    const NodeHandle vectors = ReadClip(vsapi, in, "vectors");
    CheckFirstVectorFrame(vectors.get(), vsapi);
    // The old vectors may have any pel and padding: they are converted and
    // clamped, never used to address the super clip.
    d->input.emplace(VectorInputArguments{.filterName = kName, .superUse = SuperUse::None, .vectors = vectors.get(),
                                          .thscd1 = kInputThSCD1, .thscd2 = kInputThSCD2},
                     vsapi);
    const MVClipDicks &input = d->input->description(0);
    // The new header keeps the old ratios; the search reads the super clip's.
    if (input.xRatioUV != g.xRatioUV || input.yRatioUV != g.yRatioUV)
        throw FilterError("the vectors clip's subsampling differs from the super clip's.");
    const double areaScale = double(a.blksize) * a.blksizev / 64;
    d->thsad = a.thsad * areaScale;
    if (chroma) d->thsad += 2 * (a.thsad * areaScale) / (g.xRatioUV * g.yRatioUV);
    const int flags = (input.isBackward ? flagBackward : 0) | (chroma ? flagChroma : 0);
    if (input.height != g.height || input.width != g.width) throw FilterError("wrong frame size.");

    // With the size and subsampling checked, the new grid lies on the
    // super clip's picture; only delta and direction come from the input.
    VectorClipHeader &h = d->header;
    h = SearchHeader(g, a.blksize, a.blksizev, a.overlap, a.overlapv, flags, input.deltaFrame, input.isBackward);
    h.levelCount = 1;
    if (h.blockCountX < 1 || h.blockCountY < 1) throw FilterError("the picture is smaller than one block.");
    if (a.divide != 0) d->dividedHeader = DividedHeader(h);
    d->areaWords = CheckedVectorAreaWords(h, a.divide);
    d->grid = NewBlockGrid{h.blockCountX, h.blockCountY, a.blksize,    a.blksizev,
                           a.overlap,     a.overlapv,    Log2Of(g.pel)};
    d->input->CheckClip(super.vi);
    d->workspaces = MakeSearchWorkspaces(h, a.divide, a.dct, g, d->superPlaneMode, *d->kernels);
    d->vi = VectorClipInfo(*vsapi->getVideoInfo(vectors.get()), core, vsapi);
    d->super = NodeHandle(super.release(), vsapi);
    return d;
}

constexpr InstanceFilter<RecalculateData> kFilter(kFunction, mvrecalculateGetFrame);

void VS_CC mvrecalculateCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        const int64_t superFrames = ReadClip(vsapi, in, "super").videoInfo()->numFrames;
        Clip vectors = ReadonlyItem(in, "vectors");
        const int64_t vectorFrames = vectors.vi.numFrames;
        if (superFrames < 1 || vectorFrames < superFrames || vectorFrames % superFrames != 0)
            throw FilterError("the vectors clip's frame count must be a multiple of the super clip's.");
        if (vectorFrames == superFrames) {
            kFilter.Create(in, out, RecalcVector(in, core, vsapi), core, vsapi);
            return;
        }

        const int32_t cycle = int32_t(vectorFrames / superFrames);
        VaporPlugin stdPlugin = VaporCore(core)["std"];
        kFilter.CreateInterleaved(
            in, out, cycle,
            [&](int i, VSMap *args) {
                const Clip part = stdPlugin["SelectEvery"]("clip", vectors, "cycle", cycle, "offsets", int64_t(i));
                vsapi->propSetNode(args, "vectors", part.node(), paReplace);
            },
            [&](const VSMap *args) { return RecalcVector(args, core, vsapi); }, core, vsapi);
    });
}

} // namespace

void mvrecalculateRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(kFunction, kRecalculateDoc, mvrecalculateCreate, registerFunc, plugin);
}
