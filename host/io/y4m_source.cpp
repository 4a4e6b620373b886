// io.Y4MSource: random access to the frames of a YUV4MPEG2 file.  The file
// is scanned once at creation (every frame header found and every frame's
// size checked against the file's); frames are then read with preadv
// straight into the planes.  A pipe, a FIFO or standard input ("-") is
// read in order, once, into a temporary file that then serves any frame;
// given its length, it is read as frames are asked for instead
// (y4m_pipe_source.hpp).
#include "y4m_source.hpp"

#include "y4m_frames.hpp"
#include "y4m_header.hpp"
#include "y4m_pipe_source.hpp"

#include "framehost/quoted.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace fh::io {
namespace {

std::string systemError() { return std::strerror(errno); }

// Gives scan and readFrame one descriptor that can be read at any offset. A regular file is used
// as it is; a pipe is first copied whole by spool. The offsets scan records count from origin_,
// not from the start of the underlying file.
class File {
public:
    explicit File(const std::string &path) {
        const std::string name = shownName(path);
        struct stat st{};
        fd_ = openInput(path, st);
        if (isPipe(st)) {
            spool(name);
        } else if (S_ISREG(st.st_mode)) {
            // Standard input redirected from a file starts where the shell left it.
            off_t at = path == "-" ? ::lseek(fd_.get(), 0, SEEK_CUR) : 0;
            // A failed lseek (-1) or a position past the end falls back to 0. For a file of 1000
            // bytes with the position at 200, origin_ is 200 and size_ is 800.
            origin_ = at > 0 && at <= st.st_size ? uint64_t(at) : 0;
            size_ = uint64_t(st.st_size) - origin_;
        } else {
            fail(name + " is not a file or a pipe");
        }
    }
    int fd() const { return fd_.get(); }
    uint64_t size() const { return size_; }
    uint64_t origin() const { return origin_; }

    // Up to size bytes at offset; fewer only at the end of the file.
    std::string readAt(uint64_t offset, size_t size) const {
        std::string buf(size, '\0');
        size_t got = 0;
        while (got < size) {
            // pread leaves the descriptor's position alone, and one call may return fewer bytes
            // than asked, hence the loop.
            ssize_t r = ::pread(fd_.get(), buf.data() + got, size - got, off_t(origin_ + offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) throw Refusal("Y4MSource: read error: " + systemError());
            if (r == 0) break;
            got += size_t(r);
        }
        buf.resize(got);
        return buf;
    }

private:
    [[noreturn]] static void fail(const std::string &what) { throw Refusal("Y4MSource: " + what); }

    // Copies the stream, read in order to its end, into a temporary file
    // (unlinked at once, so nothing stays behind) that replaces it.  Input
    // that does not start like a Y4M stream is refused before more is read.
    void spool(const std::string &name) {
        const char *dir = std::getenv("TMPDIR");
        std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/framehost-y4m-XXXXXX";
        // mkostemp writes the chosen name over the X's, so it needs tmpl's own storage, and unlink
        // then uses that name. The open descriptor keeps the file alive without it.
        UniqueFd tmp(::mkostemp(tmpl.data(), O_CLOEXEC));
        if (tmp.get() < 0)
            fail("cannot make a temporary file for " + name + " in " + fh::quoted(tmpl) + ": " + systemError());
        ::unlink(tmpl.c_str());
        std::vector<char> buffer(size_t(1) << 20);
        std::string head;
        for (;;) {
            ssize_t r = ::read(fd_.get(), buffer.data(), buffer.size());
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                // Saved before the message is built, since allocating strings could change errno.
                std::string error = systemError();
                fail("cannot read " + name + ": " + error);
            }
            if (r == 0) break;
            // A pipe may deliver the magic in pieces: after "YUV4" just those 4 bytes are
            // compared, and the rest when they come. Input that ends before the tenth byte passes
            // here and is refused by scan.
            if (head.size() < kMagic.size()) {
                head.append(buffer.data(), std::min(size_t(r), kMagic.size() - head.size()));
                if (head != kMagic.substr(0, head.size()))
                    fail(name + " is not a YUV4MPEG2 stream (it must start with \"YUV4MPEG2 \")");
            }
            // write may take part of the buffer; size_ counts what was stored and so ends as the
            // length of the temporary file.
            for (ssize_t done = 0; done < r;) {
                ssize_t w = ::write(tmp.get(), buffer.data() + done, size_t(r - done));
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) {
                    std::string error = systemError();
                    fail("cannot keep " + name + " in a temporary file in " + fh::quoted(dir && *dir ? dir : "/tmp") +
                         ": " + error);
                }
                done += w;
                size_ += uint64_t(w);
            }
        }
        fd_ = std::move(tmp);
    }

