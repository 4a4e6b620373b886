// The YUV4MPEG2 stream description shared by the reader and the writer:
// picture size, sample layout, frame rate, aspect and field order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fh::y4m {

enum class Family { Gray, YUV };

struct StreamInfo {
    int width = 0;
    int height = 0;
    Family family = Family::YUV;
    int bits = 8;        // 8 .. 16; samples above 8 bits are 16-bit little-endian
    int ssw = 1;         // log2 of the horizontal chroma subsampling
    int ssh = 1;         // log2 of the vertical chroma subsampling
    int64_t fpsNum = 25; // 0/1: unknown
    int64_t fpsDen = 1;
    int64_t sarNum = 0;  // 0:0 unknown
    int64_t sarDen = 0;
    char interlace = 'p';    // p progressive, t top field first, b bottom first, m mixed, ? unknown
    int chromaLocation = -1; // 4:2:0 siting: 0 left (mpeg2), 1 centre (jpeg), 2 top-left (paldv); -1 unstated
    int colorRange = -1;     // 0 full, 1 limited; -1 unstated
};

inline int numPlanes(const StreamInfo &s) { return s.family == Family::Gray ? 1 : 3; }
inline int bytesPerSample(const StreamInfo &s) { return s.bits > 8 ? 2 : 1; }
inline int planeWidth(const StreamInfo &s, int plane) { return plane ? s.width >> s.ssw : s.width; }
inline int planeHeight(const StreamInfo &s, int plane) { return plane ? s.height >> s.ssh : s.height; }

// Bytes of one plane and of one frame's picture data (without "FRAME\n").
inline uint64_t planeBytes(const StreamInfo &s, int plane) {
    return uint64_t(planeWidth(s, plane)) * uint64_t(planeHeight(s, plane)) * uint64_t(bytesPerSample(s));
}
inline uint64_t frameBytes(const StreamInfo &s) {
    uint64_t total = 0;
    for (int p = 0; p < numPlanes(s); ++p) total += planeBytes(s, p);
    return total;
}

// The "C" tag for a layout ("420jpeg", "422p10", "mono16"), or "" when the
// layout has none.
inline std::string colorspaceTag(const StreamInfo &s) {
    if (s.bits < 8 || s.bits > 16) return "";
    std::string depth = s.bits == 8 ? "" : (s.family == Family::Gray ? "" : "p") + std::to_string(s.bits);
    if (s.family == Family::Gray) return "mono" + depth;
    if (s.ssw == 1 && s.ssh == 1) {
        if (s.bits > 8) return "420" + depth;
        return s.chromaLocation == 0 ? "420mpeg2" : s.chromaLocation == 2 ? "420paldv" : "420jpeg";
    }
    if (s.ssw == 1 && s.ssh == 0) return "422" + depth;
    if (s.ssw == 0 && s.ssh == 0) return "444" + depth;
    if (s.ssw == 2 && s.ssh == 0 && s.bits == 8) return "411";
    return "";
}

} // namespace fh::y4m
