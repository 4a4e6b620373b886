// Analyze: block motion vectors of a super clip against frames delta away,
// written as a vector clip; with radius, 2·radius searches interleaved.
#include "plugin/arguments.h"
#include "plugin/ask_ahead.h"
#include "plugin/callback_guard.h"
#include "plugin/filter_parts.h"
#include "plugin/function_table.h"
#include "plugin/host_handles.h"
#include "plugin/registration.h"
#include "plugin/vapor_core.h"
#include "search/analyze_arguments.hpp"
#include "search/dct_fftw.hpp"
#include "search/group_of_planes.hpp"
#include "search/search_clip.hpp"
#include "search/search_frames.hpp"
#include "search/search_workspace.hpp"
#include "super/plane_geometry.h"
#include "super/super_clip_reader.h"
#include "vectors/vector_layout.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr ToolkitFunction kFunction = ToolkitFunction::Analyze;
const char *const kName = FunctionInfo(kFunction).name;

// State of one search instance. CreateVector fills it, and the frame callback reads it through a
// const pointer; what a search modifies lives in a workspace leased per frame.
struct AnalyzeData {
    NodeHandle super;
    VSVideoInfo vi{};
    VectorClipHeader header;
    // Filled only when divide is not 0; the frame callback chooses between the two headers by the
    // same condition.
    VectorClipHeader dividedHeader;
    const BlockKernelTables *kernels = &BlockKernels();  // taken when the instance is made
    FrameSearchSettings settings;
    int divide = 0;
    int superPlaneMode = kLumaPlane;
    SuperClipGeometry geometry{};
    int delta = 1;
    bool isb = false;
    SearchFieldOrder fieldOrder;
    int64_t areaWords = 0;
    std::unique_ptr<SearchWorkspaces> workspaces;
};

// With 100 frames, a backward search with delta 1 gives r = 100 for frame 99, which is outside.
// When numFrames is 0 there is no upper limit, and only negative references count as outside. r
// stays 64-bit until this test has passed; the callback narrows it to int afterwards.
bool ReferenceOutside(const AnalyzeData &d, int64_t r) {
    return r < 0 || (d.vi.numFrames > 0 && r >= d.vi.numFrames);
}

const VSFrameRef *VS_CC mvanalyzeGetFrame(int n, int activationReason, void **instanceData, void **,
                                          VSFrameContext *frameCtx, VSCore *core, const VSAPI *vsapi) {
    const AnalyzeData *d = static_cast<const AnalyzeData *>(*instanceData);
    // Computed anew on each activation from n and the instance data alone, so the frame requested
    // and the frame fetched later agree.
    const int64_t r = VectorReferenceFrame(n, d->delta, d->isb);
    if (activationReason == arInitial) {
        // The outside test matters only for a positive delta: otherwise the reference is the fixed
        // frame -delta, which CreateVector has already checked against the clip's length.
        RequestSearchFrames(n, r, d->delta > 0 && ReferenceOutside(*d, r), d->super.get(), frameCtx, vsapi);
        return nullptr;
    }
    if (activationReason != arAllFramesReady) return nullptr;

    return GuardGetFrame(kName, frameCtx, vsapi, [&]() -> const VSFrameRef * {
        FrameHandle src(vsapi->getFrameFilter(n, d->super.get(), frameCtx), vsapi);
        const bool currentTop = IsTopField(d->fieldOrder, n, src.get(), vsapi);

        // A vector frame is a single row of bytes, its width derived from areaWords. Passing src
        // as the property source gives the output the super frame's properties.
        FrameHandle dst(vsapi->newVideoFrame(d->vi.format, int(VectorFrameBytes(d->areaWords)), 1, src.get(), core),
                        vsapi);
        uint8_t *frame = vsapi->getWritePtr(dst.writable(), 0);
        WriteVectorHeader(frame, d->divide ? d->dividedHeader : d->header);
        uint8_t *area = frame + kVectorHeaderSize;

        // The lease lasts until the lambda returns, so the workspace stays reserved while either
        // branch below writes the vector area.
        const SearchWorkspaces::Lease workspace = d->workspaces->Take();
        GroupOfPlanes &gop = workspace->gop;
        // A frame without a reference still gets a header and a full area of default vectors, so
        // its layout matches the others. It returns before the reference is fetched, since that
        // frame does not exist.
        if (ReferenceOutside(*d, r)) {
            gop.WriteDefaultToArray(area);
            return dst.release();
        }

        FrameHandle ref(vsapi->getFrameFilter(int(r), d->super.get(), frameCtx), vsapi);
        const bool referenceTop = IsTopField(d->fieldOrder, int(r), ref.get(), vsapi);
        // The shift depends on the parity of both fields, which is why IsTopField is asked for the
        // current and the reference frame separately.
        const int fieldShift = SearchFieldShift(d->fieldOrder, d->geometry.pel, d->delta, currentTop, referenceTop);
        gop.SearchMVs(workspace->source.Bind(src.get(), vsapi), workspace->reference.Bind(ref.get(), vsapi),
                      d->settings, fieldShift, workspace->dct.get(), area);
        return dst.release();
    });
}

