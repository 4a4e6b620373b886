// Names of the colour descriptions users pass to the resizers ("709",
// "170m", "limited", ...) and the frame properties that carry them.  Codes
// are those of ITU-T H.273, as in the "_Matrix", "_Transfer" and
// "_Primaries" properties and in zimg's enums.
#pragma once

#include <optional>
#include <string>

namespace fhresize {

enum class Quantity { Matrix, Transfer, Primaries, Range, ChromaLocation };

// The code for a name (or a decimal code), or nothing when unknown.
// Range codes are zimg's: 0 limited, 1 full.
std::optional<int> code_of(Quantity q, const std::string &name);

// The names accepted for a quantity, for error messages.
std::string names_of(Quantity q);

// The frame property carrying a quantity.
const char *property_of(Quantity q);

// "_ColorRange" counts 0 as full and 1 as limited, the other way round from zimg.
inline int range_from_property(int v) { return v == 0 ? 1 : 0; }
inline int range_to_property(int zimg_range) { return zimg_range == 1 ? 0 : 1; }

} // namespace fhresize