    static constexpr std::string_view kMagic = "YUV4MPEG2 ";
    UniqueFd fd_;
    uint64_t origin_ = 0;
    uint64_t size_ = 0;
};

// The instance data. It is filled during creation and only read by get-frame calls, which lets
// them run in parallel.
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
    // Tested before the newline, so a foreign file is not reported as having an overlong header.
    if (head.substr(0, 10) != "YUV4MPEG2 ")
        throw Refusal("Y4MSource: " + shownName(path) + " is not a YUV4MPEG2 file (it must start with \"YUV4MPEG2 \")");
    if (nl == std::string::npos) throw Refusal("Y4MSource: the stream header has no end or is too long");
    try {
        s.info = y4m::parseStreamHeader(std::string_view(head).substr(0, nl));
    } catch (const y4m::HeaderError &e) {
        throw Refusal(std::string("Y4MSource: ") + e.what());
    }
    // The picture size is the same for every frame, so the scan reads headers and jumps over
    // pictures. With 8-bit 4:2:0 at 640x480 (460800 bytes) and a stream header of 60 bytes with
    // its newline, frame 0 has its data at 60 + 6 = 66 and frame 1 its header at 460866.
    uint64_t picture = y4m::frameBytes(s.info);
    uint64_t offset = nl + 1;
    while (offset < fileSize) {
        size_t frame = s.offsets.size();
        std::string fh = s.file.readAt(offset, std::min<uint64_t>(y4m::kMaxHeaderLine, fileSize - offset));
        size_t headerLength = 0;
        try {
            headerLength = y4m::frameHeaderLength(fh);
        } catch (const y4m::HeaderError &e) {
            // A bad header refuses the whole file, unlike a cut last frame: without it, the place
            // of the following frames is unknown.
            throw Refusal("Y4MSource: frame " + std::to_string(frame) + " at byte " + std::to_string(offset) + ": " +
                          e.what());
        }
        uint64_t data = offset + headerLength;
        // data cannot exceed fileSize, as the header was found within the bytes read, so the
        // subtraction does not wrap; data + picture is formed below once it is known to fit.
        if (picture > fileSize - data) {
            std::string cut = "frame " + std::to_string(frame) + " is truncated: it needs " + std::to_string(picture) +
                              " bytes at byte " + std::to_string(data) + ", the file has " +
                              std::to_string(fileSize - data);
            if (s.offsets.empty()) throw Refusal("Y4MSource: " + cut);
            return "Y4MSource: " + shownName(path) + ": " + cut + "; the clip has the " +
                   std::to_string(s.offsets.size()) + " complete frames before it";
        }
        // Frame numbers are int in the host's interface; the limit also keeps the later casts of
        // offsets.size() to int exact.
        if (s.offsets.size() >= size_t(INT_MAX)) throw Refusal("Y4MSource: the file has too many frames");
        s.offsets.push_back(data);
        offset = data + picture;
    }
    if (s.offsets.empty()) throw Refusal("Y4MSource: the file has no frames");
    return std::string();
}