// Absent keys stay empty instead of becoming 0, because ResolveAnalyzeArguments must tell "not
// given" from a given 0: an absent pzero follows pnew, a given 0 does not. The super clip and
// radius are read elsewhere.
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
    // k ends as a count, so levels 0 to k - 1 are usable. The cap of 31 ends the loop even if the
    // grid never runs out of blocks.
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
    // Defaults are applied before the checks, so derived values such as overlapv or pzero are
    // checked like given ones.
    const AnalyzeArguments a = ResolveAnalyzeArguments(ReadAnalyzeArgumentValues(vsapi, in));
    if (std::string e = CheckAnalyzeArguments(a); !e.empty()) throw FilterError(e);

    auto d = std::make_unique<AnalyzeData>();
    d->divide = a.divide;
    d->delta = a.delta;
    d->isb = a.isb;
    d->fieldOrder = SearchFieldOrder{a.fields, a.tff};
    FrameSearchSettings &s = d->settings;
    // The search number becomes a single bit: search 4 gives 16, search_coarse 3 gives 8. The
    // check above has limited both to 0 to 7.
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

    Clip super = SearchedSuperClip(in, vsapi);
    const bool chroma = SearchesChroma(a.chroma, super.format);
    d->superPlaneMode = chroma ? kAllPlanes : kLumaPlane;
    const int flags = (a.isb ? flagBackward : 0) | (chroma ? flagChroma : 0);
    // lsad and badsad are given for an 8x8 block and scaled to the real area. For 16x16 the factor
    // is 256 / 64 = 4, so an lsad of 1200 becomes 4800. lambda is not scaled here, as its default
    // already contains the area.
    const double areaScale = double(a.blksize) * a.blksizev / 64;
    s.lsad = a.lsad * areaScale;
    s.badSAD = a.badsad * areaScale;

    // The format stores subsampling as a power of two, so 4:2:0 gives a ratio of 2 in both
    // directions.
    const int xRatioUV = 1 << super.format.subSamplingW, yRatioUV = 1 << super.format.subSamplingH;
    if (chroma) CheckChromaBlockSize(a.blksize, a.blksizev, xRatioUV, yRatioUV);
    CheckOverlapSubsampling(a.overlap, a.overlapv, a.divide, super.format);
    // A delta of 0 or less names a fixed frame: with 100 frames, -99 is the last one accepted and
    // -100 is refused. Widening before the negation keeps the smallest 32-bit value from
    // overflowing.
    if (a.delta <= 0 && super.vi.numFrames != 0 && -int64_t(a.delta) >= super.vi.numFrames)
        throw FilterError("delta points to frame past the input clip's end.");

    // Frame 0 of this search needs its reference besides super frame 0,
    // which the geometry is read from: asked for together, the reference is
    // made beside it instead of after it (in that order, for a source that
    // decodes in order).
    const int64_t reference = VectorReferenceFrame(0, a.delta, a.isb);
    // A reference of 0 is the frame the geometry is read from anyway, and one outside the clip
    // cannot be requested; both skip the early requests.
    if (reference > 0 && reference < super.vi.numFrames) {
        AskAhead(super.node(), 0, vsapi);
        AskAhead(super.node(), int(reference), vsapi);
    }
    d->geometry = OpenSuperClip(super.node(), vsapi);
    const SuperClipGeometry &g = d->geometry;
    // Each plane the search wants must be present in the super clip; further planes there do no
    // harm.
    if ((d->superPlaneMode & g.modeYUV) != d->superPlaneMode)
        throw FilterError("super clip does not contain needed color data.");

    VectorClipHeader &h = d->header;
    h = SearchHeader(g, a.blksize, a.blksizev, a.overlap, a.overlapv, flags, a.delta, a.isb);

    // A grid without a single block gives 0 possible levels, and then the range check below
    // refuses any value of levels.
    const int possible = h.blockCountX > 0 && h.blockCountY > 0 ? PossibleLevels(h) : 0;
    // Zero or a negative value counts down from the maximum: with 5 possible levels, 0 searches 5
    // and -2 searches 3, while -5 leaves 0 and is refused.
    int levels = a.levels <= 0 ? a.levels + possible : a.levels;
    if (levels < 1 || levels > possible) throw FilterError("invalid number of levels.");
    if (g.levels < levels)
        throw FilterError("super clip has " + std::to_string(g.levels) + " levels. Analyze needs " +
                          std::to_string(levels) + " levels.");
    // Must be set before the divided header, the area size and the workspaces are derived from h,
    // since all three take the header as input.
    h.levelCount = levels;
    s.pelSearch = a.pelsearch < 1 ? g.pel : a.pelsearch;
    if (a.divide != 0) d->dividedHeader = DividedHeader(h);

    d->areaWords = CheckedVectorAreaWords(h, a.divide);

    d->workspaces = MakeSearchWorkspaces(h, a.divide, a.dct, g, d->superPlaneMode, *d->kernels);
    d->vi = VectorClipInfo(super.vi, core, vsapi);
    // Done last because release() empties super; until then, a throw leaves the node to Clip's
    // destructor.
    d->super = NodeHandle(super.release(), vsapi);
    return d;
}

