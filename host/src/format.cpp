/*
 * Keeps one record per distinct format and finds it by properties, by API-3 id or by packed API-4
 * id. The constructor enters the presets under their fixed ids; get adds other valid formats when
 * they are first asked for. Lookups by record or packed id all end in get, which validates,
 * searches under a shared lock and takes the exclusive lock only to add. The packed id doubles as
 * the key for a format's properties, so equal properties lead to the same record.
 */
#include "format.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace framehost {

// The fields take 4, 4, 8, 8 and 8 bits from the top down. For YUV420P10 the lower 24 bits are
// 0x0A0101: depth 10, then 1 and 1. Nothing is masked, so an oversized value would spill into its
// neighbour; validate first.
uint32_t packed_format_id(int cf, int st, int bits, int ssw, int ssh) {
    return (uint32_t(cf) << 28) | (uint32_t(st) << 24) | (uint32_t(bits) << 16) | (uint32_t(ssw) << 8) | uint32_t(ssh);
}

bool valid_format(int cf, int st, int bits, int ssw, int ssh) {
    if (cf != kGray && cf != kRGB && cf != kYUV) return false;
    if (st == kInteger) {
        if (bits < 8 || bits > 32) return false;
    } else if (st == kFloat) {
        if (bits != 16 && bits != 32) return false;
    } else {
        return false;
    }
    if (ssw < 0 || ssw > 4 || ssh < 0 || ssh > 4) return false;
    if (cf != kYUV && (ssw || ssh)) return false;
    return true;
}

std::string format_name(int cf, int st, int bits, int ssw, int ssh) {
    std::string depth = st == kFloat ? (bits == 16 ? "H" : "S") : std::to_string(bits);
    switch (cf) {
    case kGray: return "Gray" + depth;
    // Integer RGB is named by the bits of all three planes, so 10 bits per sample gives RGB30,
    // while float keeps the letter, as in RGBH.
    case kRGB: return st == kFloat ? "RGB" + depth : "RGB" + std::to_string(bits * 3);
    case kYUV: {
        const char *ss = nullptr;
        if (ssw == 1 && ssh == 1) ss = "420";
        else if (ssw == 1 && ssh == 0) ss = "422";
        else if (ssw == 0 && ssh == 0) ss = "444";
        else if (ssw == 2 && ssh == 2) ss = "410";
        else if (ssw == 2 && ssh == 0) ss = "411";
        else if (ssw == 0 && ssh == 1) ss = "440";
        if (ss) return std::string("YUV") + ss + "P" + depth;
        // Subsamplings without a customary name are spelled out: ssw 2 and ssh 1 at 8 bits give
        // YUVssw2ssh1P8.
        return "YUVssw" + std::to_string(ssw) + "ssh" + std::to_string(ssh) + "P" + depth;
    }
    default: return "Undefined";
    }
}

int FormatRegistry::family_from_v3(int cf3) {
    switch (cf3) {
    case kV3Gray: return kGray;
    case kV3RGB: return kRGB;
    case kV3YUV: return kYUV;
    // Families without an API-4 counterpart here, such as kV3YCoCg, become -1, which valid_format
    // rejects, so by_v3 returns null for them.
    default: return -1;
    }
}

int FormatRegistry::family_to_v3(int cf) {
    switch (cf) {
    case kGray: return kV3Gray;
    case kRGB: return kV3RGB;
    case kYUV: return kV3YUV;
    default: return 0;
    }
}

