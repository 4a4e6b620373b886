/*
 * Decides whether a program can run on integer lanes by interval arithmetic. Loads, positions and
 * constants get a starting range, each instruction's result range is derived from those of its
 * operands in program order, and the answer falls back to Float as soon as a value may be
 * fractional, unknown or beyond 2^24 in size. Otherwise the span of all register ranges picks the
 * narrower or wider integer lane.
 */
#include "expr_integer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace fh::expr {
namespace {

// Float holds every integer up to 2^24 exactly; a bound this small also
// keeps every product of two ranges within int64_t.
constexpr int64_t kExact = int64_t(1) << 24;

// The comparison is negated so that NaN, for which it is false, is rejected as well. It also comes
// before the int64_t conversion, which is only defined for values that fit.
std::optional<ValueRange> constantRange(float v) {
    if (!(std::fabs(v) <= float(kExact)) || std::trunc(v) != v) return std::nullopt;
    return ValueRange{int64_t(v), int64_t(v)};
}

// The smallest k with every value of r in [-2^k, 2^k - 1].
int bitWidth(const ValueRange &r) {
    // A negative bound needs one less than its size, as -2^k itself fits: both {0, 255} and {-256,
    // 10} give m = 255 and k = 8.
    const int64_t m = std::max(r.hi, -r.lo - 1);
    int k = 0;
    while ((int64_t(1) << k) <= m) ++k;
    return k;
}

// Anding two non-negative values cannot exceed the smaller. Otherwise no bit above the wider
// operand can appear: or of {0, 255} and {0, 256} is bounded by 511.
ValueRange bitwise(Op op, const ValueRange &a, const ValueRange &b) {
    if (op == Op::BitAnd && a.lo >= 0 && b.lo >= 0) return {0, std::min(a.hi, b.hi)};
    const int64_t top = (int64_t(1) << std::max(bitWidth(a), bitWidth(b))) - 1;
    if (a.lo >= 0 && b.lo >= 0) return {0, top};
    return {-top - 1, top};
}

// The remainder takes the sign of the dividend and stays below the divisor in size: {-10, 20} by
// {3, 7} gives {-6, 6}. The caller has excluded a divisor range containing 0.
ValueRange remainder(const ValueRange &a, const ValueRange &b) {
    const int64_t m = std::max(std::llabs(b.lo), std::llabs(b.hi)) - 1;
    if (a.lo >= 0) return {0, std::min(a.hi, m)};
    if (a.hi <= 0) return {std::max(a.lo, -m), 0};
    return {std::max(a.lo, -m), std::min(a.hi, m)};
}

// The extremes of a product lie at the corners, but signs decide which, so all four are tried.
ValueRange product(const ValueRange &a, const ValueRange &b) {
    const int64_t p[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
    return {*std::min_element(p, p + 4), *std::max_element(p, p + 4)};
}

bool isUnary(Op op) {
    switch (op) {
    case Op::Not:
    case Op::Abs:
    case Op::Sqrt:
    case Op::Exp:
    case Op::Log:
    case Op::Sin:
    case Op::Cos:
    case Op::Trunc:
    case Op::Round:
    case Op::Floor:
    case Op::BitNot: return true;
    default: return false;
    }
}

// The range of the op's result, or nullopt when it may leave the integers.
std::optional<ValueRange> resultRange(Op op, const ValueRange &a, const ValueRange &b, const ValueRange &c) {
    constexpr ValueRange kTruth{0, 1};
    switch (op) {
    case Op::Add: return ValueRange{a.lo + b.lo, a.hi + b.hi};
    case Op::Sub: return ValueRange{a.lo - b.hi, a.hi - b.lo};
    case Op::Mul: return product(a, b);
    case Op::Mod:
        // A divisor that may be 0 has no integer remainder.
        if (b.lo <= 0 && b.hi >= 0) return std::nullopt;
        return remainder(a, b);
    case Op::Gt:
    case Op::Lt:
    case Op::Eq:
    case Op::Ge:
    case Op::Le:
    case Op::And:
    case Op::Or:
    case Op::Xor:
    case Op::Not: return kTruth;
    case Op::Min: return ValueRange{std::min(a.lo, b.lo), std::min(a.hi, b.hi)};
    case Op::Max: return ValueRange{std::max(a.lo, b.lo), std::max(a.hi, b.hi)};
    case Op::Abs:
        if (a.lo >= 0) return a;
        if (a.hi <= 0) return ValueRange{-a.hi, -a.lo};
        return ValueRange{0, std::max(-a.lo, a.hi)};
    case Op::Trunc:
    case Op::Round:
    case Op::Floor: return a;
    case Op::BitAnd:
    case Op::BitOr:
    case Op::BitXor: return bitwise(op, a, b);
    case Op::BitNot: return ValueRange{-a.hi - 1, -a.lo - 1};
    // The condition a does not narrow the result; either branch counts as possible.
    case Op::Select: return ValueRange{std::min(b.lo, c.lo), std::max(b.hi, c.hi)};
    case Op::Div:
    case Op::Sqrt:
    case Op::Exp:
    case Op::Log:
    case Op::Pow:
    case Op::Sin:
    case Op::Cos: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

Lanes lanesFor(const Program &program, const std::vector<std::optional<ValueRange>> &clips, PlaneShape plane) {
    std::vector<std::optional<ValueRange>> regs(size_t(program.numRegs));
    for (const Load &l : program.loads) {
        if (l.clip < 0 || size_t(l.clip) >= clips.size() || !clips[size_t(l.clip)]) return Lanes::Float;
        regs[l.reg] = clips[size_t(l.clip)];
    }
    for (const InputValue &in : program.inputs) {
        if (in.kind == Input::X) regs[in.reg] = ValueRange{0, std::max(plane.width - 1, 0)};
        else if (in.kind == Input::Y) regs[in.reg] = ValueRange{0, std::max(plane.height - 1, 0)};
        else return Lanes::Float;
    }
    for (auto [reg, value] : program.constants)
        if (!(regs[reg] = constantRange(value))) return Lanes::Float;

    int64_t lo = 0, hi = 0;
    const auto widen = [&](const ValueRange &r) {
        // The span starts at 0 and only grows, so it covers intermediate results as well as the
        // final one.
        lo = std::min(lo, r.lo);
        hi = std::max(hi, r.hi);
        return r.lo >= -kExact && r.hi <= kExact;
    };
    // At this point just the loads, inputs and constants have a range; registers still to be
    // computed are skipped.
    for (const std::optional<ValueRange> &r : regs)
        if (r && !widen(*r)) return Lanes::Float;
    for (const Instr &in : program.code) {
        // Operands an op does not read may name any register.
        const std::optional<ValueRange> none = ValueRange{};
        const std::optional<ValueRange> &a = regs[in.a];
        const std::optional<ValueRange> b =
            isUnary(in.op) ? none : in.bIsImmediate ? constantRange(in.immediate) : regs[in.b];
        const std::optional<ValueRange> &c = in.op == Op::Select ? regs[in.c] : none;
        if (!a || !b || !c) return Lanes::Float;
        const std::optional<ValueRange> r = resultRange(in.op, *a, *b, *c);
        if (!r || !widen(*r)) return Lanes::Float;
        // Set after the operands are read, since dst may be one of them and a register can be
        // reused with a new range.
        regs[in.dst] = r;
    }
    if (!regs[program.result]) return Lanes::Float;
    // A sample of 0 to 255 times 128 reaches 32640 and stays in Int16; times 129 it reaches 32895
    // and needs Int32.
    return lo >= INT16_MIN && hi <= INT16_MAX ? Lanes::Int16 : Lanes::Int32;
}

} // namespace fh::expr
