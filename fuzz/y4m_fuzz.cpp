// The Y4M reader: the header parsers on the input's first line, and
// io.Y4MSource on the input as a whole file (an in-memory one) and as a
// pipe read in order (length=8), fetching every frame it accepts.
#include "fuzz_host.hpp"
#include "y4m_header.hpp"

#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    try {
        fh::y4m::parseStreamHeader(bytes.substr(0, bytes.find('\n')));
    } catch (const fh::y4m::HeaderError &) {
    }
    try {
        fh::y4m::frameHeaderLength(bytes);
    } catch (const fh::y4m::HeaderError &) {
    }
    int fd = ::memfd_create("y4m", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) == ssize_t(size)) {
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        fuzz::invokeAndDrain("io", "Y4MSource", fh::Map().set("path", path), 8);
    }
    ::close(fd);
    // A pipe holds 64 KiB without a reader: larger inputs are left to the file.
    int fds[2];
    if (size <= 65536 && ::pipe(fds) == 0) {
        bool whole = ::write(fds[1], data, size) == ssize_t(size);
        ::close(fds[1]);
        if (whole)
            fuzz::invokeAndDrain("io", "Y4MSource",
                                 fh::Map().set("path", "/proc/self/fd/" + std::to_string(fds[0])).set("length", 8), 8);
        ::close(fds[0]);
    }
    return 0;
}
