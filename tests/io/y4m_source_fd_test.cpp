// io.Y4MSource closes the pipe it opened when building the source around
// it fails: an allocation refused at the first large request (the read
// buffer), on the pipe read in order (length given) and on the pipe copied
// into a temporary file (which is also open by then).  The process's
// operator new is replaced here, so these cases have a binary of their own.
#include "framehost/host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include <unistd.h>

namespace {

// 0: off; otherwise the next request of at least that many bytes fails, once.
std::atomic<size_t> gFailFrom{0};

size_t openFds() {
    size_t n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(Y4mSourceFds, AFailedAllocationAtCreationLeavesNoDescriptorOpen) {
    fh::Core core{1};
    for (bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "read in order" : "copied to a temporary file");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::string header = "YUV4MPEG2 W4 H2 F25:1 C420jpeg\n";
        ASSERT_EQ(::write(fds[1], header.data(), header.size()), ssize_t(header.size()));
        fh::Map args;
        args.set("path", "/proc/self/fd/" + std::to_string(fds[0]));
        if (withLength) args.set("length", 3);
        size_t before = openFds();
        gFailFrom = size_t(1) << 16;
        std::string error = core.error_of("io", "Y4MSource", args);
        EXPECT_EQ(gFailFrom.load(), 0u) << "no allocation was refused";
        gFailFrom = 0;
        EXPECT_EQ(error, "Y4MSource: std::bad_alloc");
        EXPECT_EQ(openFds(), before);
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

} // namespace

// The replacement pair itself: what this new returns, this delete frees.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(size_t n) {
    size_t from = gFailFrom.load();
    if (from && n >= from && gFailFrom.compare_exchange_strong(from, 0)) throw std::bad_alloc();
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
