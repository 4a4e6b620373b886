// Video frames: reference counted, up to three planes, each plane 64-byte
// aligned with a stride that is a multiple of 64 bytes.  Planes are shared
// between frames (copyFrame, newVideoFrame2) and copied when a frame that
// shares one asks for a write pointer.
#pragma once

#include "format.hpp"
#include "map.hpp"
#include "plane_buffer.hpp"

#include <atomic>
#include <cstddef>

namespace framehost {

class Frame {
public:
    // A new frame with uninitialised planes (fresh or recycled); null if
    // the sizes do not fit the format.  The caller owns the one reference.
    static Frame *create(Core *core, const Format *format, int width, int height);
    // A frame sharing src's planes and a copy of its properties.
    static Frame *copy(const Frame *src);

    void add_ref() const { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() const;

    Core *core() const { return core_; }
    const Format *format() const { return format_; }
    int num_planes() const { return format_->v4.numPlanes; }
    bool valid_plane(int p) const { return p >= 0 && p < num_planes(); }
    int width(int plane) const { return plane == 0 ? width_ : width_ >> format_->v4.subSamplingW; }
    int height(int plane) const { return plane == 0 ? height_ : height_ >> format_->v4.subSamplingH; }
    ptrdiff_t stride(int plane) const { return stride_[plane]; }
    const uint8_t *read_ptr(int plane) const { return planes_[plane]->data(); }
    uint8_t *write_ptr(int plane); // unshares the plane first
    // Makes plane p share src's plane (same dimensions required).
    void share_plane(int p, const Frame *src, int src_plane);

    Map &props() { return props_; }
    const Map &props() const { return props_; }
    size_t bytes() const;

private:
    Frame() = default;
    ~Frame();
    mutable std::atomic<int> refs_{1};
    Core *core_ = nullptr;
    const Format *format_ = nullptr;
    int width_ = 0, height_ = 0;
    PlaneBuffer *planes_[3] = {};
    ptrdiff_t stride_[3] = {};
    Map props_;
};

} // namespace framehost
