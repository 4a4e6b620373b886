/*
 * Turns raw bytes into glyph numbers, cuts them into lines and computes where lines go. The order
 * matters: sanitise_text leaves LF as the only line break, which is what split_text searches for,
 * and the line count and lengths then feed the two position functions.
 */
#include "text_layout.hpp"

#include "font_bitmap.hpp"

namespace glyphon {

namespace {

// Distance of the text from the frame edges, in pixels.
constexpr int kMargin = 16;

// The glyph number of byte b of the Windows-1252 upper half: its five
// undefined codes (129, 141, 143, 144, 157) are dropped from the font.
unsigned char upper_half_glyph(unsigned char b) {
    switch (b) {
    case 129: case 141: case 143: case 144: case 157: return '_';
    case 142: return 140;
    default: break;
    }
    // Each range shifts down by the number of codes dropped before it: 130 becomes 129, 145
    // becomes 141 and 255 becomes 250.
    if (b >= 130 && b <= 140) return b - 1;
    if (b >= 145 && b <= 156) return b - 4;
    if (b >= 158) return b - 5;
    return b; // 128, the euro sign
}

} // namespace

// Rewrites in place; out never passes i, so no unread byte is overwritten.
void sanitise_text(std::string &text) {
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b == 13) {
            // The CR is skipped and the LF is copied on the next round.
            if (i + 1 < text.size() && text[i + 1] == 10) continue;
            b = 10;
        } else if (b < 32 && b != 10) {
            b = '_';
        } else if (b > 128) {
            b = upper_half_glyph(b);
        }
        text[out++] = static_cast<char>(b);
    }
    text.resize(out);
}

std::vector<std::string_view> split_text(std::string_view text, int max_width, int max_height) {
    std::vector<std::string_view> lines;
    const int per_line = max_width / kGlyphWidth;
    const int max_lines = max_height / kGlyphHeight;
    // A wrap width of 0 would cut empty pieces forever.
    if (per_line <= 0 || max_lines <= 0) return lines;
    const size_t width = size_t(per_line);
    size_t start = 0;
    for (;;) {
        size_t stop = text.find('\n', start);
        std::string_view line = text.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
        // A line of exactly width characters stays whole, so no empty piece follows it.
        while (line.size() > width) {
            lines.push_back(line.substr(0, width));
            if (int(lines.size()) == max_lines) return lines;
            line.remove_prefix(width);
        }
        lines.push_back(line);
        if (int(lines.size()) == max_lines || stop == std::string_view::npos) return lines;
        start = stop + 1;
    }
}

// Three lines at alignment 2 on a 480 pixel high frame start at 480 - 48 - 16 = 416.
int first_line_top(int alignment, int frame_height, int line_count) {
    const int block = kGlyphHeight * line_count;
    if (alignment <= 3) return frame_height - block - kMargin;
    if (alignment <= 6) return (frame_height - block) / 2;
    return kMargin;
}

int line_left(int alignment, int frame_width, int line_length) {
    const int span = kGlyphWidth * line_length;
    // The remainder gives the keypad column: 1, 4, 7 are left, 2, 5, 8 centre, and 3, 6, 9 leave 0
    // for right.
    switch (alignment % 3) {
    case 1: return kMargin;
    case 2: return (frame_width - span) / 2;
    default: return frame_width - span - kMargin;
    }
}

} // namespace glyphon
