// Analyze: block motion vectors of a super clip against frames delta away,
// written as a vector clip; with radius, 2·radius searches interleaved.
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/registration.h"
#include "plugin/vapor_core.h"
#include "search/analyze_arguments.hpp"
#include "search/block_kernels.hpp"
#include "search/dct_fftw.hpp"
#include "search/group_of_planes.hpp"
#include "super/mv_group_of_frames.h"
#include "super/plane_geometry.h"
#include "super/super_clip_reader.h"
#include "vectors/vector_layout.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr ToolkitFunction kFunction = ToolkitFunction::Analyze;
const char *const kName = FunctionInfo(kFunction).name;

struct AnalyzeData {
    VSNodeRef *super = nullptr;   // the super clip multiplied by 255
    VSVideoInfo vi{};
    VectorClipHeader header;
    VectorClipHeader dividedHeader;
    FrameSearchSettings settings;
    int blksize = 8, blksizev = 8, levels = 1, overlap = 0, overlapv = 0;
    int divide = 0, dct = 0, flags = 0;
    int superPlaneMode = 1;
    int superLevels = 1, width = 0, height = 0, hpad = 0, vpad = 0, pel = 1, modeyuv = 1;
    int xRatioUV = 1, yRatioUV = 1;
    int delta = 1;
    bool isb = false;
    bool fields = false;
    std::optional<bool> tff;
    int64_t areaWords = 0;
};

void VS_CC mvanalyzeInit(VSMap *, VSMap *, void **instanceData, VSNode *node, VSCore *, const VSAPI *vsapi) {
    const AnalyzeData *d = static_cast<const AnalyzeData *>(*instanceData);
    vsapi->setVideoInfo(&d->vi, 1, node);
}

bool ReferenceOutside(const AnalyzeData &d, int64_t r) {
    return r < 0 || (d.vi.numFrames > 0 && r >= d.vi.numFrames);
}

// Field parity of super frame n: tff overrides _Field.
bool IsTopField(const AnalyzeData &d, int n, const VSFrameRef *frame, const VSAPI *vsapi) {
    if (d.tff) return (n & 1) != (*d.tff ? 1 : 0);
    int error = 0;
    const int64_t field = vsapi->propGetInt(vsapi->getFramePropsRO(frame), "_Field", 0, &error);
    if (error) {
        if (d.fields) throw FilterError("_Field property not found in input frame. Therefore, you must pass tff argument.");
        return false;
    }
    return field != 0;
}

// The pyramid levels the search reads, as plain views.
std::vector<SearchFrame> SearchLevels(const MVGroupOfFrames &group, int levels, int planeMode) {
    std::vector<SearchFrame> out(static_cast<size_t>(levels));
    for (int L = 0; L < levels; ++L)
        for (int p = 0; p < 3; ++p) {
            if (!(planeMode & (1 << p))) continue;
            const MVPlane *plane = group.GetFrame(L).GetPlane(p);
            if (!plane) continue;
            SearchPlane &s = out[size_t(L)].planes[p];
            for (int k = 0; k < plane->subPlaneCount(); ++k) s.subPlanes[k] = plane->subPlanes[size_t(k)];
            s.pitch = plane->pitch;
            s.width = plane->width;
            s.height = plane->height;
            s.hPad = plane->hPad;
            s.vPad = plane->vPad;
            s.pel = plane->pel;
            s.log2Pel = Log2Of(plane->pel);
        }
    return out;
}

void BindPyramid(MVGroupOfFrames &group, const AnalyzeData &d, const VSFrameRef *frame, const VSAPI *vsapi) {
    const uint8_t *ptr[3] = {};
    ptrdiff_t pitch[3] = {};
    const int planes = d.superPlaneMode == 7 ? 3 : 1;
    for (int p = 0; p < planes; ++p) {
        ptr[p] = vsapi->getReadPtr(frame, p);
        pitch[p] = vsapi->getStride(frame, p);
    }
    group.Update(d.superPlaneMode, ptr[0], pitch[0], ptr[1], pitch[1], ptr[2], pitch[2]);
}

