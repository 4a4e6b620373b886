// The texts ClipInfo, CoreInfo, FrameNum and FrameProps draw.
#pragma once

#include "vsapi3.h"

#include <string>

namespace glyphon {

// Size, length, frame rate and format of a clip; "may vary" for the size
// and format of a clip without a constant format and size.
std::string clip_info_text(const VSVideoInfo &vi);

// Version, thread count and frame cache figures of the core.
std::string core_info_text(const VSCoreInfo &info);

// "Frame properties:" and one line per key, in key order.
std::string frame_props_text(const VSMap *props, const VSAPI *vsapi);

} // namespace glyphon
