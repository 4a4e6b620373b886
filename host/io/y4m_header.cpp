/*
 * Turns the text of a YUV4MPEG2 stream header into a StreamInfo and finds where a frame header
 * ends. parseStreamHeader splits the line at spaces and dispatches on a field's first letter,
 * handing numbers, ratios and the C field to the helpers above it. The size checks wait until the
 * loop is done, because fields may come in any order and the subsampling depends on C. Bad input
 * leaves as a HeaderError, and nothing is kept between calls.
 */
#include "y4m_header.hpp"

#include "framehost/quoted.hpp"

#include <charconv>
#include <string>

namespace fh::y4m {
namespace {

constexpr std::string_view kMagic = "YUV4MPEG2";

// from_chars would accept a leading minus, so signs are refused first; a result is therefore never
// negative, which lets parseStreamHeader use -1 for a size not given. The whole text must be
// consumed: "25" gives 25, while "25x", an empty text and a value too large for int64_t throw.
int64_t parseCount(std::string_view text, std::string_view what) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || text.front() == '-' || text.front() == '+' || ec != std::errc() ||
        end != text.data() + text.size())
        throw HeaderError("invalid " + std::string(what) + " " + fh::quoted(text) + " in the stream header");
    return v;
}

// Splits at the first colon, so "30000:1001" gives 30000 and 1001; a second colon lands in the
// denominator's text and fails there.
void parseRatio(std::string_view text, std::string_view what, int64_t &num, int64_t &den) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        throw HeaderError("invalid " + std::string(what) + " " + fh::quoted(text) + " in the stream header");
    num = parseCount(text.substr(0, colon), what);
    den = parseCount(text.substr(colon + 1), what);
}

// "420jpeg", "422p10", "mono", "mono16", ...
void parseColorspace(std::string_view tag, StreamInfo &s) {
    auto bad = [&] { return HeaderError("unsupported colorspace " + fh::quoted("C" + std::string(tag))); };
    struct Base {
        std::string_view name;
        Family family;
        int ssw, ssh, location;
    };
    // The first name that starts the tag wins, so the longer 420 names must precede plain "420";
    // otherwise "420jpeg" would leave "jpeg" to be read as a depth and be refused. ssw and ssh are
    // shifts: 2 for "411" means chroma at a quarter of the width.
    static constexpr Base bases[] = {
        {"420jpeg", Family::YUV, 1, 1, 1}, {"420mpeg2", Family::YUV, 1, 1, 0}, {"420paldv", Family::YUV, 1, 1, 2},
        {"420", Family::YUV, 1, 1, -1},    {"422", Family::YUV, 1, 0, -1},     {"444", Family::YUV, 0, 0, -1},
        {"411", Family::YUV, 2, 0, -1},    {"mono", Family::Gray, 0, 0, -1},
    };
    for (const Base &b : bases) {
        if (tag.substr(0, b.name.size()) != b.name) continue;
        std::string_view rest = tag.substr(b.name.size());
        int bits = 8;
        if (!rest.empty()) {
            // High bit depths: "p10" after a YUV layout, the bare number after "mono".
            bool plain = b.name == "420" || b.name == "422" || b.name == "444" || b.name == "mono";
            if (!plain) throw bad();
            if (b.family == Family::YUV) {
                if (rest.front() != 'p') throw bad();
                rest.remove_prefix(1);
            }
            auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), bits);
            // "422p10" arrives here as "10" and "mono16" as "16"; "422p" arrives empty and is
            // refused, as are trailing characters.
            if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() || bits < 8 || bits > 16)
                throw bad();
        }
        s.family = b.family;
        s.ssw = b.ssw;
        s.ssh = b.ssh;
        s.bits = bits;
        s.chromaLocation = b.location;
        return;
    }
    throw bad();
}

} // namespace

StreamInfo parseStreamHeader(std::string_view line) {
    if (line.substr(0, kMagic.size()) != kMagic || (line.size() > kMagic.size() && line[kMagic.size()] != ' '))
        throw HeaderError("not a YUV4MPEG2 stream (the file must start with \"YUV4MPEG2 \")");
    // Without a C tag the layout is 4:2:0, its siting unstated.
    StreamInfo s;
    int64_t width = -1, height = -1;
    size_t i = kMagic.size();
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i == start) break;
        std::string_view field = line.substr(start, i - start);
        std::string_view value = field.substr(1);
        switch (field[0]) {
        case 'W': width = parseCount(value, "width"); break;
        case 'H': height = parseCount(value, "height"); break;
        case 'F':
            parseRatio(value, "frame rate", s.fpsNum, s.fpsDen);
            if (s.fpsNum == 0 && s.fpsDen == 0) s.fpsDen = 1;  // F0:0: unknown
            else if (s.fpsNum == 0 || s.fpsDen == 0)
                throw HeaderError("invalid frame rate " + fh::quoted("F" + std::string(value)) + " in the stream header");
            break;
        case 'A':
            parseRatio(value, "sample aspect", s.sarNum, s.sarDen);
            // One zero side makes the ratio unusable, so both become 0 for unknown; a frame rate
            // with one zero side is an error instead.
            if (s.sarNum == 0 || s.sarDen == 0) s.sarNum = s.sarDen = 0;
            break;
        case 'I':
            if (value.size() != 1 || std::string_view("ptbm?").find(value[0]) == std::string_view::npos)
                throw HeaderError("invalid interlacing " + fh::quoted("I" + std::string(value)) + " in the stream header");
            s.interlace = value[0];
            break;
        case 'C': parseColorspace(value, s); break;
        case 'X':
            if (value == "COLORRANGE=FULL") s.colorRange = 0;
            else if (value == "COLORRANGE=LIMITED") s.colorRange = 1;
            break;
        default: break;  // unknown fields are ignored, as the format asks
        }
    }
    if (width < 0 || height < 0) throw HeaderError("the stream header lacks the width (W) or height (H)");
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        throw HeaderError("frame size " + std::to_string(width) + "x" + std::to_string(height) +
                          " is out of range (1 to " + std::to_string(kMaxSide) + ")");
    s.width = int(width);
    s.height = int(height);
    // 4:2:0 has ssw = ssh = 1, so a width of 1921 leaves remainder 1 and is refused; "411" needs a
    // width divisible by 4.
    if (s.width % (1 << s.ssw) || s.height % (1 << s.ssh))
        throw HeaderError("frame size " + std::to_string(width) + "x" + std::to_string(height) +
                          " is not a multiple of the chroma subsampling");
    return s;
}

size_t frameHeaderLength(std::string_view bytes) {
    constexpr std::string_view kFrame = "FRAME";
    // The size test guards the index after it, and "FRAMES" fails at that byte. Parameters after a
    // space are skipped unchecked; a bare "FRAME\n" gives 6.
    if (bytes.substr(0, kFrame.size()) != kFrame || bytes.size() <= kFrame.size() ||
        (bytes[kFrame.size()] != '\n' && bytes[kFrame.size()] != ' '))
        throw HeaderError("missing \"FRAME\" header");
    size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) throw HeaderError("the \"FRAME\" header has no end");
    return nl + 1;
}

} // namespace fh::y4m
