/*
 * Builds the lookup tables for one or two integer inputs and applies them to planes. buildLut runs
 * at creation and takes its entries from a list or from calls to a user function, passing each
 * value through one range check. applyLut runs per plane and picks the sample types through two
 * template layers, so the inner loop has no format tests. Both sides must agree on the index
 * layout, x in the low xBits and y above it, and on the table size of 2^(xBits + yBits).
 */
#include "lut_table.hpp"

#include <cmath>

namespace fh::stdlib {
namespace {

// Frees the map on scope exit, including when a Refusal is thrown halfway through the table.
struct MapOwner {
    const VSAPI *vsapi;
    VSMap *map;
    ~MapOwner() { vsapi->freeMap(map); }
};

// The first value of a function's result map.
double resultValue(const VSMap *out, bool wantFloat, const VSAPI *vsapi, const char *function) {
    // The error is checked first, since a failed call leaves a message in the map instead of a
    // value.
    if (const char *e = vsapi->mapGetError(out)) throw Refusal(std::string(function) + ": " + e);
    if (vsapi->mapNumKeys(out) < 1) throw Refusal(std::string(function) + ": the function returned no value");
    const char *key = vsapi->mapGetKey(out, 0);
    int err = 0;
    int type = vsapi->mapGetType(out, key);
    // An int is accepted for float tables too, but a float is refused for integer tables rather
    // than rounded silently.
    if (type == ptInt) return double(vsapi->mapGetInt(out, key, 0, &err));
    if (type == ptFloat && wantFloat) return vsapi->mapGetFloat(out, key, 0, &err);
    throw Refusal(std::string(function) + (wantFloat ? ": the function must return a number"
                                                     : ": the function must return an int (floatout gives floats)"));
}

} // namespace

LutTable buildLut(const Args &args, size_t size, int xBits, bool twoInputs, bool floatOut, int64_t maxOut,
                  const VSAPI *vsapi, const char *function) {
    const std::string name(function);
    // Counting the sources catches both none and several with one test.
    int given = int(args.has("lut")) + int(args.has("lutf")) + int(args.has("function"));
    if (given != 1) throw Refusal(name + ": exactly one of lut, lutf and function must be given");
    if (args.has("lut") && floatOut) throw Refusal(name + ": lut gives integers; use lutf with floatout");
    if (args.has("lutf") && !floatOut) throw Refusal(name + ": lutf gives floats and needs floatout=True");
    LutTable t;
    t.floatOut = floatOut;
    // Sizes just the vector that matches floatOut; the other stays empty.
    floatOut ? t.floats.resize(size) : t.ints.resize(size);
    // Single entry point for values from lists and functions, so both get the same range check.
    auto store = [&](size_t i, double v) {
        if (floatOut) {
            t.floats[i] = float(v);
            return;
        }
        // Out-of-range values are refused, not clamped. This also guarantees that the later
        // narrowing to 8 or 16 bits loses nothing.
        if (!(v >= 0 && v <= double(maxOut)))
            throw Refusal(name + ": the value " + std::to_string(int64_t(v)) + " for input " + std::to_string(i) +
                          " is outside the output range 0 ... " + std::to_string(maxOut));
        t.ints[i] = uint16_t(v);
    };
    if (args.has("lut") || args.has("lutf")) {
        const char *key = args.has("lut") ? "lut" : "lutf";
        // Every index the samples can form needs an entry, so the length must match exactly.
        if (size_t(args.count(key)) != size)
            throw Refusal(name + ": " + key + " must have " + std::to_string(size) + " entries, not " +
                          std::to_string(args.count(key)));
        for (size_t i = 0; i < size; ++i)
            store(i, floatOut ? *args.float64(key, int(i)) : double(*args.int64(key, int(i))));
        return t;
    }
    int err = 0;
    // The function reference obtained here belongs to this code; FunctionOwner below releases it
    // on all ways out, exceptions included.
    VSFunction *fn = vsapi->mapGetFunction(args.map(), "function", 0, &err);
    struct FunctionOwner {
        const VSAPI *vsapi;
        VSFunction *f;
        ~FunctionOwner() { vsapi->freeFunction(f); }
    } owner{vsapi, fn};
    // The two maps are reused for all calls, which avoids creating a pair for each entry.
    MapOwner in{vsapi, vsapi->createMap()}, out{vsapi, vsapi->createMap()};
    int64_t xMask = (int64_t(1) << xBits) - 1;
    for (size_t i = 0; i < size; ++i) {
        // Cleared before each call, because resultValue reads the first key of out and must not
        // find the result of the previous entry.
        vsapi->clearMap(in.map);
        vsapi->clearMap(out.map);
        // Splits the index back into its inputs. With xBits 8, entry 515 is 2 * 256 + 3, so x is 3
        // and y is 2.
        vsapi->mapSetInt(in.map, "x", int64_t(i) & xMask, maReplace);
        if (twoInputs) vsapi->mapSetInt(in.map, "y", int64_t(i) >> xBits, maReplace);
        vsapi->callFunction(fn, in.map, out.map);
        store(i, resultValue(out.map, floatOut, vsapi, function));
    }
    return t;
}

VSVideoFormat lutOutputFormat(const Args &args, const VSVideoFormat &in, bool floatOut, VSCore *core,
                              const VSAPI *vsapi, const char *function) {
    // With floatOut the depth is fixed at 32 and the bits argument is not read.
    int bits = floatOut ? 32 : int(args.int64Or("bits", in.bitsPerSample));
    // Integer entries are stored as uint16_t, which sets the upper limit.
    if (!floatOut && (bits < 8 || bits > 16))
        throw Refusal(std::string(function) + ": bits must be between 8 and 16");
    VSVideoFormat out{};
    // A zero result means the core has no such format, which becomes a refusal.
    if (!vsapi->queryVideoFormat(&out, in.colorFamily, floatOut ? stFloat : stInteger, bits, in.subSamplingW,
                                 in.subSamplingH, core))
        throw Refusal(std::string(function) + ": no output format with " + std::to_string(bits) + " bits");
    return out;
}

namespace {

// In is the sample type of both sources, Out that of the destination, and Value that of the table
// entries. Value and Out differ for 8-bit output, which is read from the 16-bit table.
template <typename In, typename Out, typename Value>
void applyRows(const Value *table, int xBits, int yBits, const uint8_t *a, ptrdiff_t aStride, const uint8_t *b,
               ptrdiff_t bStride, uint8_t *dst, ptrdiff_t dstStride, int w, int h) {
    // Samples above their declared bits must not index past the table.
    size_t xMask = (size_t(1) << xBits) - 1, yMask = (size_t(1) << yBits) - 1;
    for (int y = 0; y < h; ++y) {
        // Strides count bytes, so the row offset is added before the cast to the sample type.
        const In *ra = reinterpret_cast<const In *>(a + aStride * y);
        const In *rb = b ? reinterpret_cast<const In *>(b + bStride * y) : nullptr;
        Out *ro = reinterpret_cast<Out *>(dst + dstStride * y);
        for (int x = 0; x < w; ++x) {
            // The inverse of the split in buildLut: with 8 bits each, x = 3 and y = 2 give 3 | 2
            // << 8 = 515. After masking, the index stays below 2^(xBits + yBits).
            size_t i = (size_t(ra[x]) & xMask) | (rb ? (size_t(rb[x]) & yMask) << xBits : 0);
            ro[x] = Out(table[i]);
        }
    }
}

// Second dispatch step, on the output type. floatOut is tested first, as it decides which of the
// two vectors holds data.
template <typename In>
void applyFor(const LutTable &t, const VSVideoFormat &out, int xBits, int yBits, const uint8_t *a, ptrdiff_t aStride,
              const uint8_t *b, ptrdiff_t bStride, uint8_t *dst, ptrdiff_t dstStride, int w, int h) {
    if (t.floatOut)
        applyRows<In, float>(t.floats.data(), xBits, yBits, a, aStride, b, bStride, dst, dstStride, w, h);
    else if (out.bytesPerSample == 1)
        applyRows<In, uint8_t>(t.ints.data(), xBits, yBits, a, aStride, b, bStride, dst, dstStride, w, h);
    else
        applyRows<In, uint16_t>(t.ints.data(), xBits, yBits, a, aStride, b, bStride, dst, dstStride, w, h);
}

} // namespace

// First dispatch step, on the input type. The in format stands for both sources, so they must have
// the same bytes per sample; tableCreate ensures that.
void applyLut(const LutTable &t, const VSVideoFormat &in, const VSVideoFormat &out, int xBits, int yBits, const uint8_t *a,
              ptrdiff_t aStride, const uint8_t *b, ptrdiff_t bStride, uint8_t *dst, ptrdiff_t dstStride, int w, int h) {
    if (in.bytesPerSample == 1)
        applyFor<uint8_t>(t, out, xBits, yBits, a, aStride, b, bStride, dst, dstStride, w, h);
    else
        applyFor<uint16_t>(t, out, xBits, yBits, a, aStride, b, bStride, dst, dstStride, w, h);
}

} // namespace fh::stdlib
