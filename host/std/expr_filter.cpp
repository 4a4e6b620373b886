// std.Expr: per-plane reverse-Polish expressions over up to 26 clips.
#include "expr_eval.hpp"
#include "expr_integer.hpp"
#include "expr_program.hpp"
#include "framehost/kit/instance_pool.hpp"
#include "std_common.hpp"
#include "std_functions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

namespace fh::stdlib {
namespace {

// Also the length of the fixed per-clip arrays in evaluatePlane, so exprCreate has to refuse
// longer clip lists.
constexpr int kMaxClips = 26;

// How a sample is stored, not its bit depth: 9 to 16 bit integers are all U16, and the depth
// reaches the stores separately as maxValue.
enum class SampleKind { U8, U16, Half, Float };

// Meaningful only for formats that supported() accepts, which exprCreate checks first. Any other
// float depth would be taken for Float.
SampleKind kindOf(const VSVideoFormat &f) {
    if (f.sampleType == stFloat) return f.bitsPerSample == 16 ? SampleKind::Half : SampleKind::Float;
    return f.bytesPerSample == 1 ? SampleKind::U8 : SampleKind::U16;
}

bool supported(const VSVideoFormat &f) {
    if (f.sampleType == stInteger) return f.bitsPerSample >= 8 && f.bitsPerSample <= 16;
    return f.sampleType == stFloat && (f.bitsPerSample == 16 || f.bitsPerSample == 32);
}

// A source row a plane's loads read: one clip's row at one vertical offset,
// converted once per output row into a float row padded by the edge rule
// for the horizontal offsets; float rows without horizontal offsets are
// read in place.
struct RowSource {
    // These three fields identify the row. Rows with different edge rules stay apart because the
    // rule decides both the padding and which line is read above or below the plane.
    int clip = 0, dy = 0;
    bool mirror = false;
    // Both are counts of samples and are never negative, since planRows raises them from 0 with
    // std::max.
    int left = 0, right = 0;  // padding for the largest offsets
};

// The plan for one plane, filled by exprCreate and only read while frames are made.
struct PlaneJob {
    // Stays true for planes the format does not have, so Workspace, which walks all three entries,
    // makes no scratch for them.
    bool copy = true;
    int width = 0;
    expr::Program program;
    expr::Lanes lanes = expr::Lanes::Float;
    std::vector<RowSource> rows;
    // Parallel to program.loads: entry l is the index in rows of the row that load l reads.
    std::vector<int> rowOfLoad;  // per load of the program
};

// What evaluating one plane writes besides the frame: the register file
// and the converted rows (an empty buffer marks a row read in place).
template <typename T>
struct PlaneScratch {
    // Sizes everything up front from the job, so evaluating a frame needs no further allocation
    // here. Constants are broadcast by the RegisterFile constructor and stay valid from frame to
    // frame, because no op writes to their registers.
    PlaneScratch(const PlaneJob &job, const std::vector<SampleKind> &inputKinds)
        : regs(job.program), buffers(job.rows.size()), rowStart(job.rows.size()) {
        for (size_t r = 0; r < job.rows.size(); ++r) {
            const RowSource &rs = job.rows[r];
            // The source memory can serve as lanes only if the sample type is the lane type and
            // nothing needs padding, as padding would have to be written outside the row's
            // samples.
            bool inPlace = std::is_same_v<T, float> && inputKinds[size_t(rs.clip)] == SampleKind::Float &&
                           rs.left == 0 && rs.right == 0;
            // Width 100 with left 2 and right 3 gives 105 elements, and sample 0 sits at index 2.
            // A width above zero keeps a converted row's buffer from being mistaken for the empty
            // marker.
            if (!inPlace) buffers[r].resize(size_t(rs.left) + size_t(job.width) + size_t(rs.right));
        }
    }
    expr::RegisterFile<T> regs;
    std::vector<std::vector<T>> buffers;
    // Where sample 0 of each row is for the current output line, either in the source frame or in
    // a buffer after its left padding. Set again for every line.
    std::vector<const T *> rowStart;
};

// A frame request's scratch for every plane, made once per request that
// ever ran at the same time and reused for the instance's life.
struct Workspace {
    // The alternative held must match the job's lanes, because evaluatePlane fetches it with
    // std::get, which throws on a mismatch. Copied planes keep std::monostate.
    std::variant<std::monostate, PlaneScratch<float>, PlaneScratch<int16_t>, PlaneScratch<int32_t>> planes[3];

