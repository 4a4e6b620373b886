// Shared pieces of the harnesses that go through the host: one core for the
// whole run (plugins loaded once), clips made from input bytes, and frame
// fetching that accepts errors (refusals are expected, crashes are not).
#pragma once

#include "framehost/host.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

inline const fh::Core &core() {
    static const fh::Core *c = new fh::Core(2);  // kept for the process: harness calls never end it
    return *c;
}

// A clip of `count` Gray8 frames of one row each holding bytes (at least one byte).
inline fh::Clip bytesClip(const uint8_t *bytes, size_t size, int count) {
    const VSVideoFormat gray8 = core().query_format(cfGray, stInteger, 8);
    fh::Frame frame = core().new_frame(gray8, int(size), 1);
    std::memcpy(frame.write_ptr(0), bytes, size);
    return core().clip_from_frames(std::vector<fh::Frame>(size_t(count), frame));
}

// Fetches every frame; a frame error is an answer, not a fault.
inline void drain(const fh::Clip &clip, int limit = 16) {
    for (int n = 0; n < clip.num_frames() && n < limit; ++n) clip.frame_error(n);
}

// Invokes ns.function and drains the clip it returns, if any.
inline void invokeAndDrain(const char *ns, const char *function, const fh::Map &args, int limit = 16) {
    fh::Map out = core().invoke(ns, function, args);
    if (out.error().empty() && out.has("clip")) drain(out.get_clip(), limit);
}

} // namespace fuzz
