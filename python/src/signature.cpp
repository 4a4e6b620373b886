/*
 * Turns argument text into a Signature: entries are split at ; and their fields at :, giving a
 * name, a type and flags.
 */
#include "signature.hpp"

#include <sstream>

namespace fhpy {

namespace {

std::vector<std::string> split(const std::string &text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

} // namespace

Signature parse_signature(const std::string &text) {
    Signature sig;
    for (const std::string &entry : split(text, ';')) {
        std::vector<std::string> fields = split(entry, ':');
        if (fields.size() == 1 && fields[0] == "any") {
            sig.any = true;
            continue;
        }
        // An entry without a type is skipped.
        if (fields.size() < 2) continue;
        Argument a;
        a.name = fields[0];
        a.type = fields[1];
        // For planes:int[]:opt the type becomes int with array set, and the flag loop marks it
        // optional.
        if (a.type.size() > 2 && a.type.compare(a.type.size() - 2, 2, "[]") == 0) {
            a.array = true;
            a.type.resize(a.type.size() - 2);
        }
        for (size_t i = 2; i < fields.size(); ++i) {
            if (fields[i] == "opt") a.optional = true;
            else if (fields[i] == "empty") a.empty = true;
            else if (fields[i] == "any") sig.any = true;
        }
        sig.args.push_back(std::move(a));
    }
    return sig;
}

} // namespace fhpy