namespace {
struct Preset { int id3, cf, st, bits, ssw, ssh; };
// The API-3 preset ids (offsets from the family base are fixed by the API).
constexpr Preset kPresets[] = {
    {kV3Gray + 10, kGray, kInteger, 8, 0, 0}, {kV3Gray + 11, kGray, kInteger, 16, 0, 0},
    {kV3Gray + 12, kGray, kFloat, 16, 0, 0},  {kV3Gray + 13, kGray, kFloat, 32, 0, 0},
    {kV3YUV + 10, kYUV, kInteger, 8, 1, 1},   {kV3YUV + 11, kYUV, kInteger, 8, 1, 0},
    {kV3YUV + 12, kYUV, kInteger, 8, 0, 0},   {kV3YUV + 13, kYUV, kInteger, 8, 2, 2},
    {kV3YUV + 14, kYUV, kInteger, 8, 2, 0},   {kV3YUV + 15, kYUV, kInteger, 8, 0, 1},
    {kV3YUV + 16, kYUV, kInteger, 9, 1, 1},   {kV3YUV + 17, kYUV, kInteger, 9, 1, 0},
    {kV3YUV + 18, kYUV, kInteger, 9, 0, 0},   {kV3YUV + 19, kYUV, kInteger, 10, 1, 1},
    {kV3YUV + 20, kYUV, kInteger, 10, 1, 0},  {kV3YUV + 21, kYUV, kInteger, 10, 0, 0},
    {kV3YUV + 22, kYUV, kInteger, 16, 1, 1},  {kV3YUV + 23, kYUV, kInteger, 16, 1, 0},
    {kV3YUV + 24, kYUV, kInteger, 16, 0, 0},  {kV3YUV + 25, kYUV, kFloat, 16, 0, 0},
    {kV3YUV + 26, kYUV, kFloat, 32, 0, 0},    {kV3YUV + 27, kYUV, kInteger, 12, 1, 1},
    {kV3YUV + 28, kYUV, kInteger, 12, 1, 0},  {kV3YUV + 29, kYUV, kInteger, 12, 0, 0},
    {kV3YUV + 30, kYUV, kInteger, 14, 1, 1},  {kV3YUV + 31, kYUV, kInteger, 14, 1, 0},
    {kV3YUV + 32, kYUV, kInteger, 14, 0, 0},  {kV3RGB + 10, kRGB, kInteger, 8, 0, 0},
    {kV3RGB + 11, kRGB, kInteger, 9, 0, 0},   {kV3RGB + 12, kRGB, kInteger, 10, 0, 0},
    {kV3RGB + 13, kRGB, kInteger, 16, 0, 0},  {kV3RGB + 14, kRGB, kFloat, 16, 0, 0},
    {kV3RGB + 15, kRGB, kFloat, 32, 0, 0},
};
} // namespace

FormatRegistry::FormatRegistry() {
    std::unique_lock lock(m_);
    for (const Preset &p : kPresets) add_locked(p.cf, p.st, p.bits, p.ssw, p.ssh, p.id3);
}

// The caller holds m_ exclusively and has made sure the format is not registered yet; a second
// call would add another record and redirect the packed id to it.
const Format *FormatRegistry::add_locked(int cf, int st, int bits, int ssw, int ssh, int id3) {
    Format f{};
    std::string name = format_name(cf, st, bits, ssw, ssh);
    std::snprintf(f.v3.name, sizeof f.v3.name, "%s", name.c_str());
    f.v3.id = id3;
    f.v3.colorFamily = family_to_v3(cf);
    f.v3.sampleType = st;
    f.v3.bitsPerSample = bits;
    // Samples occupy 1, 2 or 4 bytes: 10 bits take 2, and 24 bits take 4.
    f.v3.bytesPerSample = bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
    f.v3.subSamplingW = ssw;
    f.v3.subSamplingH = ssh;
    f.v3.numPlanes = cf == kGray ? 1 : 3;
    f.v4 = {cf, st, bits, f.v3.bytesPerSample, ssw, ssh, f.v3.numPlanes};
    f.id4 = packed_format_id(cf, st, bits, ssw, ssh);
    // Appending to a deque does not move its elements, so the pointers in both maps and those
    // already handed out stay valid.
    const Format *rec = &records_.emplace_back(f);
    by_id4_[rec->id4] = rec;
    by_id3_[id3] = rec;
    return rec;
}

const Format *FormatRegistry::get(int cf, int st, int bits, int ssw, int ssh) {
    if (!valid_format(cf, st, bits, ssw, ssh)) return nullptr;
    uint32_t id = packed_format_id(cf, st, bits, ssw, ssh);
    {
        std::shared_lock lock(m_);
        auto it = by_id4_.find(id);
        if (it != by_id4_.end()) return it->second;
    }
    std::unique_lock lock(m_);
    // Another thread may have added the format between the two locks, so the search is repeated
    // before adding.
    auto it = by_id4_.find(id);
    if (it != by_id4_.end()) return it->second;
    // One counter serves all families and starts above the preset offsets. If Gray10 is registered
    // first it gets 1001000, and RGB36 after it gets 2001001. The exclusive lock also guards the
    // counter.
    return add_locked(cf, st, bits, ssw, ssh, family_to_v3(cf) + next_id3_++);
}

const Format *FormatRegistry::by_id(uint32_t id) {
    // API-3 ids stay below 10 000 000; packed API-4 ids start at 1 << 28.
    if (id < (1u << 28)) {
        // An unknown API-3 id yields null and registers nothing, since the id alone does not tell
        // the format's properties.
        std::shared_lock lock(m_);
        auto it = by_id3_.find(int(id));
        return it == by_id3_.end() ? nullptr : it->second;
    }
    // This reverses packed_format_id. Going through get means that a valid packed id not seen
    // before registers its format.
    return get(int(id >> 28), int((id >> 24) & 0xF), int((id >> 16) & 0xFF), int((id >> 8) & 0xFF), int(id & 0xFF));
}

} // namespace framehost
