// io.Y4MSource: random access to the frames of a YUV4MPEG2 file.  The file
// is scanned once at creation (every frame header found and every frame's
// size checked against the file's); frames are then read with preadv
// straight into the planes.
#include "y4m_source.hpp"

#include "y4m_header.hpp"

#include "framehost/quoted.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace fh::io {
namespace {

struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string systemError() { return std::strerror(errno); }

class File {
public:
    // Non-blocking, so that a FIFO without a writer is refused instead of
    // waiting for one; the flag has no effect on regular files.
    explicit File(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        if (fd_ < 0) throw Refusal("Y4MSource: cannot open " + fh::quoted(path) + ": " + systemError());
        struct stat st{};
        if (::fstat(fd_, &st) != 0) {
            std::string error = systemError();
            ::close(fd_);
            throw Refusal("Y4MSource: cannot stat " + fh::quoted(path) + ": " + error);
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw Refusal("Y4MSource: " + fh::quoted(path) + " is not a regular file");
        }
        size_ = uint64_t(st.st_size);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    ~File() { ::close(fd_); }
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }

    // Up to size bytes at offset; fewer only at the end of the file.
    std::string readAt(uint64_t offset, size_t size) const {
        std::string buf(size, '\0');
        size_t got = 0;
        while (got < size) {
            ssize_t r = ::pread(fd_, buf.data() + got, size - got, off_t(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) throw Refusal("Y4MSource: read error: " + systemError());
            if (r == 0) break;
            got += size_t(r);
        }
        buf.resize(got);
        return buf;
    }

private:
    int fd_;
    uint64_t size_ = 0;
};

struct Source {
    Source(const std::string &path) : file(path) {}
    File file;
    y4m::StreamInfo info;
    VSVideoInfo vi{};
    std::vector<uint64_t> offsets;  // picture data of each frame
};

// Indexes the frames.  A last frame cut short (a copy or a recording that
// stopped) leaves the complete frames before it; the returned text says so.
std::string scan(Source &s, const std::string &path) {
    uint64_t fileSize = s.file.size();

    std::string head = s.file.readAt(0, y4m::kMaxHeaderLine);
    size_t nl = head.find('\n');
    if (head.substr(0, 10) != "YUV4MPEG2 ")
        throw Refusal("Y4MSource: " + fh::quoted(path) + " is not a YUV4MPEG2 file (it must start with \"YUV4MPEG2 \")");
    if (nl == std::string::npos) throw Refusal("Y4MSource: the stream header has no end or is too long");
    try {
        s.info = y4m::parseStreamHeader(std::string_view(head).substr(0, nl));
    } catch (const y4m::HeaderError &e) {
        throw Refusal(std::string("Y4MSource: ") + e.what());
    }
    uint64_t picture = y4m::frameBytes(s.info);
    uint64_t offset = nl + 1;
    while (offset < fileSize) {
        size_t frame = s.offsets.size();
        std::string fh = s.file.readAt(offset, std::min<uint64_t>(y4m::kMaxHeaderLine, fileSize - offset));
        size_t headerLength = 0;
        try {
            headerLength = y4m::frameHeaderLength(fh);
        } catch (const y4m::HeaderError &e) {
            throw Refusal("Y4MSource: frame " + std::to_string(frame) + " at byte " + std::to_string(offset) + ": " +
                          e.what());
        }
        uint64_t data = offset + headerLength;
        if (picture > fileSize - data) {
            std::string cut = "frame " + std::to_string(frame) + " is truncated: it needs " + std::to_string(picture) +
                              " bytes at byte " + std::to_string(data) + ", the file has " +
                              std::to_string(fileSize - data);
            if (s.offsets.empty()) throw Refusal("Y4MSource: " + cut);
            return "Y4MSource: " + fh::quoted(path) + ": " + cut + "; the clip has the " +
                   std::to_string(s.offsets.size()) + " complete frames before it";
        }
        if (s.offsets.size() >= size_t(INT_MAX)) throw Refusal("Y4MSource: the file has too many frames");
        s.offsets.push_back(data);
        offset = data + picture;
    }
    if (s.offsets.empty()) throw Refusal("Y4MSource: the file has no frames");
    return std::string();
}

// Samples of fewer than 16 bits may carry stray high bits in a damaged
// file; they are clamped so that no consumer sees values past the range.
void clampRows(uint8_t *base, ptrdiff_t stride, int w, int h, int bits) {
    uint16_t maxValue = uint16_t((1u << bits) - 1);
    for (int y = 0; y < h; ++y) {
        uint16_t *row = reinterpret_cast<uint16_t *>(base + stride * y);
        for (int x = 0; x < w; ++x) row[x] = std::min(row[x], maxValue);
    }
}

void readFrame(const Source &s, int n, VSFrame *dst, const VSAPI *vsapi) {
    std::vector<iovec> iov;
    for (int p = 0; p < y4m::numPlanes(s.info); ++p) {
        uint8_t *base = vsapi->getWritePtr(dst, p);
        ptrdiff_t stride = vsapi->getStride(dst, p);
        size_t rowBytes = size_t(y4m::planeWidth(s.info, p)) * size_t(y4m::bytesPerSample(s.info));
        for (int y = 0; y < y4m::planeHeight(s.info, p); ++y) iov.push_back(iovec{base + stride * y, rowBytes});
    }
    uint64_t offset = s.offsets[size_t(n)];
    size_t done = 0, first = 0;
    while (first < iov.size()) {
        int count = int(std::min<size_t>(iov.size() - first, IOV_MAX));
        ssize_t r = ::preadv(s.file.fd(), iov.data() + first, count, off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw Refusal("Y4MSource: cannot read frame " + std::to_string(n) + ": " + systemError());
        if (r == 0)
            throw Refusal("Y4MSource: frame " + std::to_string(n) + " is truncated (the file shrank after opening)");
        done += size_t(r);
        // Step over the rows filled completely; trim a partly filled one.
        size_t left = size_t(r);
        while (left > 0 && left >= iov[first].iov_len) {
            left -= iov[first].iov_len;
            ++first;
        }
        if (left > 0) {
            iov[first].iov_base = static_cast<uint8_t *>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    if (y4m::bytesPerSample(s.info) == 2) {
        for (int p = 0; p < y4m::numPlanes(s.info); ++p) {
            uint8_t *base = vsapi->getWritePtr(dst, p);
            ptrdiff_t stride = vsapi->getStride(dst, p);
            int w = y4m::planeWidth(s.info, p), h = y4m::planeHeight(s.info, p);
            if constexpr (std::endian::native == std::endian::big) {
                for (int y = 0; y < h; ++y) {
                    uint16_t *row = reinterpret_cast<uint16_t *>(base + stride * y);
                    for (int x = 0; x < w; ++x) row[x] = uint16_t((row[x] >> 8) | (row[x] << 8));
                }
            }
            if (s.info.bits < 16) clampRows(base, stride, w, h, s.info.bits);
        }
    }
}

void setProps(const Source &s, VSMap *props, const VSAPI *vsapi) {
    const y4m::StreamInfo &i = s.info;
    if (i.fpsNum > 0) {
        vsapi->mapSetInt(props, "_DurationNum", s.vi.fpsDen, maReplace);
        vsapi->mapSetInt(props, "_DurationDen", s.vi.fpsNum, maReplace);
    }
    if (i.sarNum > 0 && i.sarDen > 0) {
        vsapi->mapSetInt(props, "_SARNum", i.sarNum, maReplace);
        vsapi->mapSetInt(props, "_SARDen", i.sarDen, maReplace);
    }
    if (i.interlace == 'p') vsapi->mapSetInt(props, "_FieldBased", 0, maReplace);
    if (i.interlace == 'b') vsapi->mapSetInt(props, "_FieldBased", 1, maReplace);
    if (i.interlace == 't') vsapi->mapSetInt(props, "_FieldBased", 2, maReplace);
    if (i.family == y4m::Family::YUV && i.ssw == 1 && i.ssh == 1 && i.chromaLocation >= 0)
        vsapi->mapSetInt(props, "_ChromaLocation", i.chromaLocation, maReplace);
    if (i.colorRange >= 0) vsapi->mapSetInt(props, "_ColorRange", i.colorRange, maReplace);
}

const VSFrame *VS_CC y4mGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *core,
                                 const VSAPI *vsapi) {
    if (reason != arInitial) return nullptr;
    auto *s = static_cast<Source *>(instanceData);
    VSFrame *dst = nullptr;
    try {
        if (n < 0 || n >= int(s->offsets.size()))
            throw Refusal("Y4MSource: frame " + std::to_string(n) + " does not exist");
        dst = vsapi->newVideoFrame(&s->vi.format, s->vi.width, s->vi.height, nullptr, core);
        if (!dst) throw Refusal("Y4MSource: cannot allocate a frame");
        readFrame(*s, n, dst, vsapi);
        setProps(*s, vsapi->getFramePropertiesRW(dst), vsapi);
        return dst;
    } catch (const std::exception &e) {
        if (dst) vsapi->freeFrame(dst);
        std::string msg = e.what();
        if (msg.rfind("Y4MSource: ", 0) != 0) msg = "Y4MSource: " + msg;
        vsapi->setFilterError(msg.c_str(), ctx);
    }
    return nullptr;
}

void VS_CC y4mFree(void *instanceData, VSCore *, const VSAPI *) { delete static_cast<Source *>(instanceData); }

} // namespace

void VS_CC y4mSourceCreate(const VSMap *in, VSMap *out, void *, VSCore *core, const VSAPI *vsapi) {
    try {
        int err = 0;
        const char *p = vsapi->mapGetData(in, "path", 0, &err);
        if (err || !p) throw Refusal("Y4MSource: path is required");
        std::string path(p, size_t(vsapi->mapGetDataSize(in, "path", 0, &err)));
        // The system takes the path up to its first NUL, which would open another file.
        if (path.find('\0') != std::string::npos)
            throw Refusal("Y4MSource: the path " + fh::quoted(path) + " holds a NUL byte");
        auto s = std::make_unique<Source>(path);
        const std::string cut = scan(*s, path);
        if (!cut.empty()) vsapi->logMessage(mtWarning, cut.c_str(), core);
        const y4m::StreamInfo &i = s->info;
        int family = i.family == y4m::Family::Gray ? cfGray : cfYUV;
        if (!vsapi->queryVideoFormat(&s->vi.format, family, stInteger, i.bits, i.ssw, i.ssh, core))
            throw Refusal("Y4MSource: the host does not support the file's sample format");
        s->vi.width = i.width;
        s->vi.height = i.height;
        s->vi.fpsNum = i.fpsNum;
        s->vi.fpsDen = i.fpsDen;
        if (s->vi.fpsNum > 0) {
            int64_t g = std::gcd(s->vi.fpsNum, s->vi.fpsDen);
            s->vi.fpsNum /= g;
            s->vi.fpsDen /= g;
        }
        s->vi.numFrames = int(s->offsets.size());
        VSVideoInfo vi = s->vi;
        vsapi->createVideoFilter(out, "Y4MSource", &vi, y4mGetFrame, y4mFree, fmParallel, nullptr, 0, s.release(),
                                 core);
    } catch (const std::exception &e) {
        std::string msg = e.what();
        if (msg.rfind("Y4MSource: ", 0) != 0) msg = "Y4MSource: " + msg;
        vsapi->mapSetError(out, msg.c_str());
    }
}

} // namespace fh::io