// Builds one iovec per row, so padding between rows is skipped, and fills them all from one
// contiguous range of the file.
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
        ssize_t r = ::preadv(s.file.fd(), iov.data() + first, count, off_t(s.file.origin() + offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw Refusal("Y4MSource: cannot read frame " + std::to_string(n) + ": " + systemError());
        if (r == 0)
            throw Refusal("Y4MSource: frame " + std::to_string(n) + " is truncated (the file shrank after opening)");
        done += size_t(r);
        // Step over the rows filled completely; trim a partly filled one.
        size_t left = size_t(r);
        // With rows of 100 bytes and r = 250, two rows are stepped over and the third is left with
        // 50 bytes to fill, starting 50 bytes in. Testing left first keeps iov[first] from being
        // read past the end once the last row is full.
        while (left > 0 && left >= iov[first].iov_len) {
            left -= iov[first].iov_len;
            ++first;
        }
        if (left > 0) {
            iov[first].iov_base = static_cast<uint8_t *>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    finishSamples(s.info, dst, vsapi);
}

const VSFrame *VS_CC y4mGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *core,
                                 const VSAPI *vsapi) {
    if (reason != arInitial) return nullptr;
    auto *s = static_cast<Source *>(instanceData);
    // Declared outside the try so that the handler can free a frame whose reading failed.
    VSFrame *dst = nullptr;
    try {
        if (n < 0 || n >= int(s->offsets.size()))
            throw Refusal("Y4MSource: frame " + std::to_string(n) + " does not exist");
        dst = vsapi->newVideoFrame(&s->vi.format, s->vi.width, s->vi.height, nullptr, core);
        if (!dst) throw Refusal("Y4MSource: cannot allocate a frame");
        readFrame(*s, n, dst, vsapi);
        setFrameProps(s->info, s->vi, vsapi->getFramePropertiesRW(dst), vsapi);
        return dst;
    } catch (const std::exception &e) {
        if (dst) vsapi->freeFrame(dst);
        std::string msg = e.what();
        // Exceptions other than Refusal, such as std::bad_alloc, come without the prefix.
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
        // The length comes from the map, not from a terminator, so an embedded NUL stays visible
        // to the check below.
        std::string path(p, size_t(vsapi->mapGetDataSize(in, "path", 0, &err)));
        // The system takes the path up to its first NUL, which would open another file.
        if (path.find('\0') != std::string::npos)
            throw Refusal("Y4MSource: the path " + fh::quoted(path) + " holds a NUL byte");
        int64_t length = vsapi->mapGetInt(in, "length", 0, &err);
        // err is set when length is absent; then a pipe is copied whole by File instead of being
        // read on demand.
        if (!err) {
            struct stat st{};
            UniqueFd fd = openInput(path, st);
            if (!isPipe(st))
                throw Refusal("Y4MSource: length is for a pipe, read in order; " + shownName(path) +
                              " is a file, whose frames are counted");
            createPipeSource(std::move(fd), path, length, out, core, vsapi);
            return;
        }
        auto s = std::make_unique<Source>(path);
        const std::string cut = scan(*s, path);
        if (!cut.empty()) vsapi->logMessage(mtWarning, cut.c_str(), core);
        s->vi = videoInfoFor(s->info, int(s->offsets.size()), core, vsapi);
        // Copied for the call, because s.release() may be evaluated before the other arguments and
        // leave s empty.
        VSVideoInfo vi = s->vi;
        // Calls may overlap under fmParallel: preadv takes its offset as an argument, so threads
        // sharing the descriptor do not disturb each other. From here the host holds the Source,
        // and y4mFree deletes it.
        vsapi->createVideoFilter(out, "Y4MSource", &vi, y4mGetFrame, y4mFree, fmParallel, nullptr, 0, s.release(),
                                 core);
    } catch (const std::exception &e) {
        std::string msg = e.what();
        if (msg.rfind("Y4MSource: ", 0) != 0) msg = "Y4MSource: " + msg;
        vsapi->mapSetError(out, msg.c_str());
    }
}

} // namespace fh::io
