// Signature parsing and argument checking, on the host's own code: the
// input's first line is a signature (API 3 or 4 by the line's length), the
// rest a list of typed map entries checked against it.
#include "map.hpp"
#include "signature.hpp"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// The map entries made here hold no frames, nodes or functions.
namespace framehost {
void node_add_ref(Node *) { std::abort(); }
void node_release(Node *) { std::abort(); }
void ref_add(const Frame *) { std::abort(); }
void ref_release(const Frame *) { std::abort(); }
void ref_add(Function *) { std::abort(); }
void ref_release(Function *) { std::abort(); }
} // namespace framehost

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    size_t nl = bytes.find('\n');
    std::string_view text = bytes.substr(0, nl);
    std::string error;
    int api = text.size() % 2 ? 3 : 4;
    std::optional<framehost::Signature> sig = framehost::parse_signature(text, api, error);
    if (!sig) return 0;
    // Entries: key length, key, type, eight value bytes.
    framehost::Map args;
    size_t at = nl == std::string_view::npos ? size : nl + 1;
    while (at < size) {
        size_t keyLength = data[at++] % 16;
        if (at + keyLength + 9 > size) break;
        std::string key(bytes.substr(at, keyLength));
        at += keyLength;
        int type = data[at++] % 3;
        int64_t v = 0;
        std::memcpy(&v, data + at, 8);
        at += 8;
        if (type == 0) args.set_int(key, v, true);
        else if (type == 1) args.set_float(key, std::bit_cast<double>(v), true);
        else args.set_data(key, bytes.substr(at - 8, 8), framehost::kHintUtf8, true);
    }
    std::optional<framehost::Map> converted;
    framehost::check_arguments(*sig, args, "Fuzz", converted);
    return 0;
}
