// clip_from_arrays: a clip whose frames are copies of numpy planes, made
// once at creation; the filter only hands out references.
#include "binding.hpp"

#include <pybind11/numpy.h>

#include <cstring>

namespace fhpy {

namespace {

// Owns one host reference per frame. The destructor also serves a failed creation, when it frees
// the frames made so far.
struct ArraysSource {
    std::vector<const VSFrame *> frames;
    ~ArraysSource() {
        for (const VSFrame *f : frames) api()->freeFrame(f);
    }
};

// With no input clips to wait for, the frame is returned on the initial call. The caller gets a
// reference of its own, and the stored one stays for later requests.
const VSFrame *VS_CC arrays_get_frame(int n, int reason, void *instance, void **, VSFrameContext *, VSCore *,
                                      const VSAPI *vsapi) {
    if (reason != arInitial) return nullptr;
    return vsapi->addFrameRef(static_cast<ArraysSource *>(instance)->frames[size_t(n)]);
}

// The instance holds host frames and no Python objects, so the arrays may be long gone by now.
void VS_CC arrays_free(void *instance, VSCore *, const VSAPI *) { delete static_cast<ArraysSource *>(instance); }

// The type follows the storage size, not the bit depth: a 10-bit integer format is stored in 2
// bytes and takes uint16.
std::string dtype_for(const VSVideoFormat &f) {
    if (f.sampleType == stFloat) return f.bytesPerSample == 2 ? "float16" : "float32";
    return "uint" + std::to_string(8 * f.bytesPerSample);
}

std::string shape_text(ssize_t h, ssize_t w) { return "(" + std::to_string(h) + ", " + std::to_string(w) + ")"; }

// Checks and copies one frame at a time, then hands the finished set to a host filter. All planes
// of a frame are checked before that frame is allocated, and an error in a later frame drops the
// earlier ones through source.
NodePtr clip_from_arrays(const CoreObject &core, py::handle frames, py::handle format_arg, int64_t fpsnum,
                         int64_t fpsden) {
    const std::string who = "clip_from_arrays: ";
    VSCore *c = core.ref->core;
    VSVideoFormat fmt = format_from_python(format_arg, c, "clip_from_arrays");
    VideoFormat described = describe_format(fmt, c);
    if (!PyList_Check(frames.ptr()) && !PyTuple_Check(frames.ptr()))
        throw Error(who + "frames must be a list of frames, each a list of planes");
    py::sequence list = py::reinterpret_borrow<py::sequence>(frames);
    if (list.size() == 0) throw Error(who + "frames must not be empty");
    // The frame count and the requested frame number are both int in the host API.
    if (list.size() > size_t(INT32_MAX)) throw Error(who + "too many frames");
    if (fpsnum <= 0 || fpsden <= 0) throw Error(who + "fpsnum and fpsden must be positive");

    const std::string want_dtype = dtype_for(fmt);
    ssize_t width = 0, height = 0;
    auto source = std::make_unique<ArraysSource>();
    for (size_t i = 0; i < list.size(); ++i) {
        py::handle planes = list[i];
        const std::string at = who + "frame " + std::to_string(i);
        if (!PyList_Check(planes.ptr()) && !PyTuple_Check(planes.ptr()))
            throw Error(at + " must be a list of planes");
        py::sequence seq = py::reinterpret_borrow<py::sequence>(planes);
        if (seq.size() != size_t(fmt.numPlanes))
            throw Error(at + " has " + std::to_string(seq.size()) + " planes, " + described.name + " has " +
                        std::to_string(fmt.numPlanes));
        std::vector<py::array> arrays;
        for (int p = 0; p < fmt.numPlanes; ++p) {
            const std::string where = at + " plane " + std::to_string(p);
            py::object obj = seq[size_t(p)];
            if (!py::isinstance<py::array>(obj)) throw Error(where + " is not a numpy array");
            py::array a = py::reinterpret_borrow<py::array>(obj);
            std::string dtype = py::str(a.dtype());
            // The names must match exactly, so an array in foreign byte order, whose type prints
            // as ">u2" on a little-endian machine, is refused and not copied with swapped bytes.
            if (dtype != want_dtype)
                throw Error(where + " has dtype " + dtype + ", " + described.name + " needs " + want_dtype);
            if (a.ndim() != 2) throw Error(where + " must have 2 dimensions, not " + std::to_string(a.ndim()));
            // The first plane of the first frame fixes the clip's size, and every other plane is
            // measured against it.
            if (i == 0 && p == 0) {
                height = a.shape(0);
                width = a.shape(1);
                if (width <= 0 || height <= 0) throw Error(where + " is empty");
                // The shifts below would drop a remainder: with subSamplingW = 1 a width of 641
                // would give 320 chroma columns, so it is refused here.
                if (width % (ssize_t(1) << fmt.subSamplingW) || height % (ssize_t(1) << fmt.subSamplingH))
                    throw Error(where + " has shape " + shape_text(height, width) + ", which " + described.name +
                                " cannot subsample");
                if (width > INT32_MAX || height > INT32_MAX) throw Error(where + " is too large");
            }
            ssize_t pw = p == 0 ? width : width >> fmt.subSamplingW;
            ssize_t ph = p == 0 ? height : height >> fmt.subSamplingH;
            if (a.shape(0) != ph || a.shape(1) != pw)
                throw Error(where + " has shape " + shape_text(a.shape(0), a.shape(1)) + ", expected " +
                            shape_text(ph, pw));
            // The copy below expects rows packed one after another. A sliced or transposed array
            // is therefore turned into a contiguous one, which the vector keeps alive until the
            // copy is done.
            arrays.push_back(py::array::ensure(a, py::array::c_style));
        }
        VSFrame *f = api()->newVideoFrame(&fmt, int(width), int(height), nullptr, c);
        if (!f) throw Error(at + ": the host could not allocate the frame");
        // Stored before the planes are filled, so that source frees the frame if a later step
        // throws.
        source->frames.push_back(f);
        for (int p = 0; p < fmt.numPlanes; ++p) {
            const py::array &a = arrays[size_t(p)];
            size_t row = size_t(a.shape(1)) * size_t(fmt.bytesPerSample);
            ptrdiff_t stride = api()->getStride(f, p);
            uint8_t *dst = api()->getWritePtr(f, p);
            const auto *src = static_cast<const uint8_t *>(a.data());
            // Host rows may be padded, so each side advances by its own step: a 16-bit row of 100
            // samples copies 200 bytes, however large the stride.
            for (ssize_t y = 0; y < a.shape(0); ++y) std::memcpy(dst + stride * y, src + ssize_t(row) * y, row);
        }
    }

    VSVideoInfo vi{};
    vi.format = fmt;
    vi.width = int(width);
    vi.height = int(height);
    vi.fpsNum = fpsnum;
    vi.fpsDen = fpsden;
    vi.numFrames = int(list.size());
    // Ownership passes to the filter, whose arrays_free deletes the instance. If source kept it,
    // the frames would be freed on return while the node still served them.
    ArraysSource *instance = source.release();
    VSNode *node = api()->createVideoFilter2("ArraysSource", &vi, arrays_get_frame, arrays_free, fmParallel, nullptr,
                                             0, instance, c);
    if (!node) throw Error(who + "the host refused the clip");
    // The wrapper takes over the node reference and shares the core, which keeps the core alive as
    // long as the clip.
    return std::make_shared<VideoNode>(core.ref, node);
}

} // namespace

void bind_arrays_source(py::module_ &m) {
    m.def("_clip_from_arrays", &clip_from_arrays, py::arg("core"), py::arg("frames"), py::arg("format"),
          py::arg("fpsnum") = 25, py::arg("fpsden") = 1);
}

} // namespace fhpy
