// The format registry of one core: every distinct format has one record,
// with its API-3 face (VSFormat, an API-3 id) and its API-4 face
// (VSVideoFormat, the packed API-4 id).  Records live as long as the core.
#pragma once

#include "types.hpp"

#include <deque>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace framehost {

struct Format {
    FormatV3 v3;      // a const VSFormat * points here
    VideoFormatV4 v4; // a const VSVideoFormat * points here
    uint32_t id4;
};

// API-3 colour-family bases and the id space of registered (non-preset) formats.
constexpr int kV3Gray = 1000000, kV3RGB = 2000000, kV3YUV = 3000000, kV3YCoCg = 4000000, kV3Compat = 9000000;

uint32_t packed_format_id(int cf, int st, int bits, int ssw, int ssh);
// A format a frame can have: Gray/RGB/YUV, integer 8-32 bits or float 16/32,
// subsampling 0-4 and none for Gray and RGB.
bool valid_format(int cf, int st, int bits, int ssw, int ssh);
// "Gray8", "YUV420P10", "YUV444PS", "RGB24", "RGBS", ...
std::string format_name(int cf, int st, int bits, int ssw, int ssh);

class FormatRegistry {
public:
    FormatRegistry();
    // The record of a valid format (registered on first use), null otherwise.
    const Format *get(int cf, int st, int bits, int ssw, int ssh);
    // By API-3 id (preset or registered) or by packed API-4 id.
    const Format *by_id(uint32_t id);
    const Format *by_v3(const FormatV3 *f) { return f ? get(family_from_v3(f->colorFamily), f->sampleType, f->bitsPerSample, f->subSamplingW, f->subSamplingH) : nullptr; }
    const Format *by_v4(const VideoFormatV4 *f) { return f ? get(f->colorFamily, f->sampleType, f->bitsPerSample, f->subSamplingW, f->subSamplingH) : nullptr; }

    static int family_from_v3(int cf3);
    static int family_to_v3(int cf);

private:
    const Format *add_locked(int cf, int st, int bits, int ssw, int ssh, int id3);
    std::shared_mutex m_;
    std::deque<Format> records_;
    std::unordered_map<uint32_t, const Format *> by_id4_;
    std::unordered_map<int, const Format *> by_id3_;
    int next_id3_ = 1000;
};

} // namespace framehost
