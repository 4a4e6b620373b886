#include "frame_map.hpp"

#include "intervals.hpp"

#include <string>

namespace splicor {

FrameMap::FrameMap(int numFrames) : sources_(size_t(numFrames > 0 ? numFrames : 0), -1), assigned_(sources_.size()) {}

void FrameMap::assign(int source, std::string_view intervals) {
    const int64_t count = int64_t(sources_.size());
    for (const RangeRecord &r : parseIntervals(intervals)) {
        // Every selected number is checked, and a bad one ends the loop, so
        // the walk visits at most count + 1 numbers whatever the record says.
        forEachSelected(r, [&](int64_t n) {
            if (n < 0 || n >= count) throw SplicorError("intervals specify wrong frame number");
            if (assigned_[size_t(n)]) throw SplicorError("frame number " + std::to_string(n) + " specified twice");
            assigned_[size_t(n)] = true;
            sources_[size_t(n)] = source;
        });
    }
}

} // namespace splicor
