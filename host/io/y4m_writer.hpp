// Writing YUV4MPEG2 streams: the stream header and the frames, into any
// byte sink (a callable taking (const void *data, size_t size)).
#pragma once

#include "y4m_format.hpp"

#include <bit>
#include <cstddef>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

namespace fh::y4m {

// The stream header line, newline included.  Throws std::invalid_argument
// for a layout or size that Y4M cannot carry.
inline std::string streamHeader(const StreamInfo &s) {
    std::string tag = colorspaceTag(s);
    if (tag.empty()) throw std::invalid_argument("Y4M cannot carry this sample layout");
    if (s.width <= 0 || s.height <= 0 || s.width % (1 << s.ssw) || s.height % (1 << s.ssh))
        throw std::invalid_argument("Y4M: invalid frame size " + std::to_string(s.width) + "x" +
                                    std::to_string(s.height));
    std::string h = "YUV4MPEG2 W" + std::to_string(s.width) + " H" + std::to_string(s.height);
    h += " F" + std::to_string(s.fpsNum > 0 ? s.fpsNum : 0) + ":" + std::to_string(s.fpsNum > 0 ? s.fpsDen : 0);
    h += " I";
    h += s.interlace;
    h += " A" + std::to_string(s.sarNum > 0 && s.sarDen > 0 ? s.sarNum : 0) + ":" +
         std::to_string(s.sarNum > 0 && s.sarDen > 0 ? s.sarDen : 0);
    h += " C" + tag;
    if (s.colorRange == 0) h += " XCOLORRANGE=FULL";
    if (s.colorRange == 1) h += " XCOLORRANGE=LIMITED";
    h += "\n";
    return h;
}

inline constexpr char kFrameHeader[] = "FRAME\n";

// Writes one frame: the frame header, then each plane, in one piece when
// its rows are contiguous, else row by row.  planes and strides (in bytes)
// give the picture; samples above 8 bits are stored little-endian whatever
// the machine's order.
template <typename Sink>
void writeFrame(Sink &&sink, const StreamInfo &s, const uint8_t *const planes[3], const ptrdiff_t strides[3]) {
    sink(kFrameHeader, sizeof kFrameHeader - 1);
    std::vector<uint8_t> swapped;
    constexpr bool swaps = std::endian::native == std::endian::big;
    for (int p = 0; p < numPlanes(s); ++p) {
        size_t rowBytes = size_t(planeWidth(s, p)) * size_t(bytesPerSample(s));
        if (strides[p] == ptrdiff_t(rowBytes) && !(swaps && bytesPerSample(s) == 2)) {
            sink(planes[p], rowBytes * size_t(planeHeight(s, p)));
            continue;
        }
        for (int y = 0; y < planeHeight(s, p); ++y) {
            const uint8_t *row = planes[p] + strides[p] * y;
            if constexpr (swaps) {
                if (bytesPerSample(s) == 2) {
                    swapped.assign(row, row + rowBytes);
                    for (size_t i = 0; i + 1 < rowBytes; i += 2) std::swap(swapped[i], swapped[i + 1]);
                    row = swapped.data();
                }
            }
            sink(row, rowBytes);
        }
    }
}

} // namespace fh::y4m
