// io.Y4MSource(path, length=N) on a pipe, a FIFO or standard input: the
// stream is read in order as frames are asked for, and the last
// kPipeWindow frames are kept for requests that step back a little (a
// temporal filter's radius).  A pipe cannot say how long it is, so the
// clip has the length given; a stream that ends sooner fails the frames
// past its end.
#pragma once

#include "unique_fd.hpp"

#include "vsapi4.h"

#include <string>

namespace fh::io {

constexpr int kPipeWindow = 16;

// Makes the clip on out from fd, an open pipe, or throws Refusal.
void createPipeSource(UniqueFd fd, const std::string &path, int64_t length, VSMap *out, VSCore *core,
                      const VSAPI *vsapi);

} // namespace fh::io
