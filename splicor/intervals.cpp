#include "intervals.hpp"

#include <limits>

namespace splicor {

namespace {

constexpr const char *kParsingError = "intervals parsing error";

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads a base-10 number the way strtol does (leading white space, optional
// sign, digits; whatever follows the digits is ignored), but refuses a field
// without digits or outside 32 bits instead of returning 0 or a clamped value.
int32_t parseNumber(std::string_view field) {
    size_t i = 0;
    while (i < field.size() && isCSpace(field[i])) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    if (i == field.size() || field[i] < '0' || field[i] > '9') throw SplicorError(kParsingError);
    // Magnitude up to 2^31 fits comfortably; stop accumulating past it.
    constexpr int64_t limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    int64_t magnitude = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (field[i] - '0');
        if (magnitude > limit) throw SplicorError(kParsingError);
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) throw SplicorError(kParsingError);
    return int32_t(value);
}

// The field from pos up to the next ':' (or the end); pos moves past the ':'.
// endedAtColon tells whether a ':' closed the field.
std::string_view nextField(std::string_view text, size_t &pos, bool &endedAtColon) {
    size_t colon = text.find(':', pos);
    endedAtColon = colon != std::string_view::npos;
    size_t stop = endedAtColon ? colon : text.size();
    std::string_view field = text.substr(pos, stop - pos);
    pos = endedAtColon ? colon + 1 : text.size();
    return field;
}

} // namespace

RangeRecord parseOneRange(std::string_view text) {
    size_t pos = 0;
    bool more = false;
    std::string_view startField = nextField(text, pos, more);
    if (!more) throw SplicorError(kParsingError);
    std::string_view endField = nextField(text, pos, more);

    RangeRecord r;
    r.start = parseNumber(startField);
    r.end = parseNumber(endField);
    if (r.end < r.start) throw SplicorError("intervals start must be smaller than or equal to end");
    if (!more) return r;

    std::string_view everyField = nextField(text, pos, more);
    r.every = parseNumber(everyField);
    if (r.every <= 0) throw SplicorError("intervals every must be larger than 0");
    // Everything after the third ':' is the offset text, further colons included.
    if (more) r.offset = parseNumber(text.substr(pos));
    return r;
}

std::vector<RangeRecord> parseIntervals(std::string_view text) {
    std::vector<RangeRecord> ranges;
    if (text.empty()) return ranges;
    if (text[0] != '[') throw SplicorError(kParsingError);
    size_t open = 0;
    for (;;) {
        size_t close = text.find(']', open);
        if (close == std::string_view::npos) throw SplicorError(kParsingError);
        ranges.push_back(parseOneRange(text.substr(open + 1, close - open - 1)));
        size_t next = close + 1;
        if (next == text.size()) return ranges;
        if (text[next] != '[') throw SplicorError(kParsingError);
        open = next;
    }
}

} // namespace splicor
