// What both Y4M sources (a file read at random, a pipe read in order) make
// of a stream: the clip's video info, each frame's properties, and the
// samples as read finished for the host (byte order, stray high bits).
#pragma once

#include "unique_fd.hpp"
#include "y4m_format.hpp"

#include "vsapi4.h"

#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace fh::io {

// An error at creation or in get-frame; the message starts "Y4MSource: ".
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What messages call the input: "standard input" for "-", else the quoted path.
std::string shownName(const std::string &path);

// Opens path ("-": a duplicate of standard input) for reading, with its
// status; throws Refusal.  A FIFO's open waits for its writer, as any
// reader of one does.
UniqueFd openInput(const std::string &path, struct stat &st);
inline bool isPipe(const struct stat &st) { return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode); }

// The clip of a stream of numFrames frames; throws Refusal when the host
// has no such format.
VSVideoInfo videoInfoFor(const y4m::StreamInfo &s, int numFrames, VSCore *core, const VSAPI *vsapi);

// Samples above 8 bits come little-endian and may carry bits past the
// depth in a damaged stream: put in the machine's order and clamped.
void finishSamples(const y4m::StreamInfo &s, VSFrame *dst, const VSAPI *vsapi);

// The properties the stream header states, and only those.
void setFrameProps(const y4m::StreamInfo &s, const VSVideoInfo &vi, VSMap *props, const VSAPI *vsapi);

} // namespace fh::io
