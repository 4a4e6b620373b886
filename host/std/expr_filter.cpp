// std.Expr: per-plane reverse-Polish expressions over up to 26 clips.
#include "expr_eval.hpp"
#include "expr_program.hpp"
#include "std_common.hpp"
#include "std_functions.hpp"

#include <algorithm>
#include <array>

namespace fh::stdlib {
namespace {

constexpr int kMaxClips = 26;

enum class SampleKind { U8, U16, Half, Float };

SampleKind kindOf(const VSVideoFormat &f) {
    if (f.sampleType == stFloat) return f.bitsPerSample == 16 ? SampleKind::Half : SampleKind::Float;
    return f.bytesPerSample == 1 ? SampleKind::U8 : SampleKind::U16;
}

bool supported(const VSVideoFormat &f) {
    if (f.sampleType == stInteger) return f.bitsPerSample >= 8 && f.bitsPerSample <= 16;
    return f.sampleType == stFloat && (f.bitsPerSample == 16 || f.bitsPerSample == 32);
}

struct PlaneJob {
    bool copy = true;
    expr::Program program;
};

struct ExprFilter : FilterBase {
    using FilterBase::FilterBase;
    std::vector<SampleKind> inputKinds;
    SampleKind outputKind = SampleKind::U8;
    float maxValue = 0;
    PlaneJob planes[3];
};

void loadChunk(SampleKind kind, const uint8_t *row, int x0, float *dst, int n) {
    switch (kind) {
    case SampleKind::U8: expr::loadU8(row + x0, dst, n); break;
    case SampleKind::U16: expr::loadU16(reinterpret_cast<const uint16_t *>(row) + x0, dst, n); break;
    case SampleKind::Half: expr::loadHalf(reinterpret_cast<const uint16_t *>(row) + x0, dst, n); break;
    case SampleKind::Float: expr::loadFloat(reinterpret_cast<const float *>(row) + x0, dst, n); break;
    }
}

void storeChunk(SampleKind kind, const float *src, uint8_t *row, int x0, int n, float maxValue) {
    switch (kind) {
    case SampleKind::U8: expr::storeU8(src, row + x0, n, maxValue); break;
    case SampleKind::U16: expr::storeU16(src, reinterpret_cast<uint16_t *>(row) + x0, n, maxValue); break;
    case SampleKind::Half: expr::storeHalf(src, reinterpret_cast<uint16_t *>(row) + x0, n); break;
    case SampleKind::Float: expr::storeFloat(src, reinterpret_cast<float *>(row) + x0, n); break;
    }
}

void evaluatePlane(const ExprFilter &d, int plane, const std::vector<Frame> &src, VSFrame *dst, const VSAPI *vsapi) {
    const expr::Program &prog = d.planes[plane].program;
    expr::Registers regs(prog);
    int w = vsapi->getFrameWidth(dst, plane);
    int h = vsapi->getFrameHeight(dst, plane);
    ptrdiff_t dstStride = vsapi->getStride(dst, plane);
    uint8_t *dstBase = vsapi->getWritePtr(dst, plane);
    std::array<const uint8_t *, kMaxClips> rows{};
    std::array<ptrdiff_t, kMaxClips> strides{};
    for (size_t i = 0; i < src.size(); ++i) {
        rows[i] = vsapi->getReadPtr(src[i].get(), plane);
        strides[i] = vsapi->getStride(src[i].get(), plane);
    }
    // Float rows are used in place: as the loads' lanes and as the result's.
    bool resultInPlace = d.outputKind == SampleKind::Float && !expr::isPermanent(prog, prog.result);
    for (int y = 0; y < h; ++y) {
        uint8_t *dstRow = dstBase + dstStride * y;
        for (int x0 = 0; x0 < w; x0 += expr::kChunk) {
            int n = std::min(expr::kChunk, w - x0);
            for (auto [r, clip] : prog.loads) {
                const uint8_t *row = rows[size_t(clip)] + strides[size_t(clip)] * y;
                SampleKind kind = d.inputKinds[size_t(clip)];
                if (kind == SampleKind::Float)
                    regs.point(r, const_cast<float *>(reinterpret_cast<const float *>(row)) + x0);  // only read
                else
                    loadChunk(kind, row, x0, regs.lanes(r), n);
            }
            if (resultInPlace) regs.point(prog.result, reinterpret_cast<float *>(dstRow) + x0);
            expr::execute(prog, regs.table(), n);
            if (!resultInPlace) storeChunk(d.outputKind, regs.lanes(prog.result), dstRow, x0, n, d.maxValue);
        }
    }
}

const VSFrame *VS_CC exprGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *core,
                                  const VSAPI *vsapi) {
    auto *d = static_cast<ExprFilter *>(instanceData);
    if (reason == arInitial) {
        requestAll(n, d->nodes, ctx, vsapi);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    return guardFrame(ctx, vsapi, "Expr", [&]() -> const VSFrame * {
        std::vector<Frame> src = fetchAll(n, d->nodes, ctx, vsapi, "Expr");
        const VSFrame *planeSrc[3] = {nullptr, nullptr, nullptr};
        int planes[3] = {0, 1, 2};
        for (int p = 0; p < d->vi.format.numPlanes; ++p)
            if (d->planes[p].copy) planeSrc[p] = src[0].get();
        VSFrame *dst = vsapi->newVideoFrame2(&d->vi.format, d->vi.width, d->vi.height, planeSrc, planes,
                                             src[0].get(), core);
        if (!dst) throw Refusal("Expr: cannot allocate a frame");
        Frame owned(dst, vsapi);
        for (int p = 0; p < d->vi.format.numPlanes; ++p)
            if (!d->planes[p].copy) evaluatePlane(*d, p, src, dst, vsapi);
        return owned.release();
    });
}

} // namespace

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
            numFrames = std::max(numFrames, vi.numFrames);
        }
        d->vi = first;
        d->vi.numFrames = numFrames;
        if (auto id = args.int64("format")) {
            auto f = formatFromId(*id, core, vsapi);
            if (!f) throw Refusal("Expr: invalid output format " + std::to_string(*id));
            if (!supported(*f)) throw Refusal("Expr: the output format must be 8-16 bit integer or 16/32 bit float");
            if (f->numPlanes != first.format.numPlanes || f->subSamplingW != first.format.subSamplingW ||
                f->subSamplingH != first.format.subSamplingH)
                throw Refusal("Expr: the output format must have the same number of planes and subsampling as "
                              "the input");
            d->vi.format = *f;
        }
        const VSVideoFormat &of = d->vi.format;
        d->outputKind = kindOf(of);
        d->maxValue = of.sampleType == stInteger ? float((1 << of.bitsPerSample) - 1) : 0.0f;

        int numExpr = args.count("expr");
        if (numExpr < 1) throw Refusal("Expr: at least one expression is needed");
        if (numExpr > of.numPlanes) throw Refusal("Expr: more expressions given than there are planes");
        for (int p = 0; p < of.numPlanes; ++p) {
            std::string text = args.data("expr", std::min(p, numExpr - 1)).value_or("");
            PlaneJob &job = d->planes[p];
            job.copy = expr::isBlank(text);
            if (job.copy) {
                if (!sameFormat(first.format, of))
                    throw Refusal("Expr: plane " + std::to_string(p) +
                                  " has an empty expression, which copies it from the first clip; that needs the "
                                  "output format to be the first clip's");
                continue;
            }
            try {
                job.program = expr::compile(text, int(d->nodes.size()));
            } catch (const expr::CompileError &e) {
                throw Refusal(e.what());
            }
        }
        bool sameLength = std::all_of(d->nodes.begin(), d->nodes.end(),
                                      [&](VSNode *c) { return vsapi->getVideoInfo(c)->numFrames == numFrames; });
        createFilter(out, "Expr", std::move(d), exprGetFrame, fmParallel, sameLength ? rpStrictSpatial : rpGeneral,
                     core, vsapi);
    });
}

} // namespace fh::stdlib
