/*
 * Turns a YUV4MPEG2 stream description into what the host needs: an open input, a video info, and
 * frames with corrected samples and properties. Failures to open the input or to find a host
 * format are thrown as Refusal. videoInfoFor comes before setFrameProps, which takes the frame
 * duration from its reduced rate, and finishSamples works in place on planes that already hold the
 * file's bytes.
 */
#include "y4m_frames.hpp"

#include "framehost/quoted.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <numeric>

#include <fcntl.h>
#include <unistd.h>

namespace fh::io {

std::string shownName(const std::string &path) { return path == "-" ? "standard input" : fh::quoted(path); }

UniqueFd openInput(const std::string &path, struct stat &st) {
    // Standard input is duplicated so that closing the result leaves descriptor 0 open.
    UniqueFd fd(path == "-" ? ::fcntl(0, F_DUPFD_CLOEXEC, 0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw Refusal("Y4MSource: cannot open " + shownName(path) + ": " + std::strerror(errno));
    if (::fstat(fd.get(), &st) != 0) {
        // The text is copied before the message is built, as calls made meanwhile may overwrite
        // errno.
        std::string error = std::strerror(errno);
        throw Refusal("Y4MSource: cannot stat " + shownName(path) + ": " + error);
    }
    return fd;
}

VSVideoInfo videoInfoFor(const y4m::StreamInfo &s, int numFrames, VSCore *core, const VSAPI *vsapi) {
    VSVideoInfo vi{};
    int family = s.family == y4m::Family::Gray ? cfGray : cfYUV;
    if (!vsapi->queryVideoFormat(&vi.format, family, stInteger, s.bits, s.ssw, s.ssh, core))
        throw Refusal("Y4MSource: the host does not support the file's sample format");
    vi.width = s.width;
    vi.height = s.height;
    vi.fpsNum = s.fpsNum;
    vi.fpsDen = s.fpsDen;
    if (vi.fpsNum > 0) {
        // 50/2 becomes 25/1. An unknown rate of 0/1 skips this step and passes through unchanged.
        int64_t g = std::gcd(vi.fpsNum, vi.fpsDen);
        vi.fpsNum /= g;
        vi.fpsDen /= g;
    }
    vi.numFrames = numFrames;
    return vi;
}

void finishSamples(const y4m::StreamInfo &s, VSFrame *dst, const VSAPI *vsapi) {
    if (y4m::bytesPerSample(s) != 2) return;
    // The largest value the depth allows, 1023 for 10 bits; a stored 5000 is lowered to it below.
    const uint16_t maxValue = uint16_t((1u << s.bits) - 1);
    for (int p = 0; p < y4m::numPlanes(s); ++p) {
        uint8_t *base = vsapi->getWritePtr(dst, p);
        ptrdiff_t stride = vsapi->getStride(dst, p);
        int w = y4m::planeWidth(s, p), h = y4m::planeHeight(s, p);
        for (int y = 0; y < h; ++y) {
            uint16_t *row = reinterpret_cast<uint16_t *>(base + stride * y);
            // The file's samples are little-endian, so the swap has to precede the clamp, which
            // compares native values.
            if constexpr (std::endian::native == std::endian::big)
                for (int x = 0; x < w; ++x) row[x] = uint16_t((row[x] >> 8) | (row[x] << 8));
            if (s.bits < 16)
                for (int x = 0; x < w; ++x) row[x] = std::min(row[x], maxValue);
        }
    }
}

void setFrameProps(const y4m::StreamInfo &s, const VSVideoInfo &vi, VSMap *props, const VSAPI *vsapi) {
    if (s.fpsNum > 0) {
        // Duration is the inverse of the rate, hence the crossed terms: 25/1 frames per second
        // gives 1/25 second.
        vsapi->mapSetInt(props, "_DurationNum", vi.fpsDen, maReplace);
        vsapi->mapSetInt(props, "_DurationDen", vi.fpsNum, maReplace);
    }
    if (s.sarNum > 0 && s.sarDen > 0) {
        vsapi->mapSetInt(props, "_SARNum", s.sarNum, maReplace);
        vsapi->mapSetInt(props, "_SARDen", s.sarDen, maReplace);
    }
    // Mixed and unknown field order match none of these three tests and leave the property unset.
    if (s.interlace == 'p') vsapi->mapSetInt(props, "_FieldBased", 0, maReplace);
    if (s.interlace == 'b') vsapi->mapSetInt(props, "_FieldBased", 1, maReplace);
    if (s.interlace == 't') vsapi->mapSetInt(props, "_FieldBased", 2, maReplace);
    if (s.family == y4m::Family::YUV && s.ssw == 1 && s.ssh == 1 && s.chromaLocation >= 0)
        vsapi->mapSetInt(props, "_ChromaLocation", s.chromaLocation, maReplace);
    if (s.colorRange >= 0) vsapi->mapSetInt(props, "_ColorRange", s.colorRange, maReplace);
}

} // namespace fh::io
