// The arguments of sp.Replace.
#pragma once

#include "framehost/kit/arguments.hpp"

namespace splicor {

// The names here are the keys that buildInstance in splicor_plugin.cpp reads, so a rename has to
// be made in both places. The clips and intervals arrays are paired by index. Surplus strings are
// ignored, but a clip without a string makes the creation fail.
inline constexpr fh::kit::Arg kReplaceArgs[] = {
    {.name = "clip", .type = fh::kit::ArgType::Clip, .meaning = "the main clip, passed through where no interval "
                                                                "names another clip"},
    {.name = "clips", .type = fh::kit::ArgType::Clip, .array = true,
     .rangeText = "constant format and size; the main clip's format, size and length",
     .meaning = "the replacement clips; clip i gives the frames of intervals entry i"},
    {.name = "intervals", .type = fh::kit::ArgType::Data, .array = true,
     .rangeText = "groups \"[first:end]\", \"[first:end:every]\" or \"[first:end:every:offset]\" written back to back",
     .unit = "frame numbers, end exclusive",
     .meaning = "one interval string per replacement clip; strings beyond the number of clips are ignored"},
};

// VapourSynthPluginInit registers the function under this name and derives its signature from this
// object. The name is handed over through data() as a C string, so it must stay a null-terminated
// literal.
inline constexpr fh::kit::FunctionDoc kReplace = {
    "sp", "Replace", kReplaceArgs,
    "Passes the main clip through, except for the frames that the interval strings give to the other clips; such a "
    "frame is taken from the other clip at the same frame number.",
    "a clip with the main clip's format, size and length.",
    "Examples: `[0:10]` selects frames 0 … 9, `[10:20:2]` selects 10, 12, … 18, `[10:20:5:2]` selects 12 and 17, "
    "`[0:5][10:12]` selects 0 … 4, 10 and 11, `[7:7]` selects nothing."};

} // namespace splicor
