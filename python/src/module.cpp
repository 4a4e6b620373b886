// The extension module framehost._framehost; the package framehost builds
// the user-facing API on it.
#include "binding.hpp"

PYBIND11_MODULE(_framehost, m) {
    m.doc() = "framehost: the embedded frame server";
    pybind11::register_exception<fhpy::Error>(m, "Error", PyExc_RuntimeError);
    fhpy::bind_format(m);
    fhpy::bind_frame(m);
    fhpy::bind_node(m);
    fhpy::bind_functions(m);
    fhpy::bind_core(m);
    fhpy::bind_arrays_source(m);
    fhpy::bind_frame_selection(m);
    fhpy::bind_clip_output(m);
}
