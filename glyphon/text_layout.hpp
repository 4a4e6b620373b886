// Turning a byte string into the lines drawn on a frame and their places.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace glyphon {

// Maps every byte to a glyph number in place: CR LF becomes LF, a lone CR
// becomes LF, other control bytes and the undefined Windows-1252 codes
// become "_", the rest of the Windows-1252 upper half moves down to close
// the gaps.  The result holds only LF and glyph numbers 32..250.
void sanitise_text(std::string &text);

// Splits at LF (the part after the last LF is a line too, even when empty),
// hard-wraps lines longer than max_width / 8 characters and keeps the first
// max_height / 16 lines.  No lines when not even one character or one line
// fits.  The views point into text.
std::vector<std::string_view> split_text(std::string_view text, int max_width, int max_height);

// Top row of the first of line_count lines, for a numeric-keypad alignment
// (1..9) on a frame frame_height pixels high.
int first_line_top(int alignment, int frame_height, int line_count);

// Left column of a line of line_length characters.
int line_left(int alignment, int frame_width, int line_length);

} // namespace glyphon
