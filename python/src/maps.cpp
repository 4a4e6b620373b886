// Conversion between host maps and Python values.
#include "binding.hpp"

#include <climits>
#include <cstring>

namespace fhpy {

namespace {

// Any hint other than binary is tried as strict UTF-8, and bytes are the fallback, so data with a
// wrong or unknown hint still reaches Python whole. The failed decode leaves a Python error set,
// which has to be cleared before the next Python call.
py::object data_value(const char *p, int size, int hint) {
    if (hint != dtBinary) {
        PyObject *s = PyUnicode_DecodeUTF8(p, size, nullptr);
        if (s) return py::reinterpret_steal<py::object>(s);
        PyErr_Clear();
    }
    return py::bytes(p, size_t(size));
}

std::string type_name(py::handle v) { return py::str(v.get_type().attr("__name__")); }

// Only lists and tuples count as several values; a str, a bytes object or a generator is treated
// as one value.
bool is_sequence(py::handle v) { return PyList_Check(v.ptr()) || PyTuple_Check(v.ptr()); }
// Accepts whatever offers __index__, so True and integer scalars of other libraries pass as well
// as int, while 2.0 does not.
bool is_int(py::handle v) { return PyIndex_Check(v.ptr()) && !PyFloat_Check(v.ptr()); }
// An object with both __index__ and __float__ is left to is_int, so an integer scalar is not
// inferred as a float.
bool is_float(py::handle v) {
    return PyFloat_Check(v.ptr()) || (!PyUnicode_Check(v.ptr()) && !PyBytes_Check(v.ptr()) &&
                                      py::hasattr(v, "__float__") && !is_int(v));
}
bool is_data(py::handle v) {
    return PyUnicode_Check(v.ptr()) || PyBytes_Check(v.ptr()) || PyByteArray_Check(v.ptr());
}

// The canonical API-4 name of an argument type; API-3 names map onto it.
std::string canonical(const std::string &type) {
    if (type == "clip") return "vnode";
    if (type == "frame") return "vframe";
    return type;
}

// Worded to follow "must be" in the messages of set_one.
std::string described(const std::string &type) {
    if (type == "int") return "an int";
    if (type == "float") return "a float";
    if (type == "data") return "a str or bytes";
    if (type == "vnode") return "a VideoNode";
    if (type == "vframe") return "a VideoFrame";
    if (type == "func") return "a callable";
    return "a value of type " + type;
}

// Needed where no element exists to set the type: map_set_typed uses it to store an empty list
// under its declared type. Expects names already passed through canonical().
int prop_type(const std::string &type) {
    if (type == "int") return ptInt;
    if (type == "float") return ptFloat;
    if (type == "data") return ptData;
    if (type == "vnode") return ptVideoNode;
    if (type == "vframe") return ptVideoFrame;
    if (type == "func") return ptFunction;
    if (type == "anode") return ptAudioNode;
    if (type == "aframe") return ptAudioFrame;
    return ptUnset;
}

// The host refuses a key that is not a name; nothing may be dropped silently.
Error unstorable(const std::string &where) {
    return Error(where + " cannot be stored: a key is made of letters, digits and _, and does not start with a digit");
}

// Appends one value to key, so calling it for each item of a list builds an array in order. The
// type must be a canonical name. It checks the Python type itself and throws with where as the
// start of the message, for example: argument "planes" element 1 must be an int, not str.
void set_one(VSMap *m, const char *key, const std::string &type, py::handle v, const CorePtr &core,
             const std::string &where) {
    const VSAPI *a = api();
    auto wrong = [&]() { return Error(where + " must be " + described(type) + ", not " + type_name(v)); };
    // The host's setters return nonzero on refusal; each result goes through here so that a
    // refused value does not vanish unnoticed.
    auto stored = [&](int refused) {
        if (refused) throw unstorable(where);
    };
    // The host takes sizes as int. The comparison is made in size_t before narrowing, so a length
    // above INT_MAX is reported instead of turning negative.
    auto size_of = [&](size_t size) {
        if (size > size_t(INT_MAX)) throw Error(where + " is longer than the host's limit of 2147483647 bytes");
        return int(size);
    };
    if (type == "int") {
        if (!is_int(v)) throw wrong();
        int64_t i = 0;
        try {
            // PyNumber_Index turns an int-like object into a plain int and returns a new
            // reference, which the steal takes over. A value such as 2**63 does not fit int64_t,
            // and the cast error becomes a message naming the argument.
            i = py::cast<int64_t>(py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr())));
        } catch (const py::cast_error &) {
            throw Error(where + " is out of the 64-bit integer range");
        }
        stored(a->mapSetInt(m, key, i, maAppend));
    } else if (type == "float") {
        // Ints are accepted for a float argument, but the int branch above takes no floats.
        if (!is_int(v) && !is_float(v)) throw wrong();
        stored(a->mapSetFloat(m, key, PyFloat_AsDouble(v.ptr()), maAppend));
        if (PyErr_Occurred()) throw py::error_already_set();
    } else if (type == "data") {
        if (PyUnicode_Check(v.ptr())) {
            Py_ssize_t size = 0;
            // The UTF-8 buffer belongs to the str object and needs no freeing. The call fails for
            // text with lone surrogates, and Python's own error is passed on. The explicit size
            // keeps NUL bytes inside the text.
            const char *p = PyUnicode_AsUTF8AndSize(v.ptr(), &size);
            if (!p) throw py::error_already_set();
            stored(a->mapSetData(m, key, p, size_of(size_t(size)), dtUtf8, maAppend));
        } else if (PyBytes_Check(v.ptr()) || PyByteArray_Check(v.ptr())) {
            std::string bytes = py::cast<std::string>(py::bytes(py::reinterpret_borrow<py::object>(v)));
            stored(a->mapSetData(m, key, bytes.data(), size_of(bytes.size()), dtBinary, maAppend));
        } else {
            throw wrong();
        }
    } else if (type == "vnode") {
        if (!py::isinstance<VideoNode>(v)) throw wrong();
        // mapSetNode adds a reference of its own, so the Python wrapper keeps and later frees the
        // one it holds. The same goes for the frame and the host function below.
        stored(a->mapSetNode(m, key, v.cast<VideoNode &>().node, maAppend));
    } else if (type == "vframe") {
        if (!py::isinstance<VideoFrame>(v)) throw wrong();
        stored(a->mapSetFrame(m, key, v.cast<VideoFrame &>().frame, maAppend));
    } else if (type == "func") {
        if (py::isinstance<HostFunction>(v)) {
            stored(a->mapSetFunction(m, key, v.cast<HostFunction &>().func, maAppend));
        } else if (PyCallable_Check(v.ptr())) {
            // The function is created just for this map, so the map consumes its reference and
            // nothing is left to free here.
            stored(a->mapConsumeFunction(m, key, function_from_callable(v, core), maAppend));
        } else {
            throw wrong();
        }
    } else {
        throw Error(where + " has the type " + type + ", which Python cannot pass");
    }
}

