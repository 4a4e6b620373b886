/*
 * Builds the multi-line information texts as plain strings with LF between lines. The clip and
 * core texts come from the one structure passed in, while frame_props_text walks a host map key by
 * key. Names and data values are inserted as raw bytes, so the plugin passes the results through
 * sanitise_text before drawing.
 */
#include "info_texts.hpp"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace glyphon {

namespace {

// Data values longer than this are not shown.
constexpr int kLongestShownData = 100;

// Formats twice: the first call only measures, the second writes. The value 42 with "%lld"
// measures 2, needs a 3 byte buffer for the terminating zero, and appends 2 characters. The format
// has to match the type of value.
void append_printf(std::string &out, const char *format, auto value) {
    int size = std::snprintf(nullptr, 0, format, value);
    if (size <= 0) return;
    std::vector<char> buffer(size_t(size) + 1);
    std::snprintf(buffer.data(), buffer.size(), format, value);
    out.append(buffer.data(), size_t(size));
}

} // namespace

std::string clip_info_text(const VSVideoInfo &vi) {
    // One flag covers size and format, so if either varies both are shown as varying. It also
    // guards the use of vi.format->name below.
    const bool constant = vi.format && vi.width > 0 && vi.height > 0;
    std::string t = "Clip info:\n";
    if (constant) {
        t += "Width: " + std::to_string(vi.width) + " px\n";
        t += "Height: " + std::to_string(vi.height) + " px\n";
    } else {
        t += "Width: may vary\nHeight: may vary\n";
    }
    t += "Length: " + std::to_string(vi.numFrames) + "\n";
    t += "FpsNum: " + std::to_string(vi.fpsNum) + "\n";
    t += "FpsDen: " + std::to_string(vi.fpsDen) + "\n";
    t += constant ? "Format: " + std::string(vi.format->name) : std::string("Format: may vary");
    return t;
}

std::string core_info_text(const VSCoreInfo &info) {
    std::string t = info.versionString ? info.versionString : "";
    t += "\nThreads: " + std::to_string(info.numThreads) + "\n";
    t += "Maximum framebuffer cache size: " + std::to_string(info.maxFramebufferSize) + " bytes\n";
    t += "Used framebuffer cache size: " + std::to_string(info.usedFramebufferSize) + " bytes";
    return t;
}

std::string frame_props_text(const VSMap *props, const VSAPI *vsapi) {
    std::string t = "Frame properties:\n";
    const int keys = vsapi->propNumKeys(props);
    for (int k = 0; k < keys; ++k) {
        const char *key = vsapi->propGetKey(props, k);
        if (!key) continue;
        t += key;
        t += ": ";
        const char type = vsapi->propGetType(props, key);
        const int count = vsapi->propNumElements(props, key);
        for (int i = 0; i < count; ++i) {
            int err = 0;
            if (type == ptInt) {
                append_printf(t, "%lld", static_cast<long long>(vsapi->propGetInt(props, key, i, &err)));
            } else if (type == ptFloat) {
                append_printf(t, "%f", vsapi->propGetFloat(props, key, i, &err));
            } else if (type == ptData) {
                const char *data = vsapi->propGetData(props, key, i, &err);
                const int size = vsapi->propGetDataSize(props, key, i, &err);
                // A value of exactly 100 bytes is still shown; 101 bytes gives the placeholder.
                if (size > kLongestShownData)
                    t += "<property too long>";
                else if (data && size > 0)
                    t.append(data, size_t(size));
            } else {
                continue; // clips, frames and functions have no value text
            }
            // Separates values without a trailing space: 1, 2 and 3 give "1 2 3".
            if (i + 1 < count) t += ' ';
        }
        t += '\n';
    }
    return t;
}

} // namespace glyphon
