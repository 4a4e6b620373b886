/*
 * Turns user arguments and a clip's format into what a per-plane filter needs before it is
 * created: which planes to process, the value range of a plane and a per-plane setting. Bad input
 * ends in a thrown Refusal carrying the calling function's name. The functions keep no state, but
 * selectPlanes and planeRange expect a format that is already known, so requirePixelFormat belongs
 * before them, as extremeCreate does.
 */
#include "plane_selection.hpp"

namespace fh::stdlib {

std::array<bool, 3> selectPlanes(const Args &args, const char *key, const VSVideoFormat &f, const char *function) {
    std::array<bool, 3> chosen{};
    if (!args.has(key)) {
        // Entries past numPlanes stay false, so a Gray clip yields true, false, false.
        for (int p = 0; p < f.numPlanes; ++p) chosen[size_t(p)] = true;
        return chosen;
    }
    for (int i = 0; i < args.count(key); ++i) {
        int64_t p = *args.int64(key, i);
        if (p < 0 || p >= f.numPlanes) throw Refusal(std::string(function) + ": plane index out of range");
        if (chosen[size_t(p)]) throw Refusal(std::string(function) + ": plane specified twice");
        chosen[size_t(p)] = true;
    }
    return chosen;
}

PlaneRange planeRange(const VSVideoFormat &f, int plane) {
    if (f.sampleType == stFloat) {
        if (f.colorFamily == cfYUV && plane > 0) return {-0.5, 0.5, 0.0};
        return {0.0, 1.0, 0.5};
    }
    // For 10 bits this gives 0, 1023 and 512.
    return {0.0, double((int64_t(1) << f.bitsPerSample) - 1), double(int64_t(1) << (f.bitsPerSample - 1))};
}

double planeValue(const Args &args, const char *key, int plane, double fallback) {
    int count = args.count(key);
    if (count == 0) return fallback;
    return *args.float64(key, plane < count ? plane : count - 1);
}

void requirePixelFormat(const VSVideoInfo &vi, const char *function) {
    if (!isConstant(vi))
        throw Refusal(std::string(function) + ": only clips with constant format and dimensions are supported");
    const VSVideoFormat &f = vi.format;
    bool ok = f.sampleType == stInteger ? (f.bitsPerSample >= 8 && f.bitsPerSample <= 16)
                                        : (f.bitsPerSample == 16 || f.bitsPerSample == 32);
    if (!ok) throw Refusal(std::string(function) + ": only 8-16 bit integer and 16/32 bit float input is supported");
}

} // namespace fh::stdlib