// The argument type a Python value stands for, or "" when it has none.
std::string inferred_type(py::handle v) {
    // The order decides when a value fits several types: wrappers come first and plain callables
    // last, so a callable object that also has __index__ is stored as an int.
    if (py::isinstance<VideoNode>(v)) return "vnode";
    if (py::isinstance<VideoFrame>(v)) return "vframe";
    if (py::isinstance<HostFunction>(v)) return "func";
    if (is_int(v)) return "int";
    if (is_float(v)) return "float";
    if (is_data(v)) return "data";
    if (PyCallable_Check(v.ptr())) return "func";
    return "";
}

} // namespace

// Returns a list even for a single value; a key that is not in the map has a count below zero and
// gives an empty list.
py::list map_values(const VSMap *m, const char *key, const CorePtr &core) {
    const VSAPI *a = api();
    py::list out;
    int n = a->mapNumElements(m, key);
    int type = a->mapGetType(m, key);
    for (int i = 0; i < n; ++i) {
        int err = 0;
        switch (type) {
        case ptInt: out.append(py::int_(a->mapGetInt(m, key, i, &err))); break;
        case ptFloat: out.append(py::float_(a->mapGetFloat(m, key, i, &err))); break;
        case ptData: {
            // The pointer belongs to the map and is valid only while the entry stays; data_value
            // copies the bytes. The size is read separately because data may contain NUL bytes.
            const char *p = a->mapGetData(m, key, i, &err);
            int size = a->mapGetDataSize(m, key, i, &err);
            int hint = a->mapGetDataTypeHint(m, key, i, &err);
            out.append(data_value(p, size, hint));
            break;
        }
        // mapGetNode returns a new reference, which the wrapper takes over and frees in its
        // destructor. Frames and functions below follow the same rule.
        case ptVideoNode: out.append(std::make_shared<VideoNode>(core, a->mapGetNode(m, key, i, &err))); break;
        case ptVideoFrame:
            out.append(std::make_shared<VideoFrame>(core, a->mapGetFrame(m, key, i, &err), false));
            break;
        case ptFunction:
            out.append(std::make_shared<HostFunction>(core, a->mapGetFunction(m, key, i, &err)));
            break;
        default: throw Error(std::string("the value of \"") + key + "\" is audio, which is not supported");
        }
    }
    return out;
}

