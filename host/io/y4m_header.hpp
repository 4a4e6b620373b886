// Parsing of YUV4MPEG2 stream and frame headers.  Every field is checked;
// errors carry a message without any function prefix.
#pragma once

#include "y4m_format.hpp"

#include <stdexcept>
#include <string_view>

namespace fh::y4m {

struct HeaderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Largest accepted picture side; keeps every size computation far from
// overflow and refuses absurd headers before anything is read.
constexpr int kMaxSide = 65536;
// Longest accepted stream or frame header line.
constexpr size_t kMaxHeaderLine = 4096;

// Parses the stream header line (without its newline).
StreamInfo parseStreamHeader(std::string_view line);

// Length of the frame header at the start of bytes (through its newline),
// which must begin with "FRAME".  Throws when there is none within bytes.
size_t frameHeaderLength(std::string_view bytes);

} // namespace fh::y4m