const VSFrameRef *VS_CC mvanalyzeGetFrame(int n, int activationReason, void **instanceData, void **,
                                          VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const AnalyzeData *d = static_cast<const AnalyzeData *>(*instanceData);
    const int64_t r = VectorReferenceFrame(n, d->delta, d->isb);
    if (activationReason == arInitial) {
        if (d->delta > 0 && ReferenceOutside(*d, r)) {
            vsapi->requestFrameFilter(n, d->super, frameCtx);
        } else if (r == n) {
            vsapi->requestFrameFilter(n, d->super, frameCtx);
        } else {
            vsapi->requestFrameFilter(int(std::min<int64_t>(n, r)), d->super, frameCtx);
            vsapi->requestFrameFilter(int(std::max<int64_t>(n, r)), d->super, frameCtx);
        }
        return nullptr;
    }
    if (activationReason != arAllFramesReady) return nullptr;

    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        FrameHandle src(vsapi->getFrameFilter(n, d->super, frameCtx), vsapi);
        const bool currentTop = IsTopField(*d, n, src.get(), vsapi);

        FrameHandle dst(vsapi->newVideoFrame(d->vi.format, int(VectorFrameBytes(d->areaWords)), 1, src.get(), core),
                        vsapi);
        uint8_t *frame = vsapi->getWritePtr(dst.writable(), 0);
        WriteVectorHeader(frame, d->divide ? d->dividedHeader : d->header);
        uint8_t *area = frame + kVectorHeaderSize;

        GroupOfPlanes gop(d->blksize, d->blksizev, d->levels, d->pel, d->flags, d->overlap, d->overlapv, d->xRatioUV,
                          d->yRatioUV, d->divide, d->header.blockCountX, d->header.blockCountY);
        if (ReferenceOutside(*d, r)) {
            gop.WriteDefaultToArray(area);
            return dst.release();
        }

        FrameHandle ref(vsapi->getFrameFilter(int(r), d->super, frameCtx), vsapi);
        const bool referenceTop = IsTopField(*d, int(r), ref.get(), vsapi);
        int fieldShift = 0;
        if (d->fields && d->pel > 1 && (d->delta % 2) != 0 && currentTop != referenceTop)
            fieldShift = currentTop ? d->pel / 2 : -(d->pel / 2);

        MVGroupOfFrames srcGroup(d->superLevels, d->width, d->height, d->pel, d->hpad, d->vpad, d->modeyuv,
                                 d->xRatioUV, d->yRatioUV);
        MVGroupOfFrames refGroup(d->superLevels, d->width, d->height, d->pel, d->hpad, d->vpad, d->modeyuv,
                                 d->xRatioUV, d->yRatioUV);
        BindPyramid(srcGroup, *d, src.get(), vsapi);
        BindPyramid(refGroup, *d, ref.get(), vsapi);
        const std::vector<SearchFrame> srcLevels = SearchLevels(srcGroup, d->levels, d->superPlaneMode);
        const std::vector<SearchFrame> refLevels = SearchLevels(refGroup, d->levels, d->superPlaneMode);

        std::unique_ptr<DCTFFTW> dct;
        if (d->dct != 0) dct = std::make_unique<DCTFFTW>(d->blksize, d->blksizev, d->dct);
        gop.SearchMVs(srcLevels.data(), refLevels.data(), d->settings, fieldShift, dct.get(), area);
        return dst.release();
    });
}

void VS_CC mvanalyzeFree(void *instanceData, VSCore *, const VSAPI *vsapi) {
    AnalyzeData *d = static_cast<AnalyzeData *>(instanceData);
    vsapi->freeNode(d->super);
    delete d;
}

AnalyzeArgumentValues ReadAnalyzeArgumentValues(const VSAPI *vsapi, const VSMap *in) {
    AnalyzeArgumentValues v;
    auto i = [&](const char *key) { return ReadOptionalInt(vsapi, in, key); };
    auto f = [&](const char *key) { return ReadOptionalFloat(vsapi, in, key); };
    v.blksize = i("blksize");
    v.blksizev = i("blksizev");
    v.levels = i("levels");
    v.search = i("search");
    v.searchparam = i("searchparam");
    v.pelsearch = i("pelsearch");
    v.isb = i("isb");
    v.lambda = f("lambda");
    v.chroma = i("chroma");
    v.delta = i("delta");
    v.truemotion = i("truemotion");
    v.lsad = f("lsad");
    v.plevel = i("plevel");
    v.global = i("global");
    v.pnew = i("pnew");
    v.pzero = i("pzero");
    v.pglobal = i("pglobal");
    v.overlap = i("overlap");
    v.overlapv = i("overlapv");
    v.divide = i("divide");
    v.badsad = f("badsad");
    v.badrange = i("badrange");
    v.meander = i("meander");
    v.trymany = i("trymany");
    v.fields = i("fields");
    v.tff = i("tff");
    v.search_coarse = i("search_coarse");
    v.dct = i("dct");
    return v;
}

