// Drawing text onto a host frame.
#pragma once

#include "draw.hpp"
#include "vsapi3.h"

#include <string_view>

namespace glyphon {

// The planes of a writable frame and the sample values for its format.
Canvas canvas_of(VSFrameRef *frame, const VSAPI *vsapi);

// Splits sanitised text to the frame's first plane and draws it with the
// numeric-keypad alignment.  Frames too small for one character or one
// line are left as they are.
void glyphon_text(std::string_view text, int alignment, VSFrameRef *frame, const VSAPI *vsapi);

} // namespace glyphon
