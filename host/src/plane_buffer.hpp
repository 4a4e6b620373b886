// One plane's memory: 64-byte aligned, reference counted, shared between
// frames.  A buffer belongs to the core that made it and holds a reference
// to it while in use; when its last reference goes, the buffer goes back to
// that core's frame pool instead of straight to the system.  Planes of
// several megabytes are mapped on their own, on a huge-page boundary, so a
// system that backs all anonymous memory with huge pages can back them so;
// they do not ask for huge pages themselves (plane_buffer.cpp says why).
#pragma once

#include "types.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace framehost {

constexpr size_t kFrameAlignment = 64;

#if defined(__SANITIZE_ADDRESS__)
#define FH_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FH_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef FH_ADDRESS_SANITIZER
#define FH_ADDRESS_SANITIZER 0
#endif
// AddressSanitizer builds take every plane from the checked heap (and the
// pool keeps nothing), so overruns and use after free stay detectable.
constexpr bool kAddressSanitizer = FH_ADDRESS_SANITIZER;

class PlaneBuffer {
public:
    // A fresh buffer of the system's memory, owned by no core; null when
    // memory is short.
    static PlaneBuffer *allocate(size_t bytes);
    // Frees the memory itself (the pool's and allocation failures' way out).
    void destroy();

    void add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release();
    bool shared() const { return refs_.load(std::memory_order_acquire) > 1; }
    uint8_t *data() { return data_; }
    size_t bytes() const { return bytes_; }

    // Hands the buffer, with one reference, to a user of core (which it
    // keeps alive until the buffer is released).
    void adopt(Core *core);

private:
    PlaneBuffer(uint8_t *d, size_t b, size_t mapped) : data_(d), bytes_(b), mapped_(mapped) {}
    std::atomic<int> refs_{1};
    uint8_t *data_;
    size_t bytes_;
    size_t mapped_; // length of the mapping, 0 for heap memory
    Core *core_ = nullptr;
};

} // namespace framehost