// The level count the finest grid allows: levels i = 0, 1, ... whose grid
// still has a block in both directions.
int PossibleLevels(const VectorClipHeader &h) {
    int k = 0;
    while (k < 31) {
        const LevelGrid g = VectorLevelGrid(h, k);
        if (g.blocksX <= 0 || g.blocksY <= 0) break;
        ++k;
    }
    return k;
}

// One single search instance; throws FilterError with the text after "Analyze: ".
std::unique_ptr<AnalyzeData> CreateVector(const VSMap *in, VSCore *core, const VSAPI *vsapi) {
    const AnalyzeArguments a = ResolveAnalyzeArguments(ReadAnalyzeArgumentValues(vsapi, in));
    if (std::string e = CheckAnalyzeArguments(a); !e.empty()) throw FilterError(e);

    auto d = std::make_unique<AnalyzeData>();
    d->blksize = a.blksize;
    d->blksizev = a.blksizev;
    d->overlap = a.overlap;
    d->overlapv = a.overlapv;
    d->divide = a.divide;
    d->dct = a.dct;
    d->delta = a.delta;
    d->isb = a.isb;
    d->fields = a.fields;
    d->tff = a.tff;
    FrameSearchSettings &s = d->settings;
    s.searchType = 1 << a.search;
    s.coarseSearchType = 1 << a.search_coarse;
    s.searchParam = AdjustedSearchParam(a);
    s.lambda = a.lambda;
    s.pnew = a.pnew;
    s.plevel = a.plevel;
    s.global = a.global;
    s.pzero = a.pzero;
    s.pglobal = a.pglobal;
    s.badrange = a.badrange;
    s.meander = a.meander;
    s.tryMany = a.trymany;

    // Distortions are measured on the 0-255 scale.
    Clip super = VaporCore(core)["std"]["Expr"]("clips", Clip(ReadClip(vsapi, in, "super").release()), "expr",
                                                "x 255 *");
    if (!IsSinglePrecisionConstant(&super.vi))
        throw FilterError("input clip must be single precision fp, with constant dimensions.");

    bool chroma = a.chroma;
    if (super.format.colorFamily == cmGray) chroma = false;
    else if (super.format.colorFamily == cmRGB) chroma = true;
    d->superPlaneMode = chroma ? 7 : 1;
    d->flags = (a.isb ? flagBackward : 0) | (chroma ? flagChroma : 0);
    const double areaScale = double(a.blksize) * a.blksizev / 64;
    s.lsad = a.lsad * areaScale;
    s.badSAD = a.badsad * areaScale;

    const int ssw = super.format.subSamplingW, ssh = super.format.subSamplingH;
    d->xRatioUV = 1 << ssw;
    d->yRatioUV = 1 << ssh;
    if (chroma && (!SadKernel(a.blksize / d->xRatioUV, a.blksizev / d->yRatioUV) ||
                   !CopyKernel(a.blksize / d->xRatioUV, a.blksizev / d->yRatioUV)))
        throw FilterError("block size " + std::to_string(a.blksize) + "x" + std::to_string(a.blksizev) +
                          " cannot be used with chroma on subsampled clips.");
    if (a.overlap % (1 << ssw) != 0 || a.overlapv % (1 << ssh) != 0)
        throw FilterError("The requested overlap is incompatible with the super clip's subsampling.");
    if (a.divide != 0 && (a.overlap % (2 << ssw) != 0 || a.overlapv % (2 << ssh) != 0))
        throw FilterError("overlap and overlapv must be multiples of 2 or 4 when divide=True, depending on the "
                          "super clip's subsampling.");
    if (a.delta <= 0 && super.vi.numFrames != 0 && -int64_t(a.delta) >= super.vi.numFrames)
        throw FilterError("delta points to frame past the input clip's end.");

    const SuperClipProperties props = ReadSuperClipProperties(super.node(), vsapi);
    if (!SuperClipPropertiesFit(props, super.vi)) throw FilterError("parameters from super clip appear to be wrong.");
    d->superLevels = int(props.levels);
    d->hpad = int(props.hpad);
    d->vpad = int(props.vpad);
    d->pel = int(props.pel);
    d->modeyuv = int(props.modeyuv);
    if ((d->superPlaneMode & d->modeyuv) != d->superPlaneMode)
        throw FilterError("super clip does not contain needed color data.");

    VectorClipHeader &h = d->header;
    h.blockSizeX = a.blksize;
    h.blockSizeY = a.blksizev;
    h.pel = d->pel;
    h.deltaFrame = a.delta;
    h.isBackward = a.isb ? 1 : 0;
    h.flags = d->flags;
    h.width = super.vi.width - 2 * d->hpad;
    h.height = int(props.height);
    h.overlapX = a.overlap;
    h.overlapY = a.overlapv;
    h.blockCountX = BlockCountFor(h.width, a.blksize, a.overlap);
    h.blockCountY = BlockCountFor(h.height, a.blksizev, a.overlapv);
    h.yRatioUV = d->yRatioUV;
    h.xRatioUV = d->xRatioUV;
    h.hPadding = d->hpad;
    h.vPadding = d->vpad;
    d->width = h.width;
    d->height = h.height;

    const int possible = h.blockCountX > 0 && h.blockCountY > 0 ? PossibleLevels(h) : 0;
    int levels = a.levels <= 0 ? a.levels + possible : a.levels;
    if (levels < 1 || levels > possible) throw FilterError("invalid number of levels.");
    if (d->superLevels < levels)
        throw FilterError("super clip has " + std::to_string(d->superLevels) + " levels. Analyze needs " +
                          std::to_string(levels) + " levels.");
    h.levelCount = levels;
    d->levels = levels;
    s.pelSearch = a.pelsearch < 1 ? d->pel : a.pelsearch;
    if (a.divide != 0) d->dividedHeader = DividedHeader(h);

    d->areaWords = VectorAreaWordsSearched(h, a.divide);
    if (VectorFrameBytes(d->areaWords) > std::numeric_limits<int32_t>::max())
        throw FilterError("the vector frame would be too large.");

    d->vi = super.vi;
    d->vi.format = vsapi->getFormatPreset(pfGray8, core);
    d->vi.width = 0;
    d->vi.height = 0;
    d->super = super.release();
    return d;
}

