/*
 * Wraps a writable host frame in a Canvas of raw plane pointers and draws text through it. The
 * text is split to the size of plane 0 first, then draw_lines places the resulting lines by
 * alignment.
 */
#include "frame_canvas.hpp"

#include "text_layout.hpp"

namespace glyphon {

namespace {

// Text keeps this far from every edge of the frame.
constexpr int kBorder = 32;

} // namespace

Canvas canvas_of(VSFrameRef *frame, const VSAPI *vsapi) {
    Canvas c;
    const VSFormat *f = vsapi->getFrameFormat(frame);
    if (!f) return c;
    // Clamped to the capacity of planes, so the loop below stays inside the array.
    c.num_planes = f->numPlanes < int(c.planes.size()) ? f->numPlanes : int(c.planes.size());
    c.rgb = f->colorFamily == cmRGB;
    c.sub_sampling_w = f->subSamplingW;
    c.sub_sampling_h = f->subSamplingH;
    c.codes = sample_codes(f->sampleType == stFloat, f->bitsPerSample, f->bytesPerSample);
    for (int p = 0; p < c.num_planes; ++p) {
        PlaneView &v = c.planes[size_t(p)];
        v.data = vsapi->getWritePtr(frame, p);
        v.stride = vsapi->getStride(frame, p);
        v.width = vsapi->getFrameWidth(frame, p);
        v.height = vsapi->getFrameHeight(frame, p);
        v.bytes_per_sample = f->bytesPerSample;
    }
    return c;
}

void glyphon_text(std::string_view text, int alignment, VSFrameRef *frame, const VSAPI *vsapi) {
    const Canvas canvas = canvas_of(frame, vsapi);
    if (canvas.num_planes <= 0) return;
    // kBorder covers the 16 pixel layout margin on both sides: a plane 640 pixels wide leaves 608,
    // or 76 characters per line.
    const auto lines = split_text(text, canvas.planes[0].width - kBorder, canvas.planes[0].height - kBorder);
    draw_lines(canvas, lines, alignment);
}

} // namespace glyphon