    Workspace(const PlaneJob (&jobs)[3], const std::vector<SampleKind> &inputKinds) {
        for (int p = 0; p < 3; ++p) {
            const PlaneJob &job = jobs[p];
            if (job.copy) continue;
            switch (job.lanes) {
            // Built in place: a copied RegisterFile would have lane pointers that still lead into
            // the scratch of the one it was copied from.
            case expr::Lanes::Float: planes[p].emplace<PlaneScratch<float>>(job, inputKinds); break;
            case expr::Lanes::Int16: planes[p].emplace<PlaneScratch<int16_t>>(job, inputKinds); break;
            case expr::Lanes::Int32: planes[p].emplace<PlaneScratch<int32_t>>(job, inputKinds); break;
            }
        }
    }
};

// Frame requests run in parallel on one instance, so they treat these settings as read-only and
// take whatever they write to from the workspace pool.
struct ExprFilter : FilterBase {
    using FilterBase::FilterBase;
    std::vector<SampleKind> inputKinds;
    SampleKind outputKind = SampleKind::U8;
    const expr::Kernels *kernels = &expr::instanceKernels();  // chosen once, at creation
    float maxValue = 0;
    PlaneJob planes[3];
    // The factory captures this, so the object must stay at one address, and planes and inputKinds
    // must be complete before the first workspace is made.
    kit::InstancePool<Workspace> workspaces{[this] { return std::make_unique<Workspace>(planes, inputKinds); }};
};

// How rows of samples become lanes and back, and the program runs on them,
// at the instance's kernel level: float lanes for any program and format.
struct FloatLanes {
    using Lane = float;
    const expr::Kernels &k;

    // Converts n samples from the start of the row. Half and Float go to the plain functions,
    // since the kernel table has no entries for them.
    void load(SampleKind kind, const uint8_t *row, float *dst, int n) const {
        switch (kind) {
        case SampleKind::U8: k.loadU8(row, dst, n); break;
        case SampleKind::U16: k.loadU16(reinterpret_cast<const uint16_t *>(row), dst, n); break;
        case SampleKind::Half: expr::loadHalf(reinterpret_cast<const uint16_t *>(row), dst, n); break;
        case SampleKind::Float: expr::loadFloat(reinterpret_cast<const float *>(row), dst, n); break;
        }
    }
    // Unlike load, this works on one chunk, so x0 is added after the cast and counts samples, not
    // bytes. The Half and Float cases have no use for maxValue.
    void store(SampleKind kind, const float *src, uint8_t *row, int x0, int n, float maxValue) const {
        switch (kind) {
        case SampleKind::U8: k.storeU8(src, row + x0, n, maxValue); break;
        case SampleKind::U16: k.storeU16(src, reinterpret_cast<uint16_t *>(row) + x0, n, maxValue); break;
        case SampleKind::Half: expr::storeHalf(src, reinterpret_cast<uint16_t *>(row) + x0, n); break;
        case SampleKind::Float: expr::storeFloat(src, reinterpret_cast<float *>(row) + x0, n); break;
        }
    }
    void execute(const expr::Program &p, float *const *lanes, int n) const { k.execute(p, lanes, n); }
};

// Integer lanes, for the programs expr::lanesFor admits on integer clips
// into an integer format.
template <typename T>
struct IntegerLanes {
    using Lane = T;
    const expr::IntegerKernels<T> &k;

