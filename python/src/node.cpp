// VideoNode: clip information, frame fetching and ordered parallel
// iteration.  Slicing, splicing and output are added by the package.
#include "binding.hpp"
#include "frame_stream.hpp"

#include <pybind11/stl.h>

namespace fhpy {

namespace {

// Waits for one frame on the calling thread. Numbers are not counted from the end: a clip of 100
// frames takes 0 to 99, and -1 is an error.
FramePtr get_frame(const VideoNode &node, int n) {
    int count = node.info().numFrames;
    if (n < 0 || n >= count)
        throw Error("get_frame: frame number " + std::to_string(n) + " is outside the clip (0 ... " +
                    std::to_string(count - 1) + ")");
    char message[1024] = {0};
    const VSFrame *f = nullptr;
    {
        // Computing the frame can run Python functions on worker threads, which need the GIL while
        // this thread waits.
        WithoutGil unlocked;
        f = api()->getFrame(n, node.node, message, sizeof message);
    }
    if (!f) throw Error(message[0] ? message : "get_frame: the frame failed without a message");
    return std::make_shared<VideoFrame>(node.core, f, false);
}

// The host calls back on a worker thread; the future is completed under the
// GIL there, and dropped unfinished once the interpreter is going away.
struct AsyncRequest {
    // Holds the core until the callback has run, even if Python drops the node in the meantime;
    // the finished frame wrapper needs it too.
    CorePtr core;
    py::object future;
};

void VS_CC async_done(void *user, const VSFrame *f, int, VSNode *, const char *error) {
    // Takes over the request allocated in get_frame_async, so it is deleted on every path out of
    // the callback.
    std::unique_ptr<AsyncRequest> req(static_cast<AsyncRequest *>(user));
    // A worker must not take the GIL during finalization. The frame is returned to the host, and
    // the future's reference is deliberately leaked with release(), since dropping it would touch
    // Python objects without the GIL.
    if (!Py_IsInitialized() || _Py_IsFinalizing()) {
        if (f) api()->freeFrame(f);
        req->future.release();
        return;
    }
    py::gil_scoped_acquire gil;
    try {
        if (f)
            req->future.attr("set_result")(std::make_shared<VideoFrame>(req->core, f, false));
        else
            req->future.attr("set_exception")(
                py::module_::import("framehost").attr("Error")(error ? error : "the frame failed without a message"));
    } catch (py::error_already_set &e) {
        // A cancelled future refuses its result; the frame went with the wrapper.
        e.discard_as_unraisable("get_frame_async");
    }
    // req was declared before gil and is destroyed after it, when the GIL is already given up. The
    // future therefore has to be dropped here.
    req->future = py::object();
}

py::object get_frame_async(const VideoNode &node, int n) {
    int count = node.info().numFrames;
    if (n < 0 || n >= count)
        throw Error("get_frame_async: frame number " + std::to_string(n) + " is outside the clip (0 ... " +
                    std::to_string(count - 1) + ")");
    py::object future = py::module_::import("concurrent.futures").attr("Future")();
    // Moves the future to the running state, after which cancel() returns False and the callback
    // can set a result.
    future.attr("set_running_or_notify_cancel")();
    auto *req = new AsyncRequest{node.core, future};
    {
        WithoutGil unlocked;
        // From this call on the request belongs to async_done, which may run and delete it before
        // getFrameAsync returns; req must not be used afterwards.
        api()->getFrameAsync(n, node.node, async_done, req);
    }
    return future;
}

std::unique_ptr<FrameStream> frames(const NodePtr &node, int prefetch, int start, py::object end_arg) {
    int count = node->info().numFrames;
    int end = end_arg.is_none() ? count : end_arg.cast<int>();
    // An empty range is allowed: with start equal to end the stream stops at its first step. For
    // 100 frames, 90 to 100 is valid and yields 90 ... 99, while an end of 101 is refused rather
    // than shortened.
    if (start < 0 || end > count || start > end)
        throw Error("frames: the range " + std::to_string(start) + " ... " + std::to_string(end) +
                    " is not inside the clip (0 ... " + std::to_string(count) + ")");
    // Zero or a negative prefetch means one request per host worker thread.
    int ahead = prefetch > 0 ? prefetch : thread_count(node->core->core);
    return std::make_unique<FrameStream>(node, start, end, ahead);
}

} // namespace

void bind_node(py::module_ &m) {
    py::class_<FrameStream>(m, "FrameStream")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &FrameStream::next);

    py::class_<VideoNode, NodePtr>(m, "VideoNode")
        .def_property_readonly("width", [](const VideoNode &n) { return n.info().width; })
        .def_property_readonly("height", [](const VideoNode &n) { return n.info().height; })
        .def_property_readonly("num_frames", [](const VideoNode &n) { return n.info().numFrames; })
        .def_property_readonly("fps_num", [](const VideoNode &n) { return n.info().fpsNum; })
        .def_property_readonly("fps_den", [](const VideoNode &n) { return n.info().fpsDen; })
        .def_property_readonly("fps",
                               [](const VideoNode &n) {
                                   const VSVideoInfo &vi = n.info();
                                   py::object Fraction = py::module_::import("fractions").attr("Fraction");
                                   // Fraction raises ZeroDivisionError for a zero denominator, so
                                   // such a clip reports 0.
                                   if (vi.fpsDen == 0) return Fraction(0, 1);
                                   return Fraction(vi.fpsNum, vi.fpsDen);
                               })
        .def_property_readonly("format",
                               [](const VideoNode &n) -> py::object {
                                   const VSVideoInfo &vi = n.info();
                                   // A clip whose format is undefined has nothing to describe and
                                   // gives None.
                                   if (vi.format.colorFamily == cfUndefined) return py::none();
                                   return py::cast(describe_format(vi.format, n.core->core));
                               })
        .def_property_readonly("core", [](const VideoNode &n) { return CoreObject{n.core}; })
        .def("get_frame", &get_frame, py::arg("n"))
        .def("get_frame_async", &get_frame_async, py::arg("n"),
             "A concurrent.futures.Future of frame n, computed by the host's workers.")
        .def("frames", &frames, py::arg("prefetch") = 0, py::arg("start") = 0, py::arg("end") = py::none(),
             "Frames start ... end - 1 in order, with `prefetch` requests computed ahead "
             "(0: one per worker thread).")
        .def("__iter__", [](const NodePtr &n) { return frames(n, 0, 0, py::none()); })
        .def("__len__", [](const VideoNode &n) { return n.info().numFrames; })
        .def("__eq__", [](const VideoNode &a, const VideoNode &b) { return a.node == b.node; })
        .def("__hash__", [](const VideoNode &n) { return std::hash<const void *>()(n.node); });
}

} // namespace fhpy
