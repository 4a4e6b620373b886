// Python callables as host functions.  The host may call them from any
// worker thread, so every call takes the GIL; a Python exception becomes the
// error of the output map and never leaves the callback.
#include "binding.hpp"

namespace fhpy {

namespace {

struct Callable {
    py::object fn;
    // Weak: the core may hold this function (through a filter) while the
    // callable lives, and must not be kept alive by it.
    std::weak_ptr<CoreOwner> core;
};

// The function's result goes into the output map: a dict by its keys,
// anything else under "val"; None leaves the map empty.
void store_result(VSMap *out, py::handle result, const CorePtr &core) {
    if (result.is_none()) return;
    if (PyDict_Check(result.ptr())) {
        for (auto item : py::reinterpret_borrow<py::dict>(result))
            map_set_inferred(out, py::str(item.first), item.second, core, "");
        return;
    }
    map_set_inferred(out, "val", result, core, "");
}

void VS_CC call_callable(const VSMap *in, VSMap *out, void *user_data, VSCore *core, const VSAPI *vsapi) {
    auto *c = static_cast<Callable *>(user_data);
    py::gil_scoped_acquire gil;
    try {
        CorePtr owner = c->core.lock();
        if (!owner) {
            owner = std::make_shared<CoreOwner>();
            owner->core = core;
            owner->owned = false;
        }
        py::dict kwargs = map_to_dict(in, owner, true);
        py::object result = c->fn(**kwargs);
        store_result(out, result, owner);
    } catch (py::error_already_set &e) {
        std::string text = py::str(e.type().attr("__name__"));
        text += ": ";
        text += std::string(py::str(e.value()));
        vsapi->mapSetError(out, text.c_str());
    } catch (const std::exception &e) {
        vsapi->mapSetError(out, e.what());
    }
}

void VS_CC free_callable(void *user_data) {
    auto *c = static_cast<Callable *>(user_data);
    // Once the interpreter is going away its objects are freed by it.
    if (!Py_IsInitialized() || _Py_IsFinalizing()) return;
    py::gil_scoped_acquire gil;
    delete c;
}

} // namespace

VSFunction *function_from_callable(py::handle callable, const CorePtr &core) {
    auto *c = new Callable{py::reinterpret_borrow<py::object>(callable), core};
    VSFunction *f = api()->createFunction(call_callable, c, free_callable, core->core);
    if (!f) {
        delete c;
        throw Error("the host refused to make a function");
    }
    return f;
}

} // namespace fhpy