// Creates one filter from an instance; the new clip goes to `out` as "clip".
void CreateAnalyzeFilter(const VSMap *in, VSMap *out, std::unique_ptr<AnalyzeData> d, VSCore *core,
                         const VSAPI *vsapi) {
    vsapi->createFilter(in, out, kName, mvanalyzeInit, mvanalyzeGetFrame, mvanalyzeFree,
                        FunctionInfo(kFunction).filterMode, 0, d.release(), core);
}

void VS_CC mvanalyzeCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        const std::optional<int32_t> radius = ReadOptionalInt(vsapi, in, "radius");
        if (!radius) {
            CreateAnalyzeFilter(in, out, CreateVector(in, core, vsapi), core, vsapi);
            return;
        }
        if (*radius < 1) throw FilterError("radius must be positive.");
        if (*radius > kMaxAnalyzeRadius) throw FilterError("radius is too large.");

        ClipList clips;
        for (int j = 0; j < 2 * *radius; ++j) {
            const MultiVectorEntry e = MultiVectorEntryAt(*radius, j);
            MapHandle args(vsapi->createMap(), vsapi);
            MapHandle result(vsapi->createMap(), vsapi);
            CopyArguments(vsapi, in, args.get());
            vsapi->propSetInt(args.get(), "isb", e.isBackward ? 1 : 0, paReplace);
            vsapi->propSetInt(args.get(), "delta", e.delta, paReplace);
            CreateAnalyzeFilter(args.get(), result.get(), CreateVector(args.get(), core, vsapi), core, vsapi);
            if (const char *error = vsapi->getError(result.get())) throw std::runtime_error(error);
            clips.emplace_back(vsapi->propGetNode(result.get(), "clip", 0, nullptr));
        }
        Clip interleaved = VaporCore(core)["std"]["Interleave"]("clips", clips);
        vsapi->propSetNode(out, "clip", interleaved.node(), paAppend);
    });
}

} // namespace

void mvanalyzeRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(kFunction, mvanalyzeCreate, registerFunc, plugin);
}
