/*
 * Carries a filter from its arguments to its output frames. A create function reads values through
 * Args, gathers nodes in an instance and gives that to createFilter, after which freeFilter ends
 * its life. While frames are made, requestAll must run before fetchAll with the same n, as both
 * clamp in the same way. The remaining helpers do exact duration arithmetic, compare and look up
 * formats, and make frames that share planes. Bad input is reported by empty optionals, null,
 * false or exceptions, which guardCreate and guardFrame turn into host errors.
 */
#include "std_common.hpp"

#include "framehost/quoted.hpp"

#include <climits>
#include <numeric>

namespace fh::stdlib {

// Any map error counts as absent, be it a missing key, a wrong type or an index past the end.
std::optional<int64_t> Args::int64(const char *key, int index) const {
    int err = 0;
    int64_t v = vsapi_->mapGetInt(in_, key, index, &err);
    if (err) return std::nullopt;
    return v;
}

int Args::int32(const char *key, int fallback) const {
    auto v = int64(key);
    if (!v) return fallback;
    // Clamping keeps a huge value huge: 5000000000 becomes INT_MAX, where a plain cast would wrap
    // to 705032704.
    if (*v > INT_MAX) return INT_MAX;
    if (*v < INT_MIN) return INT_MIN;
    return int(*v);
}

std::optional<double> Args::float64(const char *key, int index) const {
    int err = 0;
    double v = vsapi_->mapGetFloat(in_, key, index, &err);
    if (err) return std::nullopt;
    return v;
}

std::optional<std::string> Args::data(const char *key, int index) const {
    int err = 0;
    const char *p = vsapi_->mapGetData(in_, key, index, &err);
    if (err || !p) return std::nullopt;
    int size = vsapi_->mapGetDataSize(in_, key, index, &err);
    if (err || size < 0) return std::nullopt;
    // Built from the stored size rather than up to a terminator, so embedded NUL bytes survive for
    // propertyName to find.
    return std::string(p, size_t(size));
}

// The result refers to the argument itself, so the caller's string must outlive its use.
const std::string &propertyName(const std::string &name, const char *function, const VSAPI *vsapi) {
    bool valid = name.find('\0') == std::string::npos;
    if (valid) {
        VSMap *probe = vsapi->createMap();
        // Lets the host's own key rules decide by trying the name on a scratch map; zero means it
        // was accepted.
        valid = vsapi->mapSetEmpty(probe, name.c_str(), ptInt) == 0;
        vsapi->freeMap(probe);
    }
    if (!valid)
        throw Refusal(std::string(function) + ": " + fh::quoted(name) +
                      " is not a valid frame property name (letters, digits and _, not starting with a digit)");
    return name;
}

VSNode *Args::node(const char *key, int index) const {
    int err = 0;
    VSNode *n = vsapi_->mapGetNode(in_, key, index, &err);
    return err ? nullptr : n;
}

VSNode *Args::requiredNode(const char *key) const {
    VSNode *n = node(key);
    // Not a Refusal, so guardCreate adds the function name: "Transpose: argument clip is
    // required".
    if (!n) throw std::invalid_argument(std::string("argument ") + key + " is required");
    return n;
}

// Unreadable entries are skipped and an absent key adds nothing, so callers check for an empty
// list themselves.
void readNodes(const Args &args, const char *key, Nodes &into) {
    int n = args.count(key);
    for (int i = 0; i < n; ++i)
        if (VSNode *node = args.node(key, i)) into.add(node);
}

// createFilter hands the host a FilterBase pointer, so this cast restores the exact type.
void VS_CC freeFilter(void *instanceData, VSCore *, const VSAPI *) { delete static_cast<FilterBase *>(instanceData); }

void createFilter(VSMap *out, const char *name, std::unique_ptr<FilterBase> instance, VSFilterGetFrame getFrame,
                  int mode, int requestPattern, VSCore *core, const VSAPI *vsapi) {
    std::vector<VSFilterDependency> deps;
    for (VSNode *n : instance->nodes) deps.push_back(VSFilterDependency{n, requestPattern});
    // Copied to a local so that the pointer passed below does not depend on the instance, which is
    // released in the same call.
    VSVideoInfo vi = instance->vi;
    vsapi->createVideoFilter(out, name, &vi, getFrame, freeFilter, mode, deps.data(), int(deps.size()),
                             instance.release(), core);
}

void returnNode(VSMap *out, VSNode *node, const VSAPI *vsapi) { vsapi->mapSetNode(out, "clip", node, maAppend); }

void requestAll(int n, const Nodes &nodes, VSFrameContext *ctx, const VSAPI *vsapi) {
    for (size_t i = 0; i < nodes.size(); ++i)
        vsapi->requestFrameFilter(clampFrame(n, nodes.info(i).numFrames), nodes[i], ctx);
}

std::vector<Frame> fetchAll(int n, const Nodes &nodes, VSFrameContext *ctx, const VSAPI *vsapi, const char *name) {
    std::vector<Frame> frames;
    frames.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const VSVideoInfo &vi = nodes.info(i);
        int k = clampFrame(n, vi.numFrames);
        // Wrapped before the checks, so that a throw releases this frame and those already
        // fetched.
        frames.emplace_back(vsapi->getFrameFilter(k, nodes[i], ctx), vsapi);
        const VSFrame *f = frames.back().get();
        if (!f)
            throw Refusal(std::string(name) + ": no frame " + std::to_string(k) + " from clip " + std::to_string(i + 1));
        // Clips with variable format or size have nothing to compare against and skip this check.
        if (isConstant(vi) && (!sameFormat(*vsapi->getVideoFrameFormat(f), vi.format) ||
                               vsapi->getFrameWidth(f, 0) != vi.width || vsapi->getFrameHeight(f, 0) != vi.height))
            throw Refusal(std::string(name) + ": frame " + std::to_string(k) + " of clip " + std::to_string(i + 1) +
                          " does not have the clip's format and size");
    }
    return frames;
}