// Only a list of exactly one is opened: [5] becomes 5, while [] and [5, 6] stay lists. A
// one-element array thus looks the same as a single value.
py::object unwrap(py::list values) {
    if (values.size() == 1) return values[0];
    return values;
}

py::dict map_to_dict(const VSMap *m, const CorePtr &core, bool unwrap_single) {
    py::dict d;
    int keys = api()->mapNumKeys(m);
    for (int k = 0; k < keys; ++k) {
        const char *key = api()->mapGetKey(m, k);
        py::list values = map_values(m, key, core);
        d[py::str(key)] = unwrap_single ? unwrap(values) : py::object(values);
    }
    return d;
}

void map_set_typed(VSMap *m, const std::string &key, const std::string &declared, bool array, py::handle value,
                   const CorePtr &core, const std::string &context) {
    std::string type = canonical(declared);
    // Host keys are C strings, so the part after a NUL would be cut off and the value stored under
    // another name. The message uses repr to make the byte visible.
    if (!fits_c_string(key))
        throw Error(context + "the key " + std::string(py::repr(py::str(key))) + " holds a NUL byte, which no key can hold");
    std::string where = context + "argument \"" + key + "\"";
    if (is_sequence(value)) {
        if (!array) throw Error(where + " takes one value, not a " + type_name(value));
        py::sequence items = py::reinterpret_borrow<py::sequence>(value);
        // An empty list still writes the key, with its type and no elements, which the function
        // can tell apart from an argument left out.
        if (items.size() == 0) {
            if (api()->mapSetEmpty(m, key.c_str(), prop_type(type))) throw unstorable(where);
            return;
        }
        for (size_t i = 0; i < items.size(); ++i)
            set_one(m, key.c_str(), type, items[i], core, where + " element " + std::to_string(i));
        return;
    }
    set_one(m, key.c_str(), type, value, core, where);
}

void map_set_inferred(VSMap *m, const std::string &key, py::handle value, const CorePtr &core,
                      const std::string &context) {
    py::handle probe = value;
    if (is_sequence(value)) {
        py::sequence items = py::reinterpret_borrow<py::sequence>(value);
        if (items.size() == 0)
            throw Error(context + "argument \"" + key + "\": the type of an empty list cannot be told");
        // The first element decides for the whole list: [1.5, 2] is stored as floats, since ints
        // pass as floats, but [1, 2.5] fails at element 1 because the list was taken for ints.
        probe = items[0];
    }
    std::string type = inferred_type(probe);
    if (type.empty())
        throw Error(context + "argument \"" + key + "\" has the type " + type_name(probe) +
                    ", which cannot be stored in a map");
    // Passing true for array lets both a list and a single value through, as there is no
    // declaration to restrict them.
    map_set_typed(m, key, type, true, value, core, context);
}

// Replaces key in dst with the values from src and removes it from src. The two must be different
// maps, as the first step deletes the key from dst before src is read. When src lacks the key, dst
// ends up without it too.
void move_key(VSMap *src, VSMap *dst, const std::string &key) {
    const VSAPI *a = api();
    const char *k = key.c_str();
    a->mapDeleteKey(dst, k);
    int n = a->mapNumElements(src, k);
    int type = a->mapGetType(src, k);
    // The loop would write nothing for an empty array, so the typed empty key is carried over
    // here.
    if (n == 0) a->mapSetEmpty(dst, k, type);
    for (int i = 0; i < n; ++i) {
        int err = 0;
        switch (type) {
        case ptInt: a->mapSetInt(dst, k, a->mapGetInt(src, k, i, &err), maAppend); break;
        case ptFloat: a->mapSetFloat(dst, k, a->mapGetFloat(src, k, i, &err), maAppend); break;
        case ptData:
            a->mapSetData(dst, k, a->mapGetData(src, k, i, &err), a->mapGetDataSize(src, k, i, &err),
                          a->mapGetDataTypeHint(src, k, i, &err), maAppend);
            break;
        // The getter returns a new reference and the consume call takes it over, so the count
        // stays balanced without a free. The same holds for frames and functions.
        case ptVideoNode: a->mapConsumeNode(dst, k, a->mapGetNode(src, k, i, &err), maAppend); break;
        case ptVideoFrame: a->mapConsumeFrame(dst, k, a->mapGetFrame(src, k, i, &err), maAppend); break;
        case ptFunction: a->mapConsumeFunction(dst, k, a->mapGetFunction(src, k, i, &err), maAppend); break;
        default: break;
        }
    }
    a->mapDeleteKey(src, k);
}

} // namespace fhpy
