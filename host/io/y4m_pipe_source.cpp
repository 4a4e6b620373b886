/*
 * Serves the frames of a stream that can be read just once, keeping the most recent ones in
 * memory. createPipeSource reads the stream header and hands a PipeSource to the host;
 * pipeGetFrame then calls readNext until the wanted frame is in the window, and PipeReader
 * supplies header lines and picture rows through one buffer. The state has no lock, so it relies
 * on the host making one get-frame call at a time. Frames leave the window oldest first, and
 * pipeFree drops the rest.
 */
#include "y4m_pipe_source.hpp"

#include "y4m_frames.hpp"
#include "y4m_header.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

namespace fh::io {
namespace {

// Buffered reading of a stream that cannot seek.
class PipeReader {
public:
    explicit PipeReader(UniqueFd fd) : fd_(std::move(fd)), buf_(size_t(1) << 16) {}

    enum class Line { Whole, End, Unfinished };
    // The bytes up to the next newline (not included) into out: Whole; End
    // when the stream ended before any byte; Unfinished when it ended, or
    // max bytes came, without a newline (out holds what came).
    Line line(std::string &out, size_t max) {
        out.clear();
        while (true) {
            const char *begin = buf_.data() + pos_, *end = buf_.data() + len_;
            const char *nl = std::find(begin, end, '\n');
            size_t upto = size_t(nl - begin);
            // out never grows past max, so the subtraction cannot wrap; a line of exactly max
            // bytes followed by a newline is still Whole.
            if (out.size() + upto > max) {
                size_t take = max - out.size();
                out.append(begin, take);
                pos_ += take;
                return Line::Unfinished;
            }
            out.append(begin, upto);
            pos_ += upto;
            if (nl != end) {
                ++pos_;
                return Line::Whole;
            }
            if (!fill()) return out.empty() ? Line::End : Line::Unfinished;
        }
    }

    // Up to n bytes into dst, fewer only at the end of the stream; large
    // reads go straight to dst.
    size_t read(uint8_t *dst, size_t n) {
        size_t got = std::min(n, len_ - pos_);
        std::memcpy(dst, buf_.data() + pos_, got);
        pos_ += got;
        while (got < n) {
            // The buffer is used up at this point. With 1000 bytes buffered and n = 100000, 99000
            // are missing, more than the buffer's 65536, so they are read directly; once fewer are
            // missing, fill() reads ahead and the surplus stays for the next call.
            if (n - got < buf_.size()) {
                if (!fill()) break;
                size_t more = std::min(n - got, len_);
                std::memcpy(dst + got, buf_.data(), more);
                pos_ = more;
                got += more;
                continue;
            }
            ssize_t r = ::read(fd_.get(), dst + got, n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) throw Refusal(std::string("Y4MSource: read error: ") + std::strerror(errno));
            if (r == 0) break;
            got += size_t(r);
        }
        return got;
    }

private:
    // Replaces the buffer's contents, so unread bytes must be gone before the call. At the end of
    // the stream it returns false with pos_ and len_ both 0, which leaves the buffer empty.
    bool fill() {
        while (true) {
            ssize_t r = ::read(fd_.get(), buf_.data(), buf_.size());
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) throw Refusal(std::string("Y4MSource: read error: ") + std::strerror(errno));
            pos_ = 0;
            len_ = size_t(r);
            return r > 0;
        }
    }

