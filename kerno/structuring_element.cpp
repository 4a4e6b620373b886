#include "structuring_element.hpp"

namespace kerno {

const SElemFunc SElemFuncs[4] = {SquareSElem, DiamondSElem, CircleSElem, nullptr};

std::optional<size_t> element_bytes(int size) {
    if (size < 2) return std::nullopt;
    const int64_t e = element_side(size);
    // e <= 2^31, so e * e fits in 64 bits.
    const uint64_t bytes = uint64_t(e) * uint64_t(e);
    if (bytes > kMaxElementBytes) return std::nullopt;
    return size_t(bytes);
}

} // namespace kerno
