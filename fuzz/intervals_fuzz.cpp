// Replace's interval strings: the parser, and the frame map that assigns
// each string to a replacement clip over a clip of up to 1000 frames (the
// first two bytes give the length, the rest splits at '|' into strings).
#include "frame_map.hpp"
#include "intervals.hpp"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    int frames = 1 + (data[0] | data[1] << 8) % 1000;
    std::string_view text(reinterpret_cast<const char *>(data) + 2, size - 2);
    try {
        for (const splicor::RangeRecord &r : splicor::parseIntervals(text)) {
            int visited = 0;
            // A record may select up to 2^31 numbers; a few show the walk is sound.
            splicor::forEachSelected(r, [&](int64_t n) {
                if (n < r.start + int64_t(r.offset) || n >= r.end) __builtin_trap();
                if (++visited == 64) throw splicor::SplicorError("enough");
            });
        }
    } catch (const splicor::SplicorError &) {
    }
    try {
        splicor::FrameMap map(frames);
        int source = 0;
        for (size_t start = 0; start <= text.size(); ++source) {
            size_t bar = text.find('|', start);
            if (bar == std::string_view::npos) bar = text.size();
            map.assign(source, text.substr(start, bar - start));
            start = bar + 1;
        }
        for (int s : map.sources())
            if (s < -1 || s >= source) __builtin_trap();
    } catch (const splicor::SplicorError &) {
    }
    return 0;
}
