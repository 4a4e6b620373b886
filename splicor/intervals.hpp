// Interval strings of Replace: "[start:end]", "[start:end:every]" or
// "[start:end:every:offset]" groups written back to back.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace splicor {

// A failure while building a Replace instance; the text is reported after
// the plugin's "Splicor: " prefix.
struct SplicorError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Selects start + offset, start + offset + every, ... below end.
struct RangeRecord {
    int32_t start = 0;
    int32_t end = 0; // exclusive
    int32_t every = 1;
    int32_t offset = 0;
};

// The ranges of one interval string, in order; an empty string has none.
// Throws SplicorError.
std::vector<RangeRecord> parseIntervals(std::string_view text);

// One range: the text between "[" and "]".  Throws SplicorError.
RangeRecord parseOneRange(std::string_view text);

// Calls visit(n) for every frame number a record selects, smallest first.
// The arithmetic is 64-bit, so huge every or offset values neither wrap nor
// select numbers the record does not name.
template <typename Visit> void forEachSelected(const RangeRecord &r, Visit &&visit) {
    for (int64_t n = int64_t(r.start) + r.offset; n < r.end; n += r.every) visit(n);
}

} // namespace splicor
