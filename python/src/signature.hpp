// Argument signatures of registered functions: "name:type[:opt][:empty][:any];..."
// with types int, float, data, func, vnode, anode, vframe, aframe (API-3
// plugins say clip and frame), each optionally followed by "[]".
#pragma once

#include <string>
#include <vector>

namespace fhpy {

struct Argument {
    std::string name;
    std::string type; // without "[]"
    bool array = false;
    bool optional = false;
    bool empty = false;
};

struct Signature {
    std::vector<Argument> args;
    bool any = false; // accepts arguments it does not name
};

Signature parse_signature(const std::string &text);

} // namespace fhpy
