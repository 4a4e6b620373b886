// clip.output: a clip's frames in order, raw or as YUV4MPEG2, while the
// next ones are computed.  Each frame goes out in one call: straight from
// its planes to the file descriptor when the file object has one (without
// the GIL), else copied into one buffer, made once, for its write method.
#include "binding.hpp"
#include "frame_stream.hpp"
#include "y4m_clip_writer.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace fhpy {
namespace {

namespace y4m = fh::y4m;

// Room for a stream header and a frame header beside a frame.
constexpr size_t kHeaderRoom = 4096;

// How much a regular file is written before its pages are handed to the disk.
constexpr off_t kWritebackStep = off_t(8) << 20;

// The file object's descriptor, or -1 for an object without one (BytesIO,
// a wrapper of the caller's).  What Python buffered goes out first.
int descriptor_of(py::handle file) {
    file.attr("flush")();
    if (!py::hasattr(file, "fileno")) return -1;
    try {
        return file.attr("fileno")().cast<int>();
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_OSError) || e.matches(PyExc_ValueError)) return -1;  // io.UnsupportedOperation
        throw;
    }
}

// Where a frame's pieces go.  To a descriptor they are written where they
// lie, in one writev per frame; the pieces must stay valid until flush().
// Otherwise (a file object without one, or samples that must be swapped
// into another order first) they are copied into one buffer made once.
class Output {
public:
    Output(py::handle file, size_t frame_bytes)
        : file_(py::reinterpret_borrow<py::object>(file)), fd_(descriptor_of(file)) {
        // A pipe that holds a whole frame lets the reader take it in one
        // wake-up instead of one per 64 KiB; the system may grant less.
        if (fd_ >= 0 && frame_bytes > 0) ::fcntl(fd_, F_SETPIPE_SZ, int(std::min<size_t>(frame_bytes, 1 << 20)));
        struct stat st{};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) written_ = handed_ = ::lseek(fd_, 0, SEEK_CUR);
        if (gathers()) pieces_.reserve(64);
        else buffer_.reserve(frame_bytes);
    }

    void add(const void *data, size_t size) {
        if (size == 0) return;
        if (gathers()) {
            pieces_.push_back(iovec{const_cast<void *>(data), size});
        } else {
            const auto *bytes = static_cast<const uint8_t *>(data);
            buffer_.insert(buffer_.end(), bytes, bytes + size);
        }
    }

    // Writes what was added; an error of the system is raised as Python's
    // OSError (BrokenPipeError when the reader went away).
    void flush() {
        if (fd_ < 0) {
            if (!buffer_.empty())
                file_.attr("write")(py::memoryview::from_memory(buffer_.data(), py::ssize_t(buffer_.size()), true));
            buffer_.clear();
            return;
        }
        if (!gathers()) add_piece_of_buffer();
        int error = 0;
        {
            WithoutGil unlocked;
            error = write_all();
            if (!error) hand_to_disk();
        }
        pieces_.clear();
        buffer_.clear();
        if (error) {
            errno = error;
            PyErr_SetFromErrno(PyExc_OSError);
            throw py::error_already_set();
        }
    }

private:
    // Samples above 8 bits go out little-endian: on a big-endian machine
    // the writer swaps them into a row it reuses, so pieces are copied.
    bool gathers() const { return fd_ >= 0 && std::endian::native == std::endian::little; }

    void add_piece_of_buffer() {
        if (!buffer_.empty()) pieces_.push_back(iovec{buffer_.data(), buffer_.size()});
    }

    // A regular file's written pages go to the disk a few megabytes at a
    // time, as a streaming writer should hand them: dirty pages do not pile
    // up into a stall of the writer, and the flush the file system makes
    // when the finished file replaces another (at the rename) finds them
    // written already.  Only a hint: a failure changes nothing.
    void hand_to_disk() {
        if (written_ < 0 || written_ - handed_ < kWritebackStep) return;
        ::sync_file_range(fd_, handed_, written_ - handed_, SYNC_FILE_RANGE_WRITE);
        handed_ = written_;
    }

    int write_all() {
        size_t first = 0;
        while (first < pieces_.size()) {
            int count = int(std::min<size_t>(pieces_.size() - first, IOV_MAX));
            ssize_t n = ::writev(fd_, pieces_.data() + first, count);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A descriptor left non-blocking by whoever opened it: wait until it takes more.
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, -1);
                continue;
            }
            if (n < 0) return errno;
            if (written_ >= 0) written_ += n;
            // Step over the pieces written whole; trim one written in part.
            size_t left = size_t(n);
            while (first < pieces_.size() && left >= pieces_[first].iov_len) left -= pieces_[first++].iov_len;
            if (left > 0) {
                pieces_[first].iov_base = static_cast<uint8_t *>(pieces_[first].iov_base) + left;
                pieces_[first].iov_len -= left;
            }
        }
        return 0;
    }

    py::object file_;
    int fd_;
    // A regular file's end of what was written and of what went to the
    // disk; written_ is -1 for anything else.
    off_t written_ = -1, handed_ = 0;
    std::vector<iovec> pieces_;
    std::vector<uint8_t> buffer_;
};