constexpr InstanceFilter<AnalyzeData> kFilter(kFunction, mvanalyzeGetFrame);

void VS_CC mvanalyzeCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    GuardCreate(kName, out, vsapi, [&] {
        const std::optional<int32_t> radius = ReadOptionalInt(vsapi, in, "radius");
        if (!radius) {
            kFilter.Create(in, out, CreateVector(in, core, vsapi), core, vsapi);
            return;
        }
        if (*radius < 1) throw FilterError("radius must be positive.");
        // Bounds the instances built below to 2 * 1024 = 2048.
        if (*radius > kMaxAnalyzeRadius) throw FilterError("radius is too large.");

        // Builds one search per entry, each with its own isb and delta. Both keys are replaced, so
        // the caller's values for them have no effect once radius is given. A radius of 2 makes
        // four searches: backward 1, forward 1, backward 2, forward 2.
        kFilter.CreateInterleaved(
            in, out, 2 * *radius,
            [&](int j, VSMap *args) {
                const MultiVectorEntry e = MultiVectorEntryAt(*radius, j);
                vsapi->propSetInt(args, "isb", e.isBackward ? 1 : 0, paReplace);
                vsapi->propSetInt(args, "delta", e.delta, paReplace);
            },
            [&](const VSMap *args) { return CreateVector(args, core, vsapi); }, core, vsapi);
    });
}

} // namespace

// The one function here visible outside the unnamed namespace. The kAnalyzeDoc it registers is
// built on kAnalyzeArgs, the table that also supplies the fixed defaults and several of the range
// checks.
void mvanalyzeRegister(VSRegisterFunction registerFunc, VSPlugin *plugin) {
    RegisterToolkitFunction(kFunction, kAnalyzeDoc, mvanalyzeCreate, registerFunc, plugin);
}
