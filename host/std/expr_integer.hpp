// Which lanes an Expr program may be evaluated on.  Integer lanes give the
// float evaluation's results exactly, faster, when every value the program
// can hold is an integer that float carries exactly:
//   - every load reads an integer clip (its samples' range given; an 8-bit
//     clip 0 .. 255, a 9 to 16-bit clip 0 .. 65535, whatever bits it claims);
//   - the only inputs are X (0 .. width-1) and Y (0 .. height-1): frame
//     numbers and properties are not known at creation;
//   - every constant, immediate included, is integral;
//   - every op is one whose result on integers is an integer: + - * % (a
//     divisor whose range excludes 0), the comparisons, and or xor not,
//     min max abs, trunc round floor, the bitwise ops and ?;
//   - the range of every value, worked out op by op from the ranges of its
//     operands, lies within ±2^24, where float sums and products of
//     integers are exact.
// Then int16_t lanes when every range fits them, else int32_t.  The output
// must be an integer format; its store clamps as the float store does, and
// an integral value rounds to itself.
#pragma once

#include "expr_program.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace fh::expr {

enum class Lanes { Float, Int16, Int32 };

// The values a register can hold, both ends included.
struct ValueRange {
    int64_t lo = 0, hi = 0;
};

// clips[i]: the sample range of clip i, nullopt for a float clip.
Lanes lanesFor(const Program &program, const std::vector<std::optional<ValueRange>> &clips, PlaneShape plane);

} // namespace fh::expr
