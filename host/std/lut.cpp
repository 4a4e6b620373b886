// std.Lut (one clip) and std.Lut2 (two clips): every sample replaced by a
// table entry, the table indexed by x, or by x + (y << bits of clipa).
#include "lut_table.hpp"
#include "std_functions.hpp"

namespace fh::stdlib {
namespace {

// State shared by Lut and Lut2, which differ in the number of nodes and in yBits. tableCreate
// fills it in, and lutGetFrame just reads it, so parallel frames need no lock.
struct Lut : FilterBase {
    using FilterBase::FilterBase;
    // Kept as a bare pointer, so the text must outlive the filter; the callers pass string
    // literals.
    const char *name = "";
    std::array<bool, 3> process{};
    LutTable table;
    // Index widths of the two inputs. yBits stays 0 for Lut, which leaves x as the whole index.
    int xBits = 0, yBits = 0;
    // Format of the first clip, kept because vi.format describes the output and may have another
    // sample size.
    VSVideoFormat in{};
};

// Hands newFrameOfInputs two callbacks that split the planes by process: shared names the source
// of the planes left alone, and fill computes the rest. The two tests must stay exact opposites,
// or a plane would be left unwritten or handled twice.
const VSFrame *VS_CC lutGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *core,
                                 const VSAPI *vsapi) {
    auto *d = static_cast<Lut *>(instanceData);
    const auto shared = [&](const std::vector<Frame> &src) {
        SharedPlanes planes{};
        for (int p = 0; p < d->vi.format.numPlanes; ++p)
            if (!d->process[size_t(p)]) planes[size_t(p)] = src[0].get();
        return planes;
    };
    const auto fill = [&](const std::vector<Frame> &src, VSFrame *o) {
        for (int p = 0; p < d->vi.format.numPlanes; ++p) {
            if (!d->process[size_t(p)]) continue;
            // Lut has one source frame, and a null b tells applyLut to index by x alone.
            const VSFrame *b = src.size() > 1 ? src[1].get() : nullptr;
            applyLut(d->table, d->in, d->vi.format, d->xBits, d->yBits, vsapi->getReadPtr(src[0].get(), p),
                     vsapi->getStride(src[0].get(), p), b ? vsapi->getReadPtr(b, p) : nullptr,
                     b ? vsapi->getStride(b, p) : 0, vsapi->getWritePtr(o, p), vsapi->getStride(o, p),
                     vsapi->getFrameWidth(o, p), vsapi->getFrameHeight(o, p));
        }
    };
    return newFrameOfInputs(*d, d->name, {n, reason, ctx, core, vsapi}, shared, fill);
}

// Common creation for both filters; two selects the argument names, the second clip and the
// two-value table.
void tableCreate(const VSMap *in, VSMap *out, VSCore *core, const VSAPI *vsapi, const char *name, bool two) {
    guardCreate(out, vsapi, name, [&] {
        const std::string prefix = std::string(name) + ": ";
        Args args(in, vsapi);
        auto d = std::make_unique<Lut>(vsapi);
        d->name = name;
        d->nodes.add(args.requiredNode(two ? "clipa" : "clip"));
        if (two) d->nodes.add(args.requiredNode("clipb"));
        // The table is indexed by the sample value, so samples must be integers, and its 16-bit
        // entries cannot hold wider output.
        for (size_t i = 0; i < d->nodes.size(); ++i) {
            const VSVideoInfo &vi = d->nodes.info(i);
            if (!isConstant(vi)) throw Refusal(prefix + "only clips with constant format and dimensions are supported");
            if (vi.format.sampleType != stInteger || vi.format.bitsPerSample > 16)
                throw Refusal(prefix + "only 8-16 bit integer input is supported");
        }
        d->in = d->nodes.info(0).format;
        d->xBits = d->in.bitsPerSample;
        if (two) {
            const VSVideoInfo &a = d->nodes.info(0), &b = d->nodes.info(1);
            // applyLut picks one sample type from clipa and reads both clips with it, so the bytes
            // per sample must agree. The bit depths may differ: 9 and 10 bits both use two bytes.
            if (!sameFrameSize(a, b) || a.format.numPlanes != b.format.numPlanes ||
                a.format.subSamplingW != b.format.subSamplingW || a.format.subSamplingH != b.format.subSamplingH ||
                a.format.bytesPerSample != b.format.bytesPerSample)
                throw Refusal(prefix + "both clips must have the same dimensions, planes and sample size");
            d->yBits = b.format.bitsPerSample;
            // 2^20 entries: a table computed in well under a second.
            if (d->xBits + d->yBits > 20) throw Refusal(prefix + "the two clips may have at most 20 bits together");
        }
        d->process = selectPlanes(args, "planes", d->in, name);
        bool floatOut = args.boolean("floatout", false);
        d->vi = d->nodes.info(0);
        d->vi.format = lutOutputFormat(args, d->in, floatOut, core, vsapi, name);
        // Unprocessed planes are taken over from the input unchanged, which works only while the
        // output format is the same.
        if (!sameFormat(d->vi.format, d->in))
            for (int p = 0; p < d->in.numPlanes; ++p)
                if (!d->process[size_t(p)])
                    throw Refusal(prefix + "every plane must be processed when the output format differs");
        // Largest integer the output can hold, 1023 for 10 bits. Float tables have no such limit
        // and buildLut does not look at it then.
        int64_t maxOut = floatOut ? 0 : (int64_t(1) << d->vi.format.bitsPerSample) - 1;
        // One entry for each possible index: 1024 for a 10-bit Lut, 65536 for two 8-bit clips.
        d->table = buildLut(args, size_t(1) << (d->xBits + d->yBits), d->xBits, two, floatOut, maxOut, vsapi, name);
        createFilter(out, name, std::move(d), lutGetFrame, fmParallel, rpStrictSpatial, core, vsapi);
    });
}

} // namespace

void VS_CC lutCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    tableCreate(in, out, core, vsapi, "Lut", false);
}

void VS_CC lut2Create(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    tableCreate(in, out, core, vsapi, "Lut2", true);
}

} // namespace fh::stdlib
