// The one symbol plugins and programs look the host up by.
#include "vsapi4.h"

#include "callbacks.hpp"

VS_EXTERNAL_API(const VSAPI *) getVapourSynthAPI(int version) {
    // A bare major number (3, 4) asks for that major version's first table.
    int major = version, minor = 0;
    if (version >= 0x10000) {
        major = version >> 16;
        minor = version & 0xFFFF;
    }
    if (major == 3 && minor <= 6) return static_cast<const VSAPI *>(framehost::v3::table());
    if (major == 4 && minor == 0) return static_cast<const VSAPI *>(framehost::v4::table());
    return nullptr;
}
