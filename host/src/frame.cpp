/*
 * Builds, shares and frees frames whose planes are separately counted buffers obtained from the
 * core. Copying a frame only adds references to its planes; write_ptr makes a private copy when a
 * buffer is shared. Each frame holds a core reference and reports its plane bytes to the core on
 * creation and again, negated, on destruction.
 */
#include "frame.hpp"

#include "core.hpp"

#include <cstring>
#include <new>

namespace framehost {

Frame *Frame::create(Core *core, const Format *format, int width, int height) {
    if (!format || width <= 0 || height <= 0) return nullptr;
    const VideoFormatV4 &f = format->v4;
    if (width % (1 << f.subSamplingW) || height % (1 << f.subSamplingH)) return nullptr;
    // Sizes in 64 bits; a frame that cannot be had is refused, not thrown.
    PlaneBuffer *planes[3] = {};
    ptrdiff_t strides[3] = {};
    for (int p = 0; p < f.numPlanes; p++) {
        int pw = p ? width >> f.subSamplingW : width, ph = p ? height >> f.subSamplingH : height;
        size_t row = size_t(pw) * size_t(f.bytesPerSample);
        // Rounds the row up to the alignment: 720 bytes become 768, and a 360-byte chroma row
        // becomes 384.
        size_t stride = (row + kFrameAlignment - 1) / kFrameAlignment * kFrameAlignment;
        strides[p] = ptrdiff_t(stride);
        planes[p] = core->new_plane(stride * size_t(ph));
        // No Frame exists yet, so giving back the planes obtained so far undoes everything.
        if (!planes[p]) {
            for (PlaneBuffer *b : planes)
                if (b) b->release();
            return nullptr;
        }
    }
    auto *frame = new Frame;
    frame->core_ = core;
    core->add_ref();
    frame->format_ = format;
    frame->width_ = width;
    frame->height_ = height;
    for (int p = 0; p < f.numPlanes; p++) {
        frame->planes_[p] = planes[p];
        frame->stride_[p] = strides[p];
    }
    core->account_frame_bytes(int64_t(frame->bytes()));
    return frame;
}

Frame *Frame::copy(const Frame *src) {
    auto *frame = new Frame;
    frame->core_ = src->core_;
    frame->core_->add_ref();
    frame->format_ = src->format_;
    frame->width_ = src->width_;
    frame->height_ = src->height_;
    for (int p = 0; p < src->num_planes(); p++) {
        frame->stride_[p] = src->stride_[p];
        frame->planes_[p] = src->planes_[p];
        frame->planes_[p]->add_ref();
    }
    frame->props_ = src->props_;
    // Shared planes count in full for every frame that holds them.
    frame->core_->account_frame_bytes(int64_t(frame->bytes()));
    return frame;
}

void Frame::share_plane(int p, const Frame *src, int src_plane) {
    // Taking the new reference first keeps the buffer alive when both planes are already the same
    // one. The sizes must match, because the destructor subtracts whatever bytes() yields then.
    src->planes_[src_plane]->add_ref();
    planes_[p]->release();
    planes_[p] = src->planes_[src_plane];
    stride_[p] = src->stride_[src_plane];
}

uint8_t *Frame::write_ptr(int plane) {
    PlaneBuffer *&b = planes_[plane];
    if (b->shared()) {
        PlaneBuffer *own = core_->new_plane(b->bytes());
        // On failure the frame still shares the old buffer, unchanged.
        if (!own) return nullptr;
        std::memcpy(own->data(), b->data(), b->bytes());
        b->release();
        b = own;
    }
    return b->data();
}

size_t Frame::bytes() const {
    size_t total = 0;
    for (int p = 0; p < num_planes(); p++) total += planes_[p]->bytes();
    return total;
}

void Frame::release() const {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void ref_add(const Frame *f) { f->add_ref(); }
void ref_release(const Frame *f) { f->release(); }

Frame::~Frame() {
    // bytes() reads the plane buffers, so this must precede their release.
    core_->account_frame_bytes(-int64_t(bytes()));
    for (PlaneBuffer *b : planes_)
        if (b) b->release();
    // Cleared here so that the properties go while the core is still referenced; the member itself
    // is destroyed only after this body.
    props_.clear();
    core_->release();
}

} // namespace framehost
