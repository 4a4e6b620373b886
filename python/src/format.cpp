// VideoFormat: a video format record with its id and name.
#include "binding.hpp"

#include <pybind11/operators.h>

namespace fhpy {

// Converts between the host's format records and Python. describe_format adds the id and name to a
// record, and format_from_python goes the other way, from a VideoFormat or a numeric id to the
// bare record. In Python a format stands for its id: equality, hash and integer conversion all use
// it.
VideoFormat describe_format(const VSVideoFormat &f, VSCore *core) {
    VideoFormat r;
    r.f = f;
    r.id = api()->queryVideoFormatID(f.colorFamily, f.sampleType, f.bitsPerSample, f.subSamplingW,
                                     f.subSamplingH, core);
    // The buffer starts zeroed, and the name is taken over only when the host reports success;
    // otherwise r.name keeps its default.
    char name[64] = {0};
    if (api()->getVideoFormatName(&f, name)) r.name = name;
    return r;
}

VSVideoFormat format_from_python(py::handle value, VSCore *core, const std::string &what) {
    if (py::isinstance<VideoFormat>(value)) return value.cast<const VideoFormat &>().f;
    // Index-like objects such as NumPy integers pass as well as int. VideoFormat has __index__
    // too, but the test above has already returned its record without a lookup by id.
    if (PyIndex_Check(value.ptr()) && !PyFloat_Check(value.ptr())) {
        VSVideoFormat f{};
        uint32_t id = 0;
        try {
            // The cast fails for values outside 32 unsigned bits, such as -1 or 2**32, and the
            // message then shows the value as given.
            id = py::cast<uint32_t>(value);
        } catch (const py::cast_error &) {
            throw Error(what + ": " + std::string(py::str(value)) + " is not a video format id");
        }
        // A lookup may succeed and still yield the undefined family; that is refused too, so an id
        // never leads to a format without a color family.
        if (!api()->getVideoFormatByID(&f, id, core) || f.colorFamily == cfUndefined)
            throw Error(what + ": " + std::to_string(id) + " is not a known video format id");
        return f;
    }
    throw Error(what + ": the format must be a VideoFormat or a format id, not " +
                std::string(py::str(value.get_type().attr("__name__"))));
}

void bind_format(py::module_ &m) {
    py::class_<VideoFormat>(m, "VideoFormat")
        .def_property_readonly("id", [](const VideoFormat &v) { return v.id; })
        .def_property_readonly("name", [](const VideoFormat &v) { return v.name; })
        .def_property_readonly("color_family", [](const VideoFormat &v) { return v.f.colorFamily; })
        .def_property_readonly("sample_type", [](const VideoFormat &v) { return v.f.sampleType; })
        .def_property_readonly("bits_per_sample", [](const VideoFormat &v) { return v.f.bitsPerSample; })
        .def_property_readonly("bytes_per_sample", [](const VideoFormat &v) { return v.f.bytesPerSample; })
        .def_property_readonly("subsampling_w", [](const VideoFormat &v) { return v.f.subSamplingW; })
        .def_property_readonly("subsampling_h", [](const VideoFormat &v) { return v.f.subSamplingH; })
        .def_property_readonly("num_planes", [](const VideoFormat &v) { return v.f.numPlanes; })
        .def("__eq__",
             [](const VideoFormat &a, py::handle b) {
                 if (py::isinstance<VideoFormat>(b)) return a.id == b.cast<const VideoFormat &>().id;
                 // A format equals its plain id, IntEnum members included. __hash__ must therefore
                 // hash the id as a Python int, or the two would not find each other as dictionary
                 // keys.
                 if (PyLong_Check(b.ptr())) return py::int_(a.id).equal(b);
                 return false;
             })
        .def("__hash__", [](const VideoFormat &v) { return py::hash(py::int_(v.id)); })
        .def("__int__", [](const VideoFormat &v) { return v.id; })
        .def("__index__", [](const VideoFormat &v) { return v.id; })
        .def("__str__", [](const VideoFormat &v) { return v.name; })
        .def("__repr__", [](const VideoFormat &v) { return "<VideoFormat " + v.name + ">"; });
}

} // namespace fhpy
