/*
 * Settles the colour description of both sides of a conversion, without calling zimg or the host.
 * resolve_input runs first, and resolve_output starts from its result and overrides parts of it.
 * Both depend only on their parameters, so equal frames give equal descriptions and graph_for can
 * find the graph again.
 */
#include "resolve.hpp"

namespace fhresize {

namespace {

constexpr int unspecified = 2;
constexpr int rgb_matrix = 0;
constexpr int limited = 0, full = 1;

int first_of(const std::optional<int> &a, const std::optional<int> &b, int fallback) {
    return a ? *a : b ? *b : fallback;
}

} // namespace

Colorimetry resolve_input(const Requested &args, const Requested &props, const VSVideoFormat &f) {
    Colorimetry c;
    // The matrix property is ignored for RGB, so a leftover "_Matrix" of 1 still resolves to 0.
    // For GRAY both argument and property are ignored.
    if (f.colorFamily == cfRGB) {
        c.matrix = first_of(at(args, Quantity::Matrix), std::nullopt, rgb_matrix);
    } else if (f.colorFamily == cfYUV) {
        c.matrix = first_of(at(args, Quantity::Matrix), at(props, Quantity::Matrix), unspecified);
    } else {
        c.matrix = unspecified;
    }
    c.transfer = first_of(at(args, Quantity::Transfer), at(props, Quantity::Transfer), unspecified);
    c.primaries = first_of(at(args, Quantity::Primaries), at(props, Quantity::Primaries), unspecified);
    c.range = first_of(at(args, Quantity::Range), at(props, Quantity::Range), f.colorFamily == cfRGB ? full : limited);
    c.chroma_location = first_of(at(args, Quantity::ChromaLocation), at(props, Quantity::ChromaLocation), 0);
    return c;
}

Colorimetry resolve_output(const Requested &args, const Colorimetry &in, const VSVideoFormat &in_format,
                           const VSVideoFormat &out_format, std::string &error) {
    Colorimetry c = in;
    const bool to_rgb = out_format.colorFamily == cfRGB, from_rgb = in_format.colorFamily == cfRGB;
    // Without an argument, YUV to YUV keeps the input's matrix. RGB to YUV must not inherit code
    // 0, so it becomes unspecified and is caught below.
    if (at(args, Quantity::Matrix)) c.matrix = *at(args, Quantity::Matrix);
    else if (to_rgb) c.matrix = rgb_matrix;
    else if (out_format.colorFamily == cfGray) c.matrix = unspecified;
    else if (from_rgb) c.matrix = unspecified;

    if (at(args, Quantity::Transfer)) c.transfer = *at(args, Quantity::Transfer);
    if (at(args, Quantity::Primaries)) c.primaries = *at(args, Quantity::Primaries);
    // The range changes by default only when crossing between RGB and another family: limited YUV
    // becomes full RGB, while YUV to GRAY keeps its range.
    if (at(args, Quantity::Range)) c.range = *at(args, Quantity::Range);
    else if (to_rgb != from_rgb) c.range = to_rgb ? full : limited;
    if (at(args, Quantity::ChromaLocation)) c.chroma_location = *at(args, Quantity::ChromaLocation);

    // Callers test error.empty(), so an old message must not survive.
    error.clear();
    if (in_format.colorFamily == cfYUV && to_rgb && in.matrix == unspecified)
        error = "converting YUV to RGB needs matrix_in (or a \"_Matrix\" frame property)";
    else if (from_rgb && out_format.colorFamily == cfYUV && c.matrix == unspecified)
        error = "converting RGB to YUV needs matrix";
    return c;
}

} // namespace fhresize