// The sign moves to the numerator first: 3/-6 becomes -3/6, then -1/2. For 0/0 the gcd is 0 and
// nothing is divided.
void reduceRational(int64_t &num, int64_t &den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    int64_t g = std::gcd(num, den);
    if (g > 1) {
        num /= g;
        den /= g;
    }
}

bool scaleRational(int64_t &num, int64_t &den, int64_t mulNum, int64_t mulDen) {
    // Cross-reduce first so that exact results rarely overflow.
    int64_t g1 = std::gcd(num, mulDen);
    // Each numerator is reduced against the opposite denominator. For 1001/24000 times 2/1, g2 is
    // 2 and the result is 1001/12000.
    int64_t g2 = std::gcd(den, mulNum);
    // gcd is 0 only when both values are 0; 1 avoids dividing by zero.
    if (g1 == 0) g1 = 1;
    if (g2 == 0) g2 = 1;
    int64_t n = 0, d = 0;
    // The results go to locals, so num and den are unchanged when this returns false.
    if (__builtin_mul_overflow(num / g1, mulNum / g2, &n) || __builtin_mul_overflow(den / g2, mulDen / g1, &d))
        return false;
    num = n;
    den = d;
    // Still needed when the input was not reduced: 2/4 times 1/1 passes the cross-reduction as 2/4
    // and becomes 1/2 here.
    reduceRational(num, den);
    return true;
}

void scaleDuration(VSMap *props, int64_t mulNum, int64_t mulDen, const VSAPI *vsapi) {
    int e1 = 0, e2 = 0;
    int64_t num = vsapi->mapGetInt(props, "_DurationNum", 0, &e1);
    int64_t den = vsapi->mapGetInt(props, "_DurationDen", 0, &e2);
    if (e1 || e2 || num <= 0 || den <= 0) return;
    // Both properties are written only after the scaling succeeds, so the pair never mixes old and
    // new values.
    if (!scaleRational(num, den, mulNum, mulDen)) return;
    vsapi->mapSetInt(props, "_DurationNum", num, maReplace);
    vsapi->mapSetInt(props, "_DurationDen", den, maReplace);
}

VSFrame *shallowCopy(const VSFrame *src, VSCore *core, const VSAPI *vsapi) {
    const VSVideoFormat *f = vsapi->getVideoFrameFormat(src);
    // Three entries cover the largest plane count; a format with one plane uses just the first.
    const VSFrame *planeSrc[3] = {src, src, src};
    const int planes[3] = {0, 1, 2};
    VSFrame *copy = vsapi->newVideoFrame2(f, vsapi->getFrameWidth(src, 0), vsapi->getFrameHeight(src, 0), planeSrc,
                                          planes, src, core);
    if (!copy) throw std::runtime_error("cannot allocate a frame");
    return copy;
}

std::optional<VSVideoFormat> formatFromId(int64_t id, VSCore *core, const VSAPI *vsapi) {
    // Checked before the cast to 32 bits, which would turn 4294967297 into the id 1.
    if (id <= 0 || id > int64_t(UINT32_MAX)) return std::nullopt;
    VSVideoFormat f{};
    if (!vsapi->getVideoFormatByID(&f, uint32_t(id), core) || f.colorFamily == cfUndefined) return std::nullopt;
    return f;
}

// Sample bytes and plane count follow from these fields and need no comparison. Two undefined
// formats compare equal.
bool sameFormat(const VSVideoFormat &a, const VSVideoFormat &b) {
    return a.colorFamily == b.colorFamily && a.sampleType == b.sampleType && a.bitsPerSample == b.bitsPerSample &&
           a.subSamplingW == b.subSamplingW && a.subSamplingH == b.subSamplingH;
}

bool sameFrameSize(const VSVideoInfo &a, const VSVideoInfo &b) { return a.width == b.width && a.height == b.height; }

} // namespace fh::stdlib
