// Which clip supplies each output frame of Replace.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace splicor {

class FrameMap {
public:
    // Every frame starts out taken from the main clip (source -1).
    explicit FrameMap(int numFrames);

    // Assigns the frames that one interval string selects to replacement
    // clip `source`.  Throws SplicorError on a bad string, a frame number
    // outside the clip or a frame assigned twice.
    void assign(int source, std::string_view intervals);

    // -1 for the main clip, else the index of the replacement clip.
    const std::vector<int> &sources() const { return sources_; }

private:
    std::vector<int> sources_;
    std::vector<bool> assigned_;
};

} // namespace splicor
