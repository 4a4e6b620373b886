/*
 * Turns the text that describes a function's arguments into a list of parameters, and checks an
 * argument map against such a list. parse_signature cuts the text at ';' and each entry at ':',
 * and parse_type picks the type names of the given API. check_arguments walks the given arguments
 * first and the declared parameters second, so it finds unknown and mistyped arguments as well as
 * missing ones. Both stop at the first problem and describe it in words: parsing through error,
 * checking through the returned string.
 */
#include "signature.hpp"

namespace framehost {

// A linear search for the exact name. The result points into params, so it holds only until that
// vector changes.
const Parameter *Signature::find(std::string_view name) const {
    for (const Parameter &p : params)
        if (p.name == name) return &p;
    return nullptr;
}

const char *type_name(PropType t) {
    switch (t) {
    case PropType::Int: return "int";
    case PropType::Float: return "float";
    case PropType::Data: return "data";
    case PropType::Function: return "func";
    case PropType::VideoNode: return "vnode";
    case PropType::AudioNode: return "anode";
    case PropType::VideoFrame: return "vframe";
    case PropType::AudioFrame: return "aframe";
    default: return "unset";
    }
}

namespace {

// The node and frame names of the two APIs do not mix: "clip" is unknown to API 4, "vnode" to API
// 3. Any api other than 3 gets the API 4 names. The caller strips "[]" first.
std::optional<PropType> parse_type(std::string_view t, int api) {
    if (t == "int") return PropType::Int;
    if (t == "float") return PropType::Float;
    if (t == "data") return PropType::Data;
    if (t == "func") return PropType::Function;
    if (api == 3) {
        if (t == "clip") return PropType::VideoNode;
        if (t == "frame") return PropType::VideoFrame;
    } else {
        if (t == "vnode") return PropType::VideoNode;
        if (t == "anode") return PropType::AudioNode;
        if (t == "vframe") return PropType::VideoFrame;
        if (t == "aframe") return PropType::AudioFrame;
    }
    return std::nullopt;
}

// Empty pieces are kept: "a::b" gives three, and an empty text gives one empty piece. The views
// point into the text behind s and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t pos = s.find(sep, start);
        parts.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}

} // namespace

std::optional<Signature> parse_signature(std::string_view text, int api, std::string &error) {
    Signature sig;
    for (std::string_view entry : split(text, ';')) {
        // Allows a trailing ';', which leaves an empty last piece.
        if (entry.empty()) continue;
        if (entry == "any") { sig.any = true; continue; }
        std::vector<std::string_view> fields = split(entry, ':');
        if (fields.size() < 2) { error = "argument \"" + std::string(entry) + "\" has no type"; return std::nullopt; }
        Parameter p;
        p.name = std::string(fields[0]);
        if (!valid_key(p.name)) { error = "invalid argument name \"" + p.name + "\""; return std::nullopt; }
        if (sig.find(p.name)) { error = "argument \"" + p.name + "\" appears twice"; return std::nullopt; }
        std::string_view t = fields[1];
        // "int[]" becomes an array with t = "int". A bare "[]" keeps its brackets and so fails
        // below as an unknown type.
        if (t.size() > 2 && t.substr(t.size() - 2) == "[]") { p.array = true; t.remove_suffix(2); }
        auto type = parse_type(t, api);
        if (!type) { error = "argument \"" + p.name + "\" has unknown type \"" + std::string(fields[1]) + "\""; return std::nullopt; }
        p.type = *type;
        // Flags may come in any order. Unlike the others, "any" opens the whole signature, not
        // just this parameter.
        for (size_t i = 2; i < fields.size(); i++) {
            if (fields[i] == "opt") p.optional = true;
            else if (fields[i] == "empty") p.empty = true;
            else if (fields[i] == "any") sig.any = true;
            else { error = "argument \"" + p.name + "\" has unknown flag \"" + std::string(fields[i]) + "\""; return std::nullopt; }
        }
        sig.params.push_back(std::move(p));
    }
    return sig;
}

std::string check_arguments(const Signature &sig, const Map &args, std::string_view function, std::optional<Map> &converted) {
    std::string fn(function);
    for (int i = 0; i < args.num_keys(); i++) {
        std::string_view key = args.key(i);
        const Parameter *p = sig.find(key);
        if (!p) {
            if (sig.any) continue;
            return fn + ": no argument named \"" + std::string(key) + "\"";
        }
        const Entry &e = *args.find(key);
        // The one implicit conversion: ints are accepted for a float parameter, never floats for
        // an int one.
        bool int_for_float = p->type == PropType::Float && e.type == PropType::Int;
        if (e.type != p->type && !int_for_float)
            return fn + ": argument \"" + p->name + "\" must be " + type_name(p->type) + (p->array ? "[]" : "") +
                   ", not " + type_name(e.type);
        int n = e.size();
        if (!p->array && n > 1)
            return fn + ": argument \"" + p->name + "\" takes one value, not " + std::to_string(n);
        if (n == 0 && !(p->array && p->empty))
            return fn + ": argument \"" + p->name + "\" has no value";
        if (int_for_float) {
            // The copy is made at the first such argument and shared by later ones. args stays
            // untouched, so e remains valid; after an error converted may be half done.
            if (!converted) { converted.emplace(); args.copy_into(*converted); }
            const auto &ints = std::get<std::vector<int64_t>>(e.values);
            std::vector<double> floats(ints.begin(), ints.end());
            converted->set_float_array(p->name, floats.data(), int(floats.size()));
        }
    }
    for (const Parameter &p : sig.params)
        if (!p.optional && !args.find(p.name))
            return fn + ": argument \"" + p.name + "\" is required";
    return "";
}

} // namespace framehost
