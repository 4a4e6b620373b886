// Outside bytes (file headers, user text) quoted for a message.  Printable
// ASCII stays as it is; the quote, the backslash and every other byte are
// escaped, so that no control byte or NUL ends up inside a message.
#pragma once

#include <string>
#include <string_view>

namespace fh {

inline std::string quoted(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "'";
    for (char c : bytes) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u >= 0x20 && u < 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out + "'";
}

} // namespace fh