    // Treating everything but U8 as U16 holds because lanesFor answers Float for a program that
    // loads a float clip, whose range is nullopt.
    void load(SampleKind kind, const uint8_t *row, T *dst, int n) const {
        if (kind == SampleKind::U8) k.loadU8(row, dst, n);
        else k.loadU16(reinterpret_cast<const uint16_t *>(row), dst, n);
    }
    // The output is an integer format whenever these lanes are chosen. Converting maxValue to int
    // loses nothing, as it is a whole number of at most 65535.
    void store(SampleKind kind, const T *src, uint8_t *row, int x0, int n, float maxValue) const {
        if (kind == SampleKind::U8) k.storeU8(src, row + x0, n, int(maxValue));
        else k.storeU16(src, reinterpret_cast<uint16_t *>(row) + x0, n, int(maxValue));
    }
    void execute(const expr::Program &p, T *const *lanes, int n) const { k.execute(p, lanes, n); }
};

// The number a frame property holds, NaN when it has none.
float propertyValue(const VSFrame *frame, const std::string &name, const VSAPI *vsapi) {
    const VSMap *props = vsapi->getFramePropertiesRO(frame);
    int err = 0;
    int type = vsapi->mapGetType(props, name.c_str());
    // Only the first element of an array property is read. Integers beyond 2^24 may be rounded on
    // the way to float.
    if (type == ptInt) return float(vsapi->mapGetInt(props, name.c_str(), 0, &err));
    if (type == ptFloat) return float(vsapi->mapGetFloat(props, name.c_str(), 0, &err));
    // Reached when the property is missing and when it holds something other than a number, such
    // as data or a frame.
    return std::numeric_limits<float>::quiet_NaN();
}

// Writes the full chunk rather than the lanes in use, so one call serves every chunk, including a
// shorter last one.
template <typename T>
void fill(T *lanes, T value) {
    std::fill(lanes, lanes + expr::kChunk, value);
}

// Evaluates one plane line by line: convert and pad the source rows that line needs, then run the
// program over chunks of at most kChunk pixels. Registers are mostly pointed at data instead of
// being filled, and each pointer changed here is set again before every execute, so stale ones
// left in a reused scratch do no harm.
template <typename LaneKind>
void evaluatePlane(const ExprFilter &d, const LaneKind &kernels, PlaneScratch<typename LaneKind::Lane> &scratch,
                   int plane, int n, const std::vector<Frame> &src, VSFrame *dst, const VSAPI *vsapi) {
    using T = typename LaneKind::Lane;
    constexpr bool floatLanes = std::is_same_v<T, float>;
    const PlaneJob &job = d.planes[plane];
    const expr::Program &prog = job.program;
    expr::RegisterFile<T> &regs = scratch.regs;
    std::vector<std::vector<T>> &buffers = scratch.buffers;
    std::vector<const T *> &rowStart = scratch.rowStart;
    int w = vsapi->getFrameWidth(dst, plane);
    int h = vsapi->getFrameHeight(dst, plane);
    ptrdiff_t dstStride = vsapi->getStride(dst, plane);
    uint8_t *dstBase = vsapi->getWritePtr(dst, plane);
    // Indexed by clip number, as RowSource::clip is, so src has to be in the order of the clips
    // argument.
    std::array<const uint8_t *, kMaxClips> bases{};
    std::array<ptrdiff_t, kMaxClips> strides{};
    for (size_t i = 0; i < src.size(); ++i) {
        bases[i] = vsapi->getReadPtr(src[i].get(), plane);
        strides[i] = vsapi->getStride(src[i].get(), plane);
    }
    // Inputs are filled as seldom as they change: frame number and properties once here, Y once
    // per line and X once per chunk. lanesFor answers Float for a program that uses a frame number
    // or property, which is why integer lanes can skip them.
    const expr::InputValue *inputX = nullptr, *inputY = nullptr;
    for (const expr::InputValue &in : prog.inputs) {
        switch (in.kind) {
        case expr::Input::FrameNumber:
        case expr::Input::Property:
            // Integer lanes read neither.
            if constexpr (floatLanes)
                fill(regs.lanes(in.reg), in.kind == expr::Input::FrameNumber
                                             ? float(n)
                                             : propertyValue(src[size_t(in.clip)].get(), in.property, vsapi));
            break;
        case expr::Input::X: inputX = &in; break;
        case expr::Input::Y: inputY = &in; break;
        }
    }
    // Float rows are used in place: as the loads' lanes and as the result's.
    bool resultInPlace = floatLanes && d.outputKind == SampleKind::Float && !expr::isPermanent(prog, prog.result);
    for (int y = 0; y < h; ++y) {
        uint8_t *dstRow = dstBase + dstStride * y;
        for (size_t r = 0; r < job.rows.size(); ++r) {
            const RowSource &rs = job.rows[r];
            const uint8_t *row = bases[size_t(rs.clip)] + strides[size_t(rs.clip)] * expr::edgeIndex(y + rs.dy, h, rs.mirror);
            if (buffers[r].empty()) {
                // Taken for float rows only, although the cast compiles for every T.
                rowStart[r] = reinterpret_cast<const T *>(row);
                continue;
            }
            T *padded = buffers[r].data() + rs.left;
            // The whole row is converted before any chunk runs, because a load with an offset may
            // need samples that belong to the neighbouring chunk.
            kernels.load(d.inputKinds[size_t(rs.clip)], row, padded, w);
            expr::padRow(padded, w, rs.left, rs.right, rs.mirror);
            rowStart[r] = padded;
        }
        if (inputY) fill(regs.lanes(inputY->reg), T(y));
        for (int x0 = 0; x0 < w; x0 += expr::kChunk) {
            // A width of 600 runs as chunks of 256, 256 and 88.
            int count = std::min(expr::kChunk, w - x0);
            if (inputX) {
                T *lanes = regs.lanes(inputX->reg);
                for (int i = 0; i < count; ++i) lanes[i] = T(x0 + i);
            }
            for (size_t l = 0; l < prog.loads.size(); ++l) {
                // An offset is just a shifted pointer, so loads with different dx share one
                // converted row. In the last chunk of a 600 pixel row, x0 = 512 and dx = 3 read
                // samples 515 to 602, the last three from the right padding.
                const expr::Load &load = prog.loads[l];
                // Only read: loads are never an op's destination.
                regs.point(load.reg, const_cast<T *>(rowStart[size_t(job.rowOfLoad[l])]) + x0 + load.dx);
            }
            // The program then writes straight into the output row, and no store follows.
            if (resultInPlace) regs.point(prog.result, reinterpret_cast<T *>(dstRow) + x0);
            kernels.execute(prog, regs.table(), count);
            if (!resultInPlace) kernels.store(d.outputKind, regs.lanes(prog.result), dstRow, x0, count, d.maxValue);
        }
    }
}

// Picks the lane type chosen at creation and pairs the matching kernels with the matching scratch;
// the template above does the work.
void evaluatePlane(const ExprFilter &d, Workspace &work, int plane, int n, const std::vector<Frame> &src, VSFrame *dst,
                   const VSAPI *vsapi) {
    auto &scratch = work.planes[plane];
    switch (d.planes[plane].lanes) {
    case expr::Lanes::Float:
        evaluatePlane(d, FloatLanes{*d.kernels}, std::get<PlaneScratch<float>>(scratch), plane, n, src, dst, vsapi);
        break;
    case expr::Lanes::Int16:
        evaluatePlane(d, IntegerLanes<int16_t>{d.kernels->i16}, std::get<PlaneScratch<int16_t>>(scratch), plane, n,
                      src, dst, vsapi);
        break;
    case expr::Lanes::Int32:
        evaluatePlane(d, IntegerLanes<int32_t>{d.kernels->i32}, std::get<PlaneScratch<int32_t>>(scratch), plane, n,
                      src, dst, vsapi);
        break;
    }
}

// The rows a plane's loads read, each (clip, dy, edge rule) once.
void planRows(PlaneJob &job) {
    // Loads at (dx, dy) of (-2, 0), (3, 0) and (0, 1) on one clip with one edge rule give two
    // rows: the first with left 2 and right 3, the second without padding. rowOfLoad becomes 0, 0,
    // 1.
    for (const expr::Load &load : job.program.loads) {
        size_t r = 0;
        while (r < job.rows.size() &&
               !(job.rows[r].clip == load.clip && job.rows[r].dy == load.dy && job.rows[r].mirror == load.mirror))
            ++r;
        if (r == job.rows.size()) job.rows.push_back(RowSource{load.clip, load.dy, load.mirror});
        // A negative dx needs room on the left and a positive one on the right; the other side's
        // max leaves its value alone.
        job.rows[r].left = std::max(job.rows[r].left, -load.dx);
        job.rows[r].right = std::max(job.rows[r].right, load.dx);
        job.rowOfLoad.push_back(int(r));
    }
}

const VSFrame *VS_CC exprGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *core,
                                  const VSAPI *vsapi) {
    auto *d = static_cast<ExprFilter *>(instanceData);
    // Names the first clip's frame as the source of each copied plane and leaves the other entries
    // null.
    const auto shared = [&](const std::vector<Frame> &src) {
        SharedPlanes planes{};
        for (int p = 0; p < d->vi.format.numPlanes; ++p)
            if (d->planes[p].copy) planes[size_t(p)] = src[0].get();
        return planes;
    };
    const auto evaluate = [&](const std::vector<Frame> &src, VSFrame *dst) {
        // One workspace serves the whole request, since its planes are evaluated one after another
        // and each has its own scratch.
        auto work = d->workspaces.Take();
        for (int p = 0; p < d->vi.format.numPlanes; ++p)
            if (!d->planes[p].copy) evaluatePlane(*d, *work, p, n, src, dst, vsapi);
    };
    return newFrameOfInputs(*d, "Expr", {n, reason, ctx, core, vsapi}, shared, evaluate);
}

} // namespace

