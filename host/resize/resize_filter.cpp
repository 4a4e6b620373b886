/*
 * Creates resizer instances and converts their frames. resize_create has configure turn the
 * arguments into a ResizeData, then hands that to the host. For each frame, resize_get_frame
 * merges the arguments with the frame's properties, asks graph_for for the zimg graph of that pair
 * of descriptions, runs it and stamps the result's properties. Frame calls may run in parallel on
 * one ResizeData; after creation only its graph list changes, under graphs_mutex. resize_free
 * releases the clip and the instance at the end.
 */
#include "resize_filter.hpp"

#include "colorimetry.hpp"
#include "resolve.hpp"
#include "zimg_graph.hpp"

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace fhresize {

// Each key read by configure and read_requested has to be declared here with the matching type.
// Only clip is required; the keys ending in "_s" are the synonyms handled in read_requested.
const char resize_signature[] =
    "clip:vnode;width:int:opt;height:int:opt;format:int:opt;"
    "matrix:data:opt;transfer:data:opt;primaries:data:opt;range:data:opt;chromaloc:data:opt;"
    "matrix_in:data:opt;transfer_in:data:opt;primaries_in:data:opt;range_in:data:opt;chromaloc_in:data:opt;"
    "matrix_s:data:opt;transfer_s:data:opt;primaries_s:data:opt;range_s:data:opt;chromaloc_s:data:opt;"
    "matrix_in_s:data:opt;transfer_in_s:data:opt;primaries_in_s:data:opt;range_in_s:data:opt;"
    "chromaloc_in_s:data:opt;"
    "filter_param_a:float:opt;filter_param_b:float:opt;resample_filter_uv:data:opt;"
    "filter_param_a_uv:float:opt;filter_param_b_uv:float:opt;dither_type:data:opt;cpu_type:data:opt;"
    "src_left:float:opt;src_top:float:opt;src_width:float:opt;src_height:float:opt;";

namespace {

// Runs parallel to quantity_keys and follows the enum's order, because the loops below use the
// same index for both arrays and for Requested.
constexpr Quantity quantities[] = {Quantity::Matrix, Quantity::Transfer, Quantity::Primaries, Quantity::Range,
                                   Quantity::ChromaLocation};
constexpr const char *quantity_keys[] = {"matrix", "transfer", "primaries", "range", "chromaloc"};

struct KernelName {
    const char *name;
    zimg_resample_filter_e kernel;
};
constexpr KernelName kernels[] = {{"point", ZIMG_RESIZE_POINT},       {"bilinear", ZIMG_RESIZE_BILINEAR},
                                  {"bicubic", ZIMG_RESIZE_BICUBIC},   {"spline16", ZIMG_RESIZE_SPLINE16},
                                  {"spline36", ZIMG_RESIZE_SPLINE36}, {"spline64", ZIMG_RESIZE_SPLINE64},
                                  {"lanczos", ZIMG_RESIZE_LANCZOS}};
// Indexed by the numeric value of zimg_resample_filter_e in resize_create, so the order must
// follow that enum, where Lanczos (5) comes before Spline64 (6). The kernels table above is
// searched by name and may be in any order.
constexpr const char *kernel_titles[] = {"Point", "Bilinear", "Bicubic", "Spline16", "Spline36", "Lanczos", "Spline64"};

struct DitherName {
    const char *name;
    zimg_dither_type_e dither;
};
constexpr DitherName dithers[] = {{"none", ZIMG_DITHER_NONE},
                                  {"ordered", ZIMG_DITHER_ORDERED},
                                  {"random", ZIMG_DITHER_RANDOM},
                                  {"error_diffusion", ZIMG_DITHER_ERROR_DIFFUSION}};

struct CpuName {
    const char *name;
    zimg_cpu_type_e cpu;
};
constexpr CpuName cpus[] = {{"none", ZIMG_CPU_NONE}, {"auto", ZIMG_CPU_AUTO}, {"auto64", ZIMG_CPU_AUTO_64B}};

// An argument error; create reports it with the function's name in front.
struct ArgError {
    std::string text;
};

// A cached answer for one pair of descriptions. graph_for stores refusals too, so later frames
// with the same pair get the error without asking zimg again.
struct GraphEntry {
    Colorimetry in, out;
    std::unique_ptr<ZimgGraph> graph; // null: zimg refused, see error
    std::string error;
};

struct ResizeData {
    std::string name; // "resize.Bicubic", the prefix of every message
    VSNode *node = nullptr;
    // The output's video info: the clip's own, with format, width and height replaced in
    // configure.
    VSVideoInfo vi{};
    GraphShape shape;
    // Holds only what the caller gave; the frame's properties are merged in anew for each frame.
    Requested in_args, out_args;
    // Graphs by colour description, built the first time a description is
    // met (the one the arguments imply is built at creation).
    std::shared_mutex graphs_mutex;
    // Entries are never removed, and each graph lives on the heap behind its unique_ptr. A raw
    // pointer from graph_for therefore stays valid after the lock is released, even when push_back
    // moves the entries.
    std::vector<GraphEntry> graphs;
};

// Nothing is evicted at the limit: a 33rd pair is built again for each frame that carries it.
constexpr size_t max_cached_graphs = 32;

std::optional<std::string> get_string(const VSMap *in, const char *key, const VSAPI *vsapi) {
    int err = 0;
    const char *p = vsapi->mapGetData(in, key, 0, &err);
    if (err || !p) return std::nullopt;
    // The length comes from the map rather than from a terminating zero.
    int size = vsapi->mapGetDataSize(in, key, 0, &err);
    return std::string(p, size_t(size > 0 ? size : 0));
}

// NAN is zimg's own mark for "not set", so an absent argument can be passed straight into the
// graph parameters and the source region.
double get_float_or_nan(const VSMap *in, const char *key, const VSAPI *vsapi) {
    int err = 0;
    double v = vsapi->mapGetFloat(in, key, 0, &err);
    return err ? NAN : v;
}

// Exact, case-sensitive lookup that returns a copy of the entry. The names passed over are
// collected on the way, so a miss can list the whole table in the ArgError.
template <typename Table> auto pick(const Table &table, const std::string &name, const char *key) {
    std::string names;
    for (const auto &entry : table) {
        if (name == entry.name) return entry;
        names += names.empty() ? "" : ", ";
        names += std::string("\"") + entry.name + "\"";
    }
    throw ArgError{std::string(key) + " must be one of " + names + ", not \"" + name + "\""};
}

// matrix_in / matrix_in_s and the like; the plain names and the "_s" names are synonyms.
Requested read_requested(const VSMap *in, const VSAPI *vsapi, bool input_side) {
    Requested r;
    for (size_t i = 0; i < std::size(quantities); ++i) {
        // For i = 0 this gives "matrix_in" and "matrix_in_s" on the input side, "matrix" and
        // "matrix_s" on the output side.
        std::string key = std::string(quantity_keys[i]) + (input_side ? "_in" : "");
        std::string alias = key + "_s";
        std::optional<std::string> v = get_string(in, key.c_str(), vsapi);
        std::optional<std::string> a = get_string(in, alias.c_str(), vsapi);
        if (v && a) throw ArgError{"give " + key + " or " + alias + ", not both"};
        if (!v) {
            v = a;
            // From here on key is the spelling the caller used, so the error below names the right
            // argument.
            if (a) key = alias;
        }
        if (!v) continue;
        std::optional<int> code = code_of(quantities[i], *v);
        if (!code) throw ArgError{key + " must be one of " + names_of(quantities[i]) + ", not \"" + *v + "\""};
        r[i] = *code;
    }
    return r;
}

// Absent or out-of-range properties stay empty instead of failing the frame, so resolve_input
// falls back to an argument or a default. Matrix, transfer and primaries codes are checked only
// for 0 to 255, not against the name tables. The tests are made on the 64-bit value, before it is
// narrowed to int.
Requested read_props(const VSMap *props, const VSAPI *vsapi) {
    Requested r;
    for (size_t i = 0; i < std::size(quantities); ++i) {
        int err = 0;
        int64_t v = vsapi->mapGetInt(props, property_of(quantities[i]), 0, &err);
        if (err) continue;
        // Turns the property's numbering into zimg's: a "_ColorRange" of 0 is stored as 1, full.
        if (quantities[i] == Quantity::Range) {
            if (v == 0 || v == 1) r[i] = range_from_property(int(v));
        } else if (quantities[i] == Quantity::ChromaLocation) {
            if (v >= 0 && v <= 5) r[i] = int(v);
        } else if (v >= 0 && v < 256) {
            r[i] = int(v);
        }
    }
    return r;
}

// The graph for one pair of descriptions, or null with the reason.
const ZimgGraph *graph_for(ResizeData *d, const Colorimetry &in, const Colorimetry &out, std::string &error,
                           std::unique_ptr<ZimgGraph> &uncached) {
    {
        // Frames with a known description need only the shared lock and do not hold each other up.
        std::shared_lock<std::shared_mutex> lock(d->graphs_mutex);
        for (const GraphEntry &e : d->graphs)
            if (e.in == in && e.out == out) {
                error = e.error;
                return e.graph.get();
            }
    }
    // Another thread may have added the pair between the two locks, so the list is searched again.
    // The exclusive lock is held through the build, which keeps two threads from building and
    // storing the same pair.
    std::unique_lock<std::shared_mutex> lock(d->graphs_mutex);
    for (const GraphEntry &e : d->graphs)
        if (e.in == in && e.out == out) {
            error = e.error;
            return e.graph.get();
        }
    std::unique_ptr<ZimgGraph> g = ZimgGraph::build(d->shape, in, out, error);
    if (d->graphs.size() >= max_cached_graphs) {
        // Frames with ever new descriptions: convert without keeping the graph.
        uncached = std::move(g);
        // The caller's uncached owns this graph and must outlive its use. After a refusal this is
        // null, with the reason already in error.
        return uncached.get();
    }
    d->graphs.push_back(GraphEntry{in, out, std::move(g), error});
    return d->graphs.back().graph.get();
}

// The new frame starts with the source's properties, so the values describing the input must be
// overwritten. A chroma location is kept only for subsampled YUV; converting 4:2:0 to RGB, for
// example, deletes the inherited one.
void stamp_props(VSMap *props, const Colorimetry &out, const VSVideoFormat &f, const VSAPI *vsapi) {
    vsapi->mapSetInt(props, "_Matrix", out.matrix, maReplace);
    vsapi->mapSetInt(props, "_Transfer", out.transfer, maReplace);
    vsapi->mapSetInt(props, "_Primaries", out.primaries, maReplace);
    vsapi->mapSetInt(props, "_ColorRange", range_to_property(out.range), maReplace);
    if (f.colorFamily == cfYUV && (f.subSamplingW || f.subSamplingH))
        vsapi->mapSetInt(props, "_ChromaLocation", out.chroma_location, maReplace);
    else
        vsapi->mapDeleteKey(props, "_ChromaLocation");
}

// Called first with arInitial to request the source frame, then with arAllFramesReady to convert
// it. Once src has been fetched, each way out has to free it exactly once.
const VSFrame *VS_CC resize_get_frame(int n, int reason, void *instance, void **, VSFrameContext *ctx, VSCore *core,
                                      const VSAPI *vsapi) {
    auto *d = static_cast<ResizeData *>(instance);
    if (reason == arInitial) {
        vsapi->requestFrameFilter(n, d->node, ctx);
        return nullptr;
    }
    if (reason != arAllFramesReady) return nullptr;
    const VSFrame *src = vsapi->getFrameFilter(n, d->node, ctx);
    if (!src) {
        vsapi->setFilterError((d->name + ": no frame " + std::to_string(n) + " from the clip").c_str(), ctx);
        return nullptr;
    }
    // The graph reads the planes by the clip's declared shape; a frame of
    // another shape would send it outside them.
    const VSVideoFormat *ff = vsapi->getVideoFrameFormat(src);
    if (ff->colorFamily != d->shape.in_format.colorFamily || ff->sampleType != d->shape.in_format.sampleType ||
        ff->bitsPerSample != d->shape.in_format.bitsPerSample || ff->subSamplingW != d->shape.in_format.subSamplingW ||
        ff->subSamplingH != d->shape.in_format.subSamplingH || vsapi->getFrameWidth(src, 0) != d->shape.in_width ||
        vsapi->getFrameHeight(src, 0) != d->shape.in_height) {
        vsapi->setFilterError((d->name + ": frame " + std::to_string(n) + " does not have the clip's format and size").c_str(), ctx);
        vsapi->freeFrame(src);
        return nullptr;
    }
    // Declared outside the try block so that the common cleanup below can free it after a failed
    // conversion or an exception.
    VSFrame *dst = nullptr;
    try {
        std::string error;
        Colorimetry in = resolve_input(d->in_args, read_props(vsapi->getFramePropertiesRO(src), vsapi),
                                       d->shape.in_format);
        Colorimetry out = resolve_output(d->out_args, in, d->shape.in_format, d->shape.out_format, error);
        std::unique_ptr<ZimgGraph> uncached;
        // resolve_output leaves error empty unless a required matrix is missing; in that case no
        // graph is looked up and the message goes to the host.
        const ZimgGraph *g = error.empty() ? graph_for(d, in, out, error, uncached) : nullptr;
        if (g) {
            // Passing src makes the new frame take over its properties, which stamp_props then
            // corrects.
            dst = vsapi->newVideoFrame(&d->shape.out_format, d->shape.out_width, d->shape.out_height, src, core);
            if (g->process(src, dst, vsapi, error)) {
                stamp_props(vsapi->getFramePropertiesRW(dst), out, d->shape.out_format, vsapi);
                vsapi->freeFrame(src);
                return dst;
            }
        }
        vsapi->setFilterError((d->name + ": " + error).c_str(), ctx);
    } catch (const std::exception &e) {
        vsapi->setFilterError((d->name + ": " + e.what()).c_str(), ctx);
    }
    // Only failures arrive here; success has already returned dst to the host.
    if (dst) vsapi->freeFrame(dst);
    vsapi->freeFrame(src);
    return nullptr;
}

void VS_CC resize_free(void *instance, VSCore *, const VSAPI *vsapi) {
    auto *d = static_cast<ResizeData *>(instance);
    vsapi->freeNode(d->node);
    delete d;
}

// Reads and checks the arguments into d (which already holds the clip).
void configure(ResizeData *d, const VSMap *in, zimg_resample_filter_e kernel, VSCore *core, const VSAPI *vsapi) {
    const VSVideoInfo *vi = vsapi->getVideoInfo(d->node);
    // A clip with variable format or size reports cfUndefined or zero dimensions, and a graph
    // needs both fixed.
    if (vi->format.colorFamily == cfUndefined || vi->width <= 0 || vi->height <= 0)
        throw ArgError{"the clip must have a constant format and size"};
    std::string why;
    if (!zimg_can_hold(vi->format, why)) throw ArgError{"the input must have " + why};

    int err = 0;
    int64_t width = vsapi->mapGetInt(in, "width", 0, &err);
    if (err) width = vi->width;
    int64_t height = vsapi->mapGetInt(in, "height", 0, &err);
    if (err) height = vi->height;
    // Checked as 64-bit values, so the later casts to int lose nothing.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        throw ArgError{"width and height must be between 1 and 65535"};

    VSVideoFormat out_format = vi->format;
    int64_t id = vsapi->mapGetInt(in, "format", 0, &err);
    if (!err) {
        // The range test must come before the cast: 4294967296 would otherwise wrap to id 0.
        if (id < 0 || id > int64_t(UINT32_MAX) || !vsapi->getVideoFormatByID(&out_format, uint32_t(id), core) ||
            out_format.colorFamily == cfUndefined)
            throw ArgError{std::to_string(id) + " is not a video format id"};
    }
    if (!zimg_can_hold(out_format, why)) throw ArgError{"the output format must have " + why};
    // Each dimension must be a multiple of its subsampling step. For 4:2:0 both shifts are 1, so a
    // width of 641 is refused because 641 % 2 is 1.
    if (width % (int64_t(1) << out_format.subSamplingW) || height % (int64_t(1) << out_format.subSamplingH))
        throw ArgError{"the output size " + std::to_string(width) + "x" + std::to_string(height) +
                       " does not fit the chroma subsampling of the output format"};

    d->in_args = read_requested(in, vsapi, true);
    d->out_args = read_requested(in, vsapi, false);
    // RGB has no YUV matrix: anything else than "rgb" there is a mistake.
    constexpr int rgb_matrix = 0;
    auto matrix_in = at(d->in_args, Quantity::Matrix), matrix_out = at(d->out_args, Quantity::Matrix);
    if (vi->format.colorFamily == cfRGB && matrix_in && *matrix_in != rgb_matrix)
        throw ArgError{"matrix_in must be \"rgb\" (or absent) for RGB input"};
    if (out_format.colorFamily == cfRGB && matrix_out && *matrix_out != rgb_matrix)
        throw ArgError{"matrix must be \"rgb\" (or absent) for RGB output"};

    GraphShape &s = d->shape;
    s.in_format = vi->format;
    s.out_format = out_format;
    s.in_width = vi->width;
    s.in_height = vi->height;
    s.out_width = int(width);
    s.out_height = int(height);
    s.src_left = get_float_or_nan(in, "src_left", vsapi);
    s.src_top = get_float_or_nan(in, "src_top", vsapi);
    s.src_width = get_float_or_nan(in, "src_width", vsapi);
    s.src_height = get_float_or_nan(in, "src_height", vsapi);

    zimg_graph_builder_params &p = s.params;
    // Must come before the assignments, since it fills the whole struct. cpu_type keeps this
    // default when the argument is absent.
    zimg_graph_builder_params_default(&p, ZIMG_API_VERSION);
    p.resample_filter = kernel;
    p.filter_param_a = get_float_or_nan(in, "filter_param_a", vsapi);
    p.filter_param_b = get_float_or_nan(in, "filter_param_b", vsapi);
    // Chroma uses the luma kernel unless told otherwise.
    p.resample_filter_uv = kernel;
    if (auto uv = get_string(in, "resample_filter_uv", vsapi)) p.resample_filter_uv = pick(kernels, *uv, "resample_filter_uv").kernel;
    p.filter_param_a_uv = get_float_or_nan(in, "filter_param_a_uv", vsapi);
    p.filter_param_b_uv = get_float_or_nan(in, "filter_param_b_uv", vsapi);
    // Chroma inherits a luma parameter only when it uses the same kernel and has no value of its
    // own. With Bicubic and resample_filter_uv "lanczos", an absent filter_param_a_uv stays NAN
    // and zimg uses its default, because a Bicubic parameter means something else to Lanczos.
    // isnan is needed as NAN compares unequal to itself.
    if (std::isnan(p.filter_param_a_uv) && p.resample_filter_uv == kernel) p.filter_param_a_uv = p.filter_param_a;
    if (std::isnan(p.filter_param_b_uv) && p.resample_filter_uv == kernel) p.filter_param_b_uv = p.filter_param_b;
    p.dither_type = ZIMG_DITHER_NONE;
    if (auto dt = get_string(in, "dither_type", vsapi)) p.dither_type = pick(dithers, *dt, "dither_type").dither;
    if (auto cpu = get_string(in, "cpu_type", vsapi)) p.cpu_type = pick(cpus, *cpu, "cpu_type").cpu;

    d->vi = *vi;
    d->vi.format = out_format;
    d->vi.width = int(width);
    d->vi.height = int(height);

    // Build the graph the arguments imply now; one zimg refuses here may
    // still work for frames whose properties say more, so its error waits
    // for such a frame.
    std::string error;
    // The empty Requested stands for a frame without colour properties, so such frames find this
    // graph in the cache.
    Colorimetry c_in = resolve_input(d->in_args, Requested{}, s.in_format);
    Colorimetry c_out = resolve_output(d->out_args, c_in, s.in_format, s.out_format, error);
    if (error.empty()) {
        // No lock is needed: the host does not know the instance yet.
        std::unique_ptr<ZimgGraph> g = ZimgGraph::build(s, c_in, c_out, error);
        // A refusal is not stored here; the first frame that resolves to this pair builds again
        // and caches the error then.
        if (g) d->graphs.push_back(GraphEntry{c_in, c_out, std::move(g), ""});
    }
}

} // namespace

void VS_CC resize_create(const VSMap *in, VSMap *out, void *userData, VSCore *core, const VSAPI *vsapi) {
    auto kernel = static_cast<zimg_resample_filter_e>(reinterpret_cast<intptr_t>(userData));
    // Kept in a local as well as in d, because the handlers below need it even if allocating d
    // failed.
    std::string name = std::string("resize.") + kernel_titles[kernel];
    std::unique_ptr<ResizeData> d;
    // ArgError does not derive from std::exception, so it needs its own handler.
    try {
        d = std::make_unique<ResizeData>();
        d->name = name;
        int err = 0;
        d->node = vsapi->mapGetNode(in, "clip", 0, &err);
        if (err || !d->node) throw ArgError{"clip is required"};
        configure(d.get(), in, kernel, core, vsapi);
    } catch (const ArgError &e) {
        vsapi->mapSetError(out, (name + ": " + e.text).c_str());
    } catch (const std::exception &e) {
        vsapi->mapSetError(out, (name + ": " + e.what()).c_str());
    }
    // The error set by either handler doubles as the failure flag. ResizeData has no destructor
    // that releases the node, so it is freed by hand before the unique_ptr deletes the rest.
    if (vsapi->mapGetError(out)) {
        if (d && d->node) vsapi->freeNode(d->node);
        return;
    }
    ResizeData *instance = d.release(); // the host owns it from here, through resize_free
    // rpStrictSpatial promises that output frame n requests only source frame n, as
    // resize_get_frame does.
    VSFilterDependency dep{instance->node, rpStrictSpatial};
    // fmParallel lets the host run resize_get_frame for several frames at once, which is why the
    // graph list is locked and ZimgGraph::process is const.
    vsapi->createVideoFilter(out, name.c_str(), &instance->vi, resize_get_frame, resize_free, fmParallel, &dep, 1,
                             instance, core);
}

} // namespace fhresize
