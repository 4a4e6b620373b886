// Argument checking of every loaded function: the first byte picks one, the
// rest are (argument, type, value) records set on its argument map, with
// values drawn mostly from the small and the extreme.  Only creation runs:
// frames of what the arguments ask for may take any time to make.
#include "fuzz_host.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One callable entry: plugin is a borrowed pointer, usable because the core that owns it is kept
// for the whole process, and args holds names in signature order so that an input byte can index
// them.
struct Function {
    VSPlugin *plugin;
    std::string name;
    std::vector<std::string> args;
};

struct Fixture {
    std::vector<Function> functions;
    std::vector<fh::Clip> clips;
};

// Cuts at each ';' and keeps what precedes the first ':', so "clip:vnode;width:int:opt;" gives
// {"clip", "width"}. A null signature gives an empty list.
std::vector<std::string> argumentNames(const char *signature) {
    std::vector<std::string> names;
    std::string s = signature ? signature : "";
    for (size_t start = 0; start < s.size();) {
        size_t end = s.find(';', start);
        // A last entry without ';' runs to the end of the string; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = s.size();
        std::string entry = s.substr(start, end - start);
        if (!entry.empty()) names.push_back(entry.substr(0, entry.find(':')));
        start = end + 1;
    }
    return names;
}

// Built on the first call and then shared by every input, so plugins are listed and clips made
// once. The object is never deleted, which keeps its clips out of the teardown at exit.
const Fixture &fixture() {
    static const Fixture *f = [] {
        auto *fx = new Fixture;
        const fh::Core &c = fuzz::core();
        const VSAPI *a = fh::api();
        for (VSPlugin *p = a->getNextPlugin(nullptr, c.get()); p; p = a->getNextPlugin(p, c.get())) {
            std::string ns = a->getPluginNamespace(p);
            if (ns == "ffms2") continue;  // reads files named by its arguments
            for (VSPluginFunction *fn = a->getNextPluginFunction(nullptr, p); fn; fn = a->getNextPluginFunction(fn, p)) {
                std::string name = a->getPluginFunctionName(fn);
                // These would load libraries from paths taken out of the input.
                if (ns == "std" && (name == "LoadPlugin" || name == "LoadAllPlugins")) continue;
                fx->functions.push_back(Function{p, name, argumentNames(a->getPluginFunctionArguments(fn))});
            }
        }
        // The loop order fixes the indices: 0 and 1 are Gray, 2 and 3 YUV, 4 and 5 RGB, each
        // integer first and then float.
        for (int family : {cfGray, cfYUV, cfRGB})
            for (int sample : {stInteger, stFloat}) {
                fh::Map args = fh::Map().set("width", 64).set("height", 48).set("length", 3);
                VSVideoFormat fmt = c.query_format(family, sample, sample == stFloat ? 32 : 8,
                                                   family == cfYUV ? 1 : 0, family == cfYUV ? 1 : 0);
                args.set("format", int64_t(a->queryVideoFormatID(fmt.colorFamily, fmt.sampleType, fmt.bitsPerSample,
                                                                  fmt.subSamplingW, fmt.subSamplingH, c.get())));
                fx->clips.push_back(c.clip("std", "BlankClip", args));
            }
        // Index 3 is the 4:2:0 float clip; reordering the loops above would change what Super
        // receives.
        fh::Clip yuvs = fx->clips[3];
        fx->clips.push_back(c.clip("trvf", "Super", fh::Map().set("clip", yuvs)));
        // back() is still the Super clip here, since the argument is evaluated before push_back
        // adds the new one.
        fx->clips.push_back(c.clip("trvf", "Analyze", fh::Map().set("super", fx->clips.back())));
        return fx;
    }();
    return *f;
}

// Reads eight bytes at v. An odd v[0] picks from the table: 27 gives index 13, INT32_MAX.
int64_t valueOf(const uint8_t *v) {
    static const int64_t extremes[] = {0, 1, -1, 2, 3, 4, 7, 8, 16, 255, 256, 65535, 65536, INT32_MAX, INT32_MIN,
                                       int64_t(INT32_MAX) + 1, INT64_MAX, INT64_MIN};
    // Only seven bytes are copied, so on a little-endian machine the top byte stays zero, raw is
    // never negative and the small values lie in -64..960.
    int64_t raw = 0;
    std::memcpy(&raw, v + 1, 7);
    if (v[0] & 1) return extremes[size_t(v[0] >> 1) % (sizeof extremes / sizeof extremes[0])];
    return raw % 1025 - 64;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Fixture &f = fixture();
    if (size < 1 || f.functions.empty()) return 0;
    const Function &fn = f.functions[data[0] % f.functions.size()];
    // Also keeps the modulo by args.size() below from dividing by zero.
    if (fn.args.empty()) return 0;
    fh::Map args;
    const VSAPI *a = fh::api();
    // Records take 10 bytes: argument, type, eight of value. A cut-off tail is ignored, so 25
    // bytes give two records.
    for (size_t at = 1; at + 10 <= size; at += 10) {
        const char *key = fn.args[data[at] % fn.args.size()].c_str();
        const uint8_t *v = data + at + 2;
        int64_t i = valueOf(v);
        int type = data[at + 1] % 5;
        // The divisor is 1 to 16, never zero, and brings in fractions: -1 with v[1] = 3 gives
        // -0.25.
        double d = double(i) / (v[1] % 16 + 1);
        // Frames or filters as large as memory are what such sizes ask for, not faults.
        bool size = std::strstr(key, "width") || std::strstr(key, "height");
        // Drops the whole input, not just this record; zero and negative sizes still go through.
        if (size && ((type == 0 && i > 4096) || (type == 1 && !(d <= 4096)))) return 0;
        switch (type) {
        case 0: a->mapSetInt(args.get(), key, i, maAppend); break;
        case 1: a->mapSetFloat(args.get(), key, d, maAppend); break;
        // The length is 0 to 8, so it stays within the record's value bytes.
        case 2: a->mapSetData(args.get(), key, reinterpret_cast<const char *>(v), v[0] % 9, dtUtf8, maAppend); break;
        default: a->mapSetNode(args.get(), key, f.clips[size_t(v[0]) % f.clips.size()].get(), maAppend); break;
        }
    }
    // FH_FUZZ_VERBOSE=1 names the call, for reading a saved input.
    static const bool verbose = std::getenv("FH_FUZZ_VERBOSE") != nullptr;
    // Printed before the call, so the name is out even if the call crashes.
    if (verbose) std::fprintf(stderr, "%s.%s\n", a->getPluginNamespace(fn.plugin), fn.name.c_str());
    fh::Map out(a->invoke(fn.plugin, fn.name.c_str(), args.get()));
    return 0;
}
