// The field shift of filters that warp across field parity (Compensate,
// Flow): a frame's parity comes from tff when it was given, else from the
// "_Field" property of its (super or finest) frame.
#pragma once

#include "plugin/arguments.h"

#include "vsapi3.h"

#include <cstdint>
#include <optional>

struct FieldOrder {
    bool given = false;
    bool tff = false;
};

inline FieldOrder ReadFieldOrder(const VSAPI *vsapi, const VSMap *in) {
    const std::optional<int32_t> tff = ReadOptionalInt(vsapi, in, "tff");
    return FieldOrder{tff.has_value(), tff.value_or(0) != 0};
}

// Whether frame n and its reference nref are fields of opposite positions:
// only then, with sub-pixel vectors, is there a shift to apply.
constexpr bool NeedsFieldShift(bool fields, int pel, int64_t n, int64_t nref) {
    return fields && pel >= 2 && (nref - n) % 2 != 0;
}

// The vertical shift in 1/pel units, +pel/2 when frame n is the top-parity
// field and nref not, -pel/2 the other way round, 0 for equal parities; or
// nullopt when tff was not given and a frame lacks "_Field".
inline std::optional<int> FieldShift(const FieldOrder &order, int pel, int64_t n, const VSFrameRef *frameN,
                                     int64_t nref, const VSFrameRef *frameRef, const VSAPI *vsapi) {
    bool missing = false;
    const auto parity = [&](int64_t k, const VSFrameRef *f) {
        if (order.given) return order.tff != (k % 2 != 0);
        int error = 0;
        const int64_t field = vsapi->propGetInt(vsapi->getFramePropsRO(f), "_Field", 0, &error);
        if (error) missing = true;
        return field != 0;
    };
    const bool source = parity(n, frameN), reference = parity(nref, frameRef);
    if (missing) return std::nullopt;
    if (source && !reference) return pel / 2;
    if (!source && reference) return -pel / 2;
    return 0;
}
