// Which colour description applies on each side of a conversion: the
// arguments first, then the frame's properties, then the defaults of the
// format (RGB full range, YUV and GRAY limited range, chroma on the left).
#pragma once

#include "colorimetry.hpp"
#include "zimg_graph.hpp"

#include <array>
#include <optional>
#include <string>

namespace fhresize {

// One optional value per Quantity, in enum order.
using Requested = std::array<std::optional<int>, 5>;

inline std::optional<int> &at(Requested &r, Quantity q) { return r[size_t(q)]; }
inline const std::optional<int> &at(const Requested &r, Quantity q) { return r[size_t(q)]; }

// props: the values the frame carries (in property numbering converted to
// the codes of Colorimetry), or nothing.
Colorimetry resolve_input(const Requested &args, const Requested &props, const VSVideoFormat &f);

// The output side; `error` says what must be given when a conversion
// between families lacks its matrix (the result is then unusable).
Colorimetry resolve_output(const Requested &args, const Colorimetry &in, const VSVideoFormat &in_format,
                           const VSVideoFormat &out_format, std::string &error);

} // namespace fhresize
