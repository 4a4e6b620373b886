#include "plane_buffer.hpp"

#include "core.hpp"

#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace framehost {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;

size_t round_up(size_t v, size_t to) { return (v + to - 1) / to * to; }

// The length to map for a plane of this size, or 0 for the heap.  Below
// two huge pages the heap serves well enough.  The mapping is rounded up
// to whole huge pages when that wastes at most an eighth (a 720p float
// luma plane of 3.5 MiB takes two), else to small pages, whose tail then
// faults page by page.
size_t mapping_length(size_t bytes) {
    if (kAddressSanitizer || bytes < 2 * kHugePage) return 0;
    const size_t huge = round_up(bytes, kHugePage);
    return huge - bytes <= bytes / 8 ? huge : round_up(bytes, size_t(sysconf(_SC_PAGESIZE)));
}

// An anonymous mapping of length bytes starting on a huge-page boundary
// (the kernel backs only aligned 2 MiB stretches with huge pages, where it
// does so unasked).  It does not ask: a fresh huge page takes a whole free
// 2 MiB block, which a VM that reports free memory to its host gets anew
// from the host on first touch, while small pages come mostly from memory
// it kept (here a fresh super frame faulted in 4x slower, and searched no
// faster once warm; the pool keeps buffers, so only first touch matters).
void *map_aligned(size_t length) {
    const size_t span = length + kHugePage;
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    auto *base = static_cast<uint8_t *>(raw);
    auto *start = reinterpret_cast<uint8_t *>(round_up(reinterpret_cast<uintptr_t>(base), kHugePage));
    if (start > base) munmap(base, size_t(start - base));
    if (start + length < base + span) munmap(start + length, size_t(base + span - (start + length)));
    return start;
}
} // namespace

PlaneBuffer *PlaneBuffer::allocate(size_t bytes) {
    const size_t length = mapping_length(bytes);
    uint8_t *d = nullptr;
    if (length) d = static_cast<uint8_t *>(map_aligned(length));
    const size_t mapped = d ? length : 0;
    if (!d)
        d = static_cast<uint8_t *>(
            ::operator new(bytes ? bytes : kFrameAlignment, std::align_val_t(kFrameAlignment), std::nothrow));
    if (!d) return nullptr;
    auto *b = new (std::nothrow) PlaneBuffer(d, bytes, mapped);
    if (!b) {
        if (mapped) munmap(d, mapped);
        else ::operator delete(d, std::align_val_t(kFrameAlignment));
    }
    return b;
}

void PlaneBuffer::destroy() {
    if (mapped_) munmap(data_, mapped_);
    else ::operator delete(data_, std::align_val_t(kFrameAlignment));
    delete this;
}

void PlaneBuffer::adopt(Core *core) {
    refs_.store(1, std::memory_order_relaxed);
    core_ = core;
    core->add_ref();
}

void PlaneBuffer::release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Core *core = core_;
        core_ = nullptr;
        core->recycle_plane(this);
        core->release();
    }
}

} // namespace framehost
