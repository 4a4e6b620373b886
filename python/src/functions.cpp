// Calling registered functions from Python: positional arguments in
// signature order, keywords by name (a trailing underscore lets a name that
// is a Python keyword through), each converted to the declared type.
#include "functions.hpp"

#include <pybind11/stl.h>

namespace fhpy {

namespace {

// A std::string cannot be built from a null pointer, so a null from the host becomes an empty
// string before it is copied or joined into text.
const char *str_or_empty(const char *s) { return s ? s : ""; }

// A result map as Python sees it: nothing, the clip(s), or a dict.
py::object result_to_python(const VSMap *out, const CorePtr &core) {
    // Only a sole key named clip is unwrapped. A map with clip = [a] gives the node a and clip =
    // [a, b] a list of two, while clip plus a second key gives a dict with both.
    int keys = api()->mapNumKeys(out);
    if (keys == 0) return py::none();
    if (keys == 1 && std::string(api()->mapGetKey(out, 0)) == "clip") return unwrap(map_values(out, "clip", core));
    return map_to_dict(out, core, true);
}

// Copies the host's strings and parses the argument text once, so a call matches its arguments
// without asking the host again. The stored core reference keeps alive the core that the raw
// plugin pointer belongs to.
PluginFunction function_of(const Plugin &p, VSPluginFunction *f) {
    PluginFunction r;
    r.core = p.core;
    r.plugin = p.plugin;
    r.ns = str_or_empty(api()->getPluginNamespace(p.plugin));
    r.name = str_or_empty(api()->getPluginFunctionName(f));
    r.args = str_or_empty(api()->getPluginFunctionArguments(f));
    r.returns = str_or_empty(api()->getPluginFunctionReturnType(f));
    r.sig = parse_signature(r.args);
    return r;
}

// The host's listing starts from a null pointer and then takes the previous function to yield the
// next; a null return ends it.
std::vector<PluginFunction> functions_of(const Plugin &p) {
    std::vector<PluginFunction> out;
    for (VSPluginFunction *f = api()->getNextPluginFunction(nullptr, p.plugin); f;
         f = api()->getNextPluginFunction(f, p.plugin))
        out.push_back(function_of(p, f));
    return out;
}

// The exact name wins, so a declared name that itself ends in _ is still found. Otherwise one
// underscore is dropped and the search repeats: lambda_ is tried as lambda_, then as lambda.
// Returns -1 when nothing matches.
int find_arg(const Signature &sig, const std::string &key) {
    for (size_t i = 0; i < sig.args.size(); ++i)
        if (sig.args[i].name == key) return int(i);
    if (!key.empty() && key.back() == '_') return find_arg(sig, key.substr(0, key.size() - 1));
    return -1;
}

// Fills an input map, positional arguments first and keywords second, and invokes the function
// with it. None counts as an argument not passed: no key is written for it. A conversion error is
// thrown before the host is called.
py::object call_plugin_function(const PluginFunction &f, py::args args, py::kwargs kwargs) {
    const std::string context = f.ns + "." + f.name + ": ";
    const auto &declared = f.sig.args;
    if (args.size() > declared.size())
        throw Error(context + "too many positional arguments (" + std::to_string(args.size()) + " given, " +
                    std::to_string(declared.size()) + " accepted)");
    MapPtr in = new_map();
    std::vector<bool> given(declared.size(), false);
    for (size_t i = 0; i < args.size(); ++i) {
        // Marked even for None, so f(None, clip=x) with clip declared first is refused as given
        // twice.
        given[i] = true;
        if (!args[i].is_none())
            map_set_typed(in.get(), declared[i].name, declared[i].type, declared[i].array, args[i], f.core, context);
    }
    for (auto item : kwargs) {
        std::string key = py::str(item.first);
        int i = find_arg(f.sig, key);
        if (i < 0) {
            // Undeclared keywords pass only when the signature contains any; with no declared type
            // to go by, the type is inferred from the value.
            if (!f.sig.any) throw Error(context + "no argument named \"" + key + "\"");
            if (!item.second.is_none()) map_set_inferred(in.get(), key, item.second, f.core, context);
            continue;
        }
        const Argument &arg = declared[size_t(i)];
        // Catches a clash with a positional argument, and also lambda and lambda_ used together,
        // which Python sees as two keywords but find_arg maps to one.
        if (given[size_t(i)]) throw Error(context + "argument \"" + arg.name + "\" given twice");
        given[size_t(i)] = true;
        if (!item.second.is_none())
            map_set_typed(in.get(), arg.name, arg.type, arg.array, item.second, f.core, context);
    }
    VSMap *raw = nullptr;
    {
        // The function may need Python code run on other threads; holding the GIL here could leave
        // both sides waiting for each other.
        WithoutGil unlocked;
        raw = api()->invoke(f.plugin, f.name.c_str(), in.get());
    }
    if (!raw) throw Error(context + "the host returned no result");
    // The host hands over the result map even when the call failed, with the error stored in it.
    // Owning it before the check frees it on the throw as well.
    MapPtr out(raw);
    if (const char *e = api()->mapGetError(out.get())) throw Error(e);
    return result_to_python(out.get(), f.core);
}

// There is no declared argument list to consult, so arguments come by keyword only and their types
// are inferred. Unlike invoke, callFunction writes its result or error into a map the caller
// makes.
py::object call_host_function(const HostFunction &f, py::kwargs kwargs) {
    MapPtr in = new_map();
    for (auto item : kwargs)
        if (!item.second.is_none()) map_set_inferred(in.get(), py::str(item.first), item.second, f.core, "");
    MapPtr out = new_map();
    {
        WithoutGil unlocked;
        api()->callFunction(f.func, in.get(), out.get());
    }
    if (const char *e = api()->mapGetError(out.get())) throw Error(e);
    return result_to_python(out.get(), f.core);
}

// inspect.signature() support: required arguments after an optional one
// become keyword-only, since Python forbids them positionally.
py::object python_signature(const PluginFunction &f) {
    py::module_ inspect = py::module_::import("inspect");
    py::module_ keyword = py::module_::import("keyword");
    py::object Parameter = inspect.attr("Parameter");
    py::list params;
    bool seen_optional = false;
    for (const Argument &a : f.sig.args) {
        std::string name = a.name;
        // Parameter refuses a Python keyword as a name. The added underscore is also what a caller
        // has to write, and find_arg strips it again.
        if (keyword.attr("iskeyword")(name).cast<bool>()) name += "_";
        seen_optional = seen_optional || a.optional;
        py::object kind = (seen_optional && !a.optional) ? Parameter.attr("KEYWORD_ONLY")
                                                         : Parameter.attr("POSITIONAL_OR_KEYWORD");
        // A default of None agrees with call_plugin_function, which leaves a None argument out of
        // the map; Parameter.empty marks the argument as required.
        py::object dflt = a.optional ? py::object(py::none()) : Parameter.attr("empty");
        params.append(Parameter(name, kind, py::arg("default") = dflt,
                                py::arg("annotation") = a.type + (a.array ? "[]" : "")));
    }
    if (f.sig.any) params.append(Parameter("kwargs", Parameter.attr("VAR_KEYWORD")));
    return inspect.attr("Signature")(params);
}

} // namespace

std::vector<Plugin> plugins_of(const CorePtr &core) {
    std::vector<Plugin> out;
    for (VSPlugin *p = api()->getNextPlugin(nullptr, core->core); p; p = api()->getNextPlugin(p, core->core))
        out.push_back(Plugin{core, p});
    return out;
}

void bind_functions(py::module_ &m) {
    py::class_<PluginFunction>(m, "Function")
        .def_readonly("name", &PluginFunction::name)
        .def_readonly("namespace", &PluginFunction::ns)
        .def_readonly("signature", &PluginFunction::args)
        .def_readonly("return_type", &PluginFunction::returns)
        .def_property_readonly("__signature__", &python_signature)
        // The reference page where the plugin has one (framehost/reference.py).
        .def_property_readonly("__doc__",
                               [](const PluginFunction &f) {
                                   // Imported when __doc__ is read, so loading the extension does
                                   // not depend on that package module.
                                   return py::module_::import("framehost.reference").attr("describe")(f);
                               })
        .def("__call__", &call_plugin_function)
        .def("__repr__", [](const PluginFunction &f) {
            return "<framehost.Function " + f.ns + "." + f.name + "(" + f.args + ")>";
        });

    py::class_<Plugin>(m, "Plugin")
        .def_property_readonly("namespace", [](const Plugin &p) { return str_or_empty(api()->getPluginNamespace(p.plugin)); })
        .def_property_readonly("identifier", [](const Plugin &p) { return str_or_empty(api()->getPluginID(p.plugin)); })
        .def_property_readonly("name", [](const Plugin &p) { return str_or_empty(api()->getPluginName(p.plugin)); })
        .def_property_readonly("path", [](const Plugin &p) { return str_or_empty(api()->getPluginPath(p.plugin)); })
        .def_property_readonly("version", [](const Plugin &p) { return api()->getPluginVersion(p.plugin); })
        .def("functions", &functions_of)
        .def("__getattr__",
             [](const Plugin &p, const std::string &name) {
                 // Python asks __getattr__ only after normal lookup fails, so a plugin function
                 // called version is hidden by the property of that name and is reached through
                 // functions(). A name with a NUL byte is refused first, since c_str() would be
                 // cut there and could match a shorter name.
                 VSPluginFunction *f =
                     fits_c_string(name) ? api()->getPluginFunctionByName(name.c_str(), p.plugin) : nullptr;
                 if (!f)
                     throw py::attribute_error("there is no function named " + name + " in namespace " +
                                               str_or_empty(api()->getPluginNamespace(p.plugin)));
                 return function_of(p, f);
             })
        .def("__dir__",
             [](const Plugin &p) {
                 // Replaces the default listing, so dir() shows the plugin's functions and not the
                 // properties above.
                 std::vector<std::string> names;
                 for (const PluginFunction &f : functions_of(p)) names.push_back(f.name);
                 return names;
             })
        .def("__repr__", [](const Plugin &p) {
            return std::string("<framehost.Plugin ") + str_or_empty(api()->getPluginNamespace(p.plugin)) + " (" +
                   str_or_empty(api()->getPluginID(p.plugin)) + ")>";
        });

    py::class_<HostFunction, FunctionPtr>(m, "HostFunction")
        .def("__call__", &call_host_function)
        .def("__repr__", [](const HostFunction &) { return std::string("<framehost.HostFunction>"); });
}

} // namespace fhpy
