// VideoFrame: planes through the buffer protocol (read-only for fetched
// frames), properties as a mapping, copy() for a writable frame.
#include "binding.hpp"

#include <pybind11/stl.h>

namespace fhpy {

namespace {

// Gives Python access to a frame's pixels and properties. Planes and property views hold the same
// shared VideoFrame as the Python frame object, so they keep working after close(), which frees
// the host frame at once only when no such holder is left. The writable flag, set for frames made
// by copy(), decides whether buffers and properties may be changed.
struct Plane {
    FramePtr frame;
    // Already normalized by plane_of to 0 ... planes - 1; the accessors pass it to the host
    // without another check.
    int index = 0;
};

// Holds the frame, not the map: the map belongs to the frame, and its pointer is asked for anew at
// each use.
struct FrameProps {
    FramePtr frame;
};

const VSMap *props_ro(const FrameProps &p) { return api()->getFramePropertiesRO(p.frame->frame); }

// The const_cast is acceptable only behind the writable test, since a fetched frame may be shared
// with other users in the host.
VSMap *props_rw(const FrameProps &p) {
    if (!p.frame->writable) throw Error("the properties of a fetched frame are read-only; use copy()");
    return api()->getFramePropertiesRW(const_cast<VSFrame *>(p.frame->frame));
}

// The keys are copied out, so a loop over them is not disturbed when properties are set or deleted
// meanwhile.
std::vector<std::string> prop_keys(const FrameProps &p) {
    const VSMap *m = props_ro(p);
    std::vector<std::string> keys;
    int n = api()->mapNumKeys(m);
    for (int i = 0; i < n; ++i) keys.emplace_back(api()->mapGetKey(m, i));
    return keys;
}

// A negative count means the key is absent; a key that holds zero elements still counts as
// present.
bool has_prop(const FrameProps &p, const std::string &key) {
    return fits_c_string(key) && api()->mapNumElements(props_ro(p), key.c_str()) >= 0;
}

py::object get_prop(const FrameProps &p, const std::string &key) {
    if (!has_prop(p, key)) throw py::key_error(key);
    return unwrap(map_values(props_ro(p), key.c_str(), p.frame->core));
}

// Codes of Python's struct module, chosen by storage size and not by bit depth: 10-bit integer
// samples take two bytes and give "H", half floats give "e".
const char *buffer_format(const VSVideoFormat &f) {
    if (f.sampleType == stFloat) return f.bytesPerSample == 2 ? "e" : "f";
    switch (f.bytesPerSample) {
    case 1: return "B";
    case 2: return "H";
    default: return "I";
    }
}

// The frame, refused once closed.
const VideoFrame &open_frame(const VideoFrame &f) {
    if (f.closed) throw Error("the frame is closed");
    return f;
}

int num_planes(const VideoFrame &f) { return api()->getVideoFrameFormat(open_frame(f).frame)->numPlanes; }

// The flag is set even if the pixels must stay, so the frame object refuses further use either
// way. With one plane still held the count is 3 and nothing is freed here. A second close returns
// at once.
void close_frame(const FramePtr &f) {
    if (f->closed) return;
    f->closed = true;
    // Held by the Python object and the argument caster's copy alone:
    // nothing else can reach the pixels any more.
    if (f.use_count() <= 2 && f->frame) {
        api()->freeFrame(f->frame);
        f->frame = nullptr;
    }
}

// Negative indexes count from the end: with 3 planes, -1 becomes 2, while -4 becomes -1 and is
// refused. The IndexError also ends a Python for loop over the frame, which has no __iter__ of its
// own. A closed frame is refused by num_planes.
Plane plane_of(const FramePtr &f, int index) {
    int n = num_planes(*f);
    if (index < 0) index += n;
    if (index < 0 || index >= n) throw py::index_error("plane index out of range");
    return Plane{f, index};
}

} // namespace

void bind_frame(py::module_ &m) {
    py::class_<Plane>(m, "VideoPlane", py::buffer_protocol())
        .def_buffer([](Plane &p) {
            const VSAPI *a = api();
            // No test for closed is needed: the plane's own reference keeps close_frame from
            // freeing the frame, and a buffer view keeps the plane alive.
            const VSFrame *f = p.frame->frame;
            const VSVideoFormat &fmt = *a->getVideoFrameFormat(f);
            ssize_t item = fmt.bytesPerSample;
            void *data = p.frame->writable ? static_cast<void *>(a->getWritePtr(const_cast<VSFrame *>(f), p.index))
                                           : const_cast<uint8_t *>(a->getReadPtr(f, p.index));
            // Shape is rows by columns and strides are in bytes. Rows may be padded: a plane 100
            // samples wide with 2-byte samples and a stride of 256 has strides (256, 2), so a
            // reader must not assume packed rows.
            return py::buffer_info(data, item, buffer_format(fmt), 2,
                                   {ssize_t(a->getFrameHeight(f, p.index)), ssize_t(a->getFrameWidth(f, p.index))},
                                   {ssize_t(a->getStride(f, p.index)), item}, !p.frame->writable);
        })
        .def_property_readonly("width", [](const Plane &p) { return api()->getFrameWidth(p.frame->frame, p.index); })
        .def_property_readonly("height", [](const Plane &p) { return api()->getFrameHeight(p.frame->frame, p.index); })
        .def_property_readonly("stride", [](const Plane &p) { return api()->getStride(p.frame->frame, p.index); });

    py::class_<FrameProps>(m, "FrameProps")
        .def("__getitem__", &get_prop)
        .def("__setitem__",
             [](const FrameProps &p, const std::string &key, py::handle value) {
                 // Asked for first, so a read-only frame is refused before the value is converted.
                 VSMap *m = props_rw(p);
                 MapPtr staged = new_map();
                 map_set_inferred(staged.get(), key, value, p.frame->core, "props: ");
                 // Converted first, so a value that cannot be stored leaves the frame as it was.
                 move_key(staged.get(), m, key);
             })
        .def("__delitem__",
             [](const FrameProps &p, const std::string &key) {
                 VSMap *m = props_rw(p);
                 // has_prop also screens the key before c_str() is handed to the host.
                 if (!has_prop(p, key) || !api()->mapDeleteKey(m, key.c_str())) throw py::key_error(key);
             })
        .def("__contains__", &has_prop)
        .def("__len__", [](const FrameProps &p) { return api()->mapNumKeys(props_ro(p)); })
        .def("__iter__", [](const FrameProps &p) { return py::iter(py::cast(prop_keys(p))); })
        .def("keys", &prop_keys)
        .def("get",
             [](const FrameProps &p, const std::string &key, py::object dflt) {
                 return has_prop(p, key) ? get_prop(p, key) : dflt;
             },
             py::arg("key"), py::arg("default") = py::none())
        .def("items",
             [](const FrameProps &p) {
                 py::list out;
                 for (const std::string &k : prop_keys(p)) out.append(py::make_tuple(k, get_prop(p, k)));
                 return out;
             })
        .def("values",
             [](const FrameProps &p) {
                 py::list out;
                 for (const std::string &k : prop_keys(p)) out.append(get_prop(p, k));
                 return out;
             })
        .def("__repr__", [](const FrameProps &p) {
            return "<framehost.FrameProps " + std::string(py::repr(map_to_dict(props_ro(p), p.frame->core, true))) + ">";
        });

    // FramePtr as the holder lets planes and property views share ownership with the Python
    // object; close_frame depends on that count.
    py::class_<VideoFrame, FramePtr>(m, "VideoFrame")
        .def_property_readonly("width", [](const VideoFrame &f) { return api()->getFrameWidth(open_frame(f).frame, 0); })
        .def_property_readonly("height", [](const VideoFrame &f) { return api()->getFrameHeight(open_frame(f).frame, 0); })
        .def_property_readonly("format",
                               [](const VideoFrame &f) {
                                   return describe_format(*api()->getVideoFrameFormat(open_frame(f).frame), f.core->core);
                               })
        .def_property_readonly("readonly", [](const VideoFrame &f) { return !f.writable; })
        .def_property_readonly("closed", [](const VideoFrame &f) { return f.closed; })
        .def_property_readonly("props", [](const FramePtr &f) {
            // Closed is tested only here, when the view is taken; a view obtained earlier stays
            // usable.
            open_frame(*f);
            return FrameProps{f};
        })
        .def("copy",
             [](const VideoFrame &f) {
                 return std::make_shared<VideoFrame>(f.core, api()->copyFrame(open_frame(f).frame, f.core->core), true);
             })
        .def("close", &close_frame, "Releases the frame; planes and properties taken from it stay readable.")
        .def("__enter__", [](const FramePtr &f) { open_frame(*f); return f; })
        .def("__exit__", [](const FramePtr &f, py::args) { close_frame(f); })
        .def("get_stride", [](const FramePtr &f, int p) { return api()->getStride(f->frame, plane_of(f, p).index); })
        .def("__len__", [](const VideoFrame &f) { return num_planes(f); })
        .def("__getitem__", &plane_of)
        .def("__repr__", [](const VideoFrame &f) {
            // This test must come first, since close_frame may have left f.frame null.
            if (f.closed) return std::string("<framehost.VideoFrame closed>");
            return "<framehost.VideoFrame " + describe_format(*api()->getVideoFrameFormat(f.frame), f.core->core).name +
                   " " + std::to_string(api()->getFrameWidth(f.frame, 0)) + "x" +
                   std::to_string(api()->getFrameHeight(f.frame, 0)) + ">";
        });
}

} // namespace fhpy