    UniqueFd fd_;
    std::vector<char> buf_;
    size_t pos_ = 0, len_ = 0;
};

struct PipeSource {
    PipeSource(UniqueFd fd, std::string shown) : in(std::move(fd)), name(std::move(shown)) {}
    PipeReader in;
    std::string name;
    y4m::StreamInfo info;
    VSVideoInfo vi{};
    // Calls come one at a time (unordered mode): no lock needed.
    int next = 0;                       // the next frame the stream holds
    std::deque<const VSFrame *> window; // frames next - window.size() ... next - 1
    std::string failure;                // once the stream failed, every later frame fails so
    std::string line;
};

// Reads frame s.next from the stream into the window.
void readNext(PipeSource &s, VSCore *core, const VSAPI *vsapi) {
    const std::string frame = "frame " + std::to_string(s.next);
    switch (s.in.line(s.line, y4m::kMaxHeaderLine)) {
    case PipeReader::Line::End:
        throw Refusal("Y4MSource: " + s.name + " ended after " + std::to_string(s.next) +
                      " frames; the clip was given length=" + std::to_string(s.vi.numFrames));
    case PipeReader::Line::Unfinished:
        throw Refusal("Y4MSource: " + frame + ": the \"FRAME\" header has no end");
    case PipeReader::Line::Whole: break;
    }
    try {
        // line() dropped the newline, which frameHeaderLength needs to find the end. The length
        // itself is not used, as the line is already consumed.
        y4m::frameHeaderLength(s.line + "\n");
    } catch (const y4m::HeaderError &e) {
        throw Refusal("Y4MSource: " + frame + ": " + e.what());
    }
    VSFrame *dst = vsapi->newVideoFrame(&s.vi.format, s.vi.width, s.vi.height, nullptr, core);
    if (!dst) throw Refusal("Y4MSource: cannot allocate a frame");
    for (int p = 0; p < y4m::numPlanes(s.info); ++p) {
        uint8_t *base = vsapi->getWritePtr(dst, p);
        ptrdiff_t stride = vsapi->getStride(dst, p);
        size_t rowBytes = size_t(y4m::planeWidth(s.info, p)) * size_t(y4m::bytesPerSample(s.info));
        // The stream has no padding between rows, while the frame's stride may exceed rowBytes, so
        // each row is read to its own place.
        for (int y = 0; y < y4m::planeHeight(s.info, p); ++y) {
            if (s.in.read(base + stride * y, rowBytes) < rowBytes) {
                vsapi->freeFrame(dst);
                throw Refusal("Y4MSource: " + frame + " of " + s.name + " is cut short: the stream ended inside it");
            }
        }
    }
    finishSamples(s.info, dst, vsapi);
    setFrameProps(s.info, s.vi, vsapi->getFramePropertiesRW(dst), vsapi);
    s.window.push_back(dst);
    // The window holds one reference per frame; dropping it does not take the frame from a filter
    // that still holds its own.
    if (int(s.window.size()) > kPipeWindow) {
        vsapi->freeFrame(s.window.front());
        s.window.pop_front();
    }
    ++s.next;
}

const VSFrame *VS_CC pipeGetFrame(int n, int reason, void *instanceData, void **, VSFrameContext *ctx, VSCore *core,
                                  const VSAPI *vsapi) {
    if (reason != arInitial) return nullptr;
    auto *s = static_cast<PipeSource *>(instanceData);
    try {
        // With next = 20 and 16 frames kept, first is 4: frame 3 is refused, and frame 19 is found
        // below at index 19 - 4 = 15.
        int first = s->next - int(s->window.size());
        if (n < first)
            throw Refusal("Y4MSource: frame " + std::to_string(n) + " of " + s->name + " was asked for after frame " +
                          std::to_string(s->next - 1) + ": a pipe is read once, in order, and only its last " +
                          std::to_string(kPipeWindow) + " frames are kept (a file serves any frame)");
        // A request ahead reads every frame on the way, since a pipe cannot skip. After a failure
        // the stream may stand inside a frame, so it is not read again, yet frames still in the
        // window are served.
        while (s->next <= n) {
            if (!s->failure.empty()) throw Refusal(s->failure);
            try {
                readNext(*s, core, vsapi);
            } catch (const Refusal &e) {
                s->failure = e.what();
                throw;
            }
        }
        return vsapi->addFrameRef(s->window[size_t(n - (s->next - int(s->window.size())))]);
    } catch (const std::exception &e) {
        vsapi->setFilterError(e.what(), ctx);
    }
    return nullptr;
}

void VS_CC pipeFree(void *instanceData, VSCore *, const VSAPI *vsapi) {
    auto *s = static_cast<PipeSource *>(instanceData);
    for (const VSFrame *f : s->window) vsapi->freeFrame(f);
    delete s;
}

} // namespace

void createPipeSource(UniqueFd fd, const std::string &path, int64_t length, VSMap *out, VSCore *core,
                      const VSAPI *vsapi) {
    auto s = std::make_unique<PipeSource>(std::move(fd), shownName(path));
    // Checked before the first read, which may wait for the writer, and before the cast to int.
    if (length < 1 || length > INT_MAX)
        throw Refusal("Y4MSource: length must be 1 to " + std::to_string(INT_MAX) + ", not " + std::to_string(length));
    PipeReader::Line got = s->in.line(s->line, y4m::kMaxHeaderLine);
    // Tested before got, so that empty or foreign input is named as such and not as an overlong
    // header.
    if (s->line.compare(0, 10, "YUV4MPEG2 ") != 0)
        throw Refusal("Y4MSource: " + s->name + " is not a YUV4MPEG2 stream (it must start with \"YUV4MPEG2 \")");
    if (got != PipeReader::Line::Whole) throw Refusal("Y4MSource: the stream header has no end or is too long");
    try {
        s->info = y4m::parseStreamHeader(s->line);
    } catch (const y4m::HeaderError &e) {
        throw Refusal(std::string("Y4MSource: ") + e.what());
    }
    s->vi = videoInfoFor(s->info, int(length), core, vsapi);
    // A separate copy, because the order in which call arguments are evaluated is unspecified:
    // s.release() could empty s before s->vi is reached.
    VSVideoInfo vi = s->vi;
    vsapi->createVideoFilter(out, "Y4MSource", &vi, pipeGetFrame, pipeFree, fmUnordered, nullptr, 0, s.release(), core);
}

} // namespace fh::io