// Checks the arguments and settles everything that does not depend on the frame: sample kinds,
// compiled programs, row plans and lane types. The order matters, as the output format must be
// known before maxValue, the copy check and the lane choice.
void VS_CC exprCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    guardCreate(out, vsapi, "Expr", [&] {
        Args args(in, vsapi);
        auto d = std::make_unique<ExprFilter>(vsapi);
        readNodes(args, "clips", d->nodes);
        if (d->nodes.empty()) throw Refusal("Expr: at least one clip is needed");
        if (d->nodes.size() > kMaxClips) throw Refusal("Expr: at most 26 input clips are allowed");
        const VSVideoInfo &first = d->nodes.info(0);
        int numFrames = 0;
        for (size_t i = 0; i < d->nodes.size(); ++i) {
            const VSVideoInfo &vi = d->nodes.info(i);
            if (!isConstant(vi)) throw Refusal("Expr: only clips with constant format and dimensions are allowed");
            if (!supported(vi.format))
                throw Refusal("Expr: only 8-16 bit integer and 16/32 bit float input is supported");
            if (!sameFrameSize(vi, first) || vi.format.numPlanes != first.format.numPlanes ||
                vi.format.subSamplingW != first.format.subSamplingW ||
                vi.format.subSamplingH != first.format.subSamplingH)
                throw Refusal("Expr: all inputs must have the same number of planes, subsampling and dimensions");
            d->inputKinds.push_back(kindOf(vi.format));
            // The output is as long as the longest clip.
            numFrames = std::max(numFrames, vi.numFrames);
        }
        d->vi = first;
        d->vi.numFrames = numFrames;
        if (auto id = args.int64("format")) {
            auto f = formatFromId(*id, core, vsapi);
            if (!f) throw Refusal("Expr: invalid output format " + std::to_string(*id));
            if (!supported(*f)) throw Refusal("Expr: the output format must be 8-16 bit integer or 16/32 bit float");
            // Planes are computed pixel for pixel from input planes of the same index and size, so
            // the output format may change the sample type and depth but not the layout.
            if (f->numPlanes != first.format.numPlanes || f->subSamplingW != first.format.subSamplingW ||
                f->subSamplingH != first.format.subSamplingH)
                throw Refusal("Expr: the output format must have the same number of planes and subsampling as "
                              "the input");
            d->vi.format = *f;
        }
        const VSVideoFormat &of = d->vi.format;
        d->outputKind = kindOf(of);
        // The ranges cover what the storage can hold, not the nominal depth: a 10-bit clip counts
        // as 0 to 65535, so a stray sample above 1023 cannot break the bounds that lanesFor works
        // out. Float clips have no range.
        std::vector<std::optional<expr::ValueRange>> clipRanges;
        for (SampleKind kind : d->inputKinds) {
            if (kind == SampleKind::U8) clipRanges.push_back(expr::ValueRange{0, 255});
            else if (kind == SampleKind::U16) clipRanges.push_back(expr::ValueRange{0, 65535});
            else clipRanges.push_back(std::nullopt);
        }
        // 10 bits give 1023. Float output gets 0, which its stores do not read.
        d->maxValue = of.sampleType == stInteger ? float((1 << of.bitsPerSample) - 1) : 0.0f;

        int numExpr = args.count("expr");
        if (numExpr < 1) throw Refusal("Expr: at least one expression is needed");
        if (numExpr > of.numPlanes) throw Refusal("Expr: more expressions given than there are planes");
        for (int p = 0; p < of.numPlanes; ++p) {
            // The last expression serves the remaining planes: with two expressions and three
            // planes, planes 1 and 2 both use index 1.
            std::string text = args.data("expr", std::min(p, numExpr - 1)).value_or("");
            PlaneJob &job = d->planes[p];
            job.copy = expr::isBlank(text);
            if (job.copy) {
                // A copied plane is taken over as it is, without conversion, so its samples must
                // already be in the output format.
                if (!sameFormat(first.format, of))
                    throw Refusal("Expr: plane " + std::to_string(p) +
                                  " has an empty expression, which copies it from the first clip; that needs the "
                                  "output format to be the first clip's");
                continue;
            }
            try {
                // Subsampling applies to planes after the first: with both shifts 1, a 1920x1080
                // clip has 960x540 for planes 1 and 2.
                expr::PlaneShape shape{first.width >> (p ? of.subSamplingW : 0), first.height >> (p ? of.subSamplingH : 0)};
                job.width = shape.width;
                job.program = expr::compile(text, int(d->nodes.size()), shape);
                planRows(job);
                // Float output keeps the default float lanes, because integer lanes have no float
                // store.
                if (of.sampleType == stInteger) job.lanes = expr::lanesFor(job.program, clipRanges, shape);
            } catch (const expr::CompileError &e) {
                throw Refusal(e.what());
            }
        }
        // rpStrictSpatial promises that output frame n needs only frame n of each clip, which a
        // clip shorter than the output cannot keep.
        bool sameLength = std::all_of(d->nodes.begin(), d->nodes.end(),
                                      [&](VSNode *c) { return vsapi->getVideoInfo(c)->numFrames == numFrames; });
        createFilter(out, "Expr", std::move(d), exprGetFrame, fmParallel, sameLength ? rpStrictSpatial : rpGeneral,
                     core, vsapi);
    });
}

} // namespace fh::stdlib
