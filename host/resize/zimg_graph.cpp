/*
 * Wraps a zimg filter graph. build translates the two image descriptions into zimg's structs,
 * creates the graph and notes how much scratch memory it needs; process then points zimg at the
 * planes of two frames and runs it. The graph is not changed by a run and the scratch memory
 * belongs to the thread, so threads can share one graph. Failures come back as text in error.
 */
#include "zimg_graph.hpp"

#include <cstdlib>
#include <cstring>

namespace fhresize {

namespace {

// zimg keeps its last error per thread, so this must run on the failing thread right after the
// failing call. Clearing it keeps the message from being reported again later.
std::string last_zimg_error() {
    char text[1024] = {0};
    zimg_get_last_error(text, sizeof text);
    zimg_clear_last_error();
    return text[0] ? text : "zimg failed without a message";
}

// Chosen by storage size, not depth: 10-bit integers take two bytes and become WORD, and describe
// passes the 10 separately.
zimg_pixel_type_e pixel_type(const VSVideoFormat &f) {
    if (f.sampleType == stFloat) return f.bytesPerSample == 2 ? ZIMG_PIXEL_HALF : ZIMG_PIXEL_FLOAT;
    return f.bytesPerSample == 1 ? ZIMG_PIXEL_BYTE : ZIMG_PIXEL_WORD;
}

zimg_color_family_e color_family(const VSVideoFormat &f) {
    switch (f.colorFamily) {
    case cfRGB: return ZIMG_COLOR_RGB;
    case cfYUV: return ZIMG_COLOR_YUV;
    default: return ZIMG_COLOR_GREY;
    }
}

zimg_image_format describe(const VSVideoFormat &f, int width, int height, const Colorimetry &c) {
    zimg_image_format z;
    // The defaults also set the version and an unset active region, so they must come before the
    // fields below.
    zimg_image_format_default(&z, ZIMG_API_VERSION);
    z.width = unsigned(width);
    z.height = unsigned(height);
    z.pixel_type = pixel_type(f);
    z.subsample_w = unsigned(f.subSamplingW);
    z.subsample_h = unsigned(f.subSamplingH);
    z.color_family = color_family(f);
    z.matrix_coefficients = static_cast<zimg_matrix_coefficients_e>(c.matrix);
    z.transfer_characteristics = static_cast<zimg_transfer_characteristics_e>(c.transfer);
    z.color_primaries = static_cast<zimg_color_primaries_e>(c.primaries);
    z.depth = unsigned(f.bitsPerSample);
    z.pixel_range = static_cast<zimg_pixel_range_e>(c.range);
    z.chroma_location = static_cast<zimg_chroma_location_e>(c.chroma_location);
    return z;
}

// The scratch memory of graph runs on this thread; grown once to the largest
// graph's need instead of being allocated for every frame.
struct Scratch {
    void *data = nullptr;
    size_t size = 0;
    ~Scratch() { std::free(data); }
    // Old contents are lost when the buffer grows.
    void *reserve(size_t n) {
        if (n > size) {
            std::free(data);
            // Rounds up to a multiple of 64, as aligned_alloc expects: 100 becomes 163 / 64 = 2
            // blocks, 128 bytes.
            size = (n + 63) / 64 * 64;
            data = std::aligned_alloc(64, size);
            // With size back at 0, the next call tries to allocate again instead of returning null
            // as if it were big enough.
            if (!data) size = 0;
        }
        return data;
    }
};

} // namespace

// Writes why only when it returns false.
bool zimg_can_hold(const VSVideoFormat &f, std::string &why) {
    if (f.sampleType == stInteger && (f.bitsPerSample < 8 || f.bitsPerSample > 16)) {
        why = "integer samples of 8 to 16 bits";
        return false;
    }
    if (f.sampleType == stFloat && f.bitsPerSample != 16 && f.bitsPerSample != 32) {
        why = "float samples of 16 or 32 bits";
        return false;
    }
    return true;
}

std::unique_ptr<ZimgGraph> ZimgGraph::build(const GraphShape &shape, const Colorimetry &in, const Colorimetry &out,
                                            std::string &error) {
    zimg_image_format src = describe(shape.in_format, shape.in_width, shape.in_height, in);
    zimg_image_format dst = describe(shape.out_format, shape.out_width, shape.out_height, out);
    // The crop belongs to the source side; NAN values leave the whole image active.
    src.active_region.left = shape.src_left;
    src.active_region.top = shape.src_top;
    src.active_region.width = shape.src_width;
    src.active_region.height = shape.src_height;
    zimg_filter_graph *g = zimg_filter_graph_build(&src, &dst, &shape.params);
    if (!g) {
        error = last_zimg_error();
        return nullptr;
    }
    size_t tmp = 0;
    if (zimg_filter_graph_get_tmp_size(g, &tmp) != ZIMG_ERROR_SUCCESS) {
        error = last_zimg_error();
        // No ZimgGraph owns g yet, so it has to be freed here.
        zimg_filter_graph_free(g);
        return nullptr;
    }
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<ZimgGraph>(new ZimgGraph(g, tmp));
}

ZimgGraph::~ZimgGraph() { zimg_filter_graph_free(graph_); }

bool ZimgGraph::process(const VSFrame *src, VSFrame *dst, const VSAPI *vsapi, std::string &error) const {
    static thread_local Scratch scratch;
    void *tmp = scratch.reserve(tmp_size_);
    // A null buffer is an error only if the graph needs scratch memory at all.
    if (!tmp && tmp_size_) {
        error = "out of memory for the conversion's scratch buffer";
        return false;
    }
    zimg_image_buffer_const in;
    zimg_image_buffer out;
    // Planes that the loops do not fill stay null, as planes 1 and 2 do for GRAY.
    std::memset(&in, 0, sizeof in);
    std::memset(&out, 0, sizeof out);
    in.version = ZIMG_API_VERSION;
    out.version = ZIMG_API_VERSION;
    int in_planes = vsapi->getVideoFrameFormat(src)->numPlanes;
    int out_planes = vsapi->getVideoFrameFormat(dst)->numPlanes;
    for (int p = 0; p < in_planes; ++p) {
        in.plane[p].data = vsapi->getReadPtr(src, p);
        in.plane[p].stride = vsapi->getStride(src, p);
        // ZIMG_BUFFER_MAX tells zimg that the buffer holds the whole plane rather than a ring of
        // lines.
        in.plane[p].mask = ZIMG_BUFFER_MAX;
    }
    for (int p = 0; p < out_planes; ++p) {
        out.plane[p].data = vsapi->getWritePtr(dst, p);
        out.plane[p].stride = vsapi->getStride(dst, p);
        out.plane[p].mask = ZIMG_BUFFER_MAX;
    }
    // The four null arguments are the optional unpack and pack callbacks with their user data, not
    // needed with whole planes in memory.
    if (zimg_filter_graph_process(graph_, &in, &out, tmp, nullptr, nullptr, nullptr, nullptr) != ZIMG_ERROR_SUCCESS) {
        error = last_zimg_error();
        return false;
    }
    return true;
}

} // namespace fhresize