// Raw frames: each plane's rows packed, in plane order, in the machine's
// byte order.
void add_raw(Output &out, const VSFrame *frame) {
    const VSAPI *vsapi = api();
    const VSVideoFormat *f = vsapi->getVideoFrameFormat(frame);
    for (int p = 0; p < f->numPlanes; ++p) {
        const uint8_t *base = vsapi->getReadPtr(frame, p);
        ptrdiff_t stride = vsapi->getStride(frame, p);
        size_t rowBytes = size_t(vsapi->getFrameWidth(frame, p)) * size_t(f->bytesPerSample);
        int height = vsapi->getFrameHeight(frame, p);
        if (stride == ptrdiff_t(rowBytes)) {
            out.add(base, rowBytes * size_t(height));
            continue;
        }
        for (int y = 0; y < height; ++y) out.add(base + stride * y, rowBytes);
    }
}

uint64_t raw_frame_bytes(const VSVideoInfo &vi) {
    uint64_t total = 0;
    for (int p = 0; p < vi.format.numPlanes; ++p) {
        int w = p ? vi.width >> vi.format.subSamplingW : vi.width;
        int h = p ? vi.height >> vi.format.subSamplingH : vi.height;
        total += uint64_t(w) * uint64_t(h) * uint64_t(vi.format.bytesPerSample);
    }
    return total;
}

// The stream description of a clip; with its first frame, the stream
// header states what that frame's properties say.
y4m::StreamInfo stream_info(const VSVideoInfo &vi, const VSFrame *first) {
    y4m::StreamInfo stream;
    try {
        stream = y4m::streamInfoFor(vi);
    } catch (const std::invalid_argument &e) {
        throw Error(e.what());
    }
    if (first) y4m::applyFrameProps(stream, api()->getFramePropertiesRO(first), api());
    return stream;
}

py::bytes y4m_header(const NodePtr &node, const FramePtr &first) {
    if (first && first->closed) throw Error("the frame is closed");
    return py::bytes(y4m::streamHeader(stream_info(node->info(), first ? first->frame : nullptr)));
}

void write_clip(const NodePtr &node, py::handle file, bool as_y4m, int start, int end, int ahead, py::handle progress,
                bool header) {
    const VSVideoInfo &vi = node->info();
    if (vi.format.colorFamily == cfUndefined || vi.width <= 0 || vi.height <= 0)
        throw Error("output needs a clip of constant format and size");
    if (start < 0 || end > vi.numFrames || start > end)
        throw Error("output: the range " + std::to_string(start) + " ... " + std::to_string(end) +
                    " is not inside the clip (0 ... " + std::to_string(vi.numFrames) + ")");
    y4m::StreamInfo stream;
    if (as_y4m) stream = stream_info(vi, nullptr);
    const size_t frame_bytes = size_t(raw_frame_bytes(vi)) + (as_y4m ? kHeaderRoom : 0);
    Output out(file, frame_bytes);
    auto sink = [&](const void *p, size_t n) { out.add(p, n); };
    std::string line;  // the stream header, kept until written
    auto report = [&](int done) {
        if (!progress.is_none()) progress(done, end - start);
    };
    report(0);
    FrameStream frames(node, start, end, ahead < 1 ? thread_count(node->core->core) : ahead);
    for (int n = start; n < end; ++n) {
        FramePtr frame;
        try {
            frame = frames.next();
        } catch (const Error &e) {
            // Frames arrive in order, so the one that failed is n; an error
            // that already names frame n (of the filter that failed) says so.
            const std::string at = "frame " + std::to_string(n), text = e.what();
            throw Error(text.rfind(at + " of ", 0) == 0 ? text : at + ": " + text);
        }
        if (as_y4m) {
            // The stream header states what the first frame's properties say.
            if (header && n == start) {
                stream = stream_info(vi, frame->frame);
                line = y4m::streamHeader(stream);
                sink(line.data(), line.size());
            }
            y4m::writeFrame(sink, stream, frame->frame, api());
        } else {
            add_raw(out, frame->frame);
        }
        out.flush();  // before the frame goes: the pieces may lie in its planes
        frame.reset();
        report(n + 1 - start);
    }
    if (as_y4m && header && start == end) {
        line = y4m::streamHeader(stream);
        sink(line.data(), line.size());
        out.flush();
    }
}

} // namespace

void bind_clip_output(py::module_ &m) {
    m.def("_write_clip", &write_clip, py::arg("node"), py::arg("file"), py::arg("y4m"), py::arg("start"),
          py::arg("end"), py::arg("prefetch"), py::arg("progress_update"), py::arg("header") = true,
          "Writes frames start ... end - 1 of node to a binary file object, raw or as Y4M (with its stream "
          "header unless header is False), calling progress_update(done, total) after every frame.");
    m.def("_y4m_header", &y4m_header, py::arg("node"), py::arg("first_frame") = py::none(),
          "The Y4M stream header of node, stating what the properties of first_frame say.");
}

} // namespace fhpy
