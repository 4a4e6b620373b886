// One zimg filter graph between two fixed image descriptions.  Immutable
// once built; process() may run on many threads at once.
#pragma once

#include "vsapi4.h"

#include <zimg.h>

#include <memory>
#include <string>

namespace fhresize {

// The colour description of one side of a conversion (H.273 codes; range
// in zimg's numbering).
struct Colorimetry {
    int matrix = 2;
    int transfer = 2;
    int primaries = 2;
    int range = 0;
    int chroma_location = 0;
    bool operator==(const Colorimetry &) const = default;
};

// What stays the same for every frame of a resizer instance.
struct GraphShape {
    VSVideoFormat in_format{}, out_format{};
    int in_width = 0, in_height = 0, out_width = 0, out_height = 0;
    double src_left = 0, src_top = 0, src_width = 0, src_height = 0; // NAN: whole image
    zimg_graph_builder_params params{};
};

class ZimgGraph {
public:
    // Null with the reason in `error` when zimg cannot convert.
    static std::unique_ptr<ZimgGraph> build(const GraphShape &shape, const Colorimetry &in, const Colorimetry &out,
                                            std::string &error);
    ~ZimgGraph();
    ZimgGraph(const ZimgGraph &) = delete;
    ZimgGraph &operator=(const ZimgGraph &) = delete;

    // Converts src into dst (frames of the shape's formats and sizes).
    bool process(const VSFrame *src, VSFrame *dst, const VSAPI *vsapi, std::string &error) const;

private:
    explicit ZimgGraph(zimg_filter_graph *g, size_t tmp) : graph_(g), tmp_size_(tmp) {}
    zimg_filter_graph *graph_;
    size_t tmp_size_;
};

// Whether zimg can hold samples of this format; the reason when not.
bool zimg_can_hold(const VSVideoFormat &f, std::string &why);

} // namespace fhresize
