// Argument signatures of registered functions, in either API's grammar:
// "name:type[:opt][:empty][:any];..." where API 3 spells the types int,
// float, data, clip, frame, func and API 4 int, float, data, func, vnode,
// anode, vframe, aframe; "[]" after a type makes an array.  An entry "any"
// on its own lets a function take arguments beyond its list.
#pragma once

#include "map.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framehost {

struct Parameter {
    std::string name;
    PropType type;
    bool array = false;
    bool optional = false;
    bool empty = false; // an array argument may have no elements
};

struct Signature {
    std::vector<Parameter> params;
    bool any = false;
    const Parameter *find(std::string_view name) const;
};

// The parsed signature, or nullopt with the reason in error.
std::optional<Signature> parse_signature(std::string_view text, int api, std::string &error);

// The spelling of a type in messages ("int", "float", "data", "vnode", ...).
const char *type_name(PropType t);

// Checks args against sig; on success returns "" and, when ints were given
// for float parameters, fills converted with a copy that holds them as floats.
std::string check_arguments(const Signature &sig, const Map &args, std::string_view function, std::optional<Map> &converted);

} // namespace framehost
