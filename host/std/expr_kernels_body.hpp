// The evaluator's row kernels, compiled once per instruction-set level:
// expr_eval.cpp (the references) and expr_eval_avx2.cpp include this inside
// an anonymous namespace, so each level's copy stays its own.  The loops
// are plain IEEE operations in one order, so every level gives the same
// bits; the functions of <cmath> are the library's in every level.
// Include <cmath>, <cstdint>, <cstring> and <limits> and expr_program.hpp first.

template <typename F>
inline void unary(float *__restrict d, const float *__restrict a, int n, F f) {
    for (int i = 0; i < n; ++i) d[i] = f(a[i]);
}

template <typename F>
inline void binaryRows(float *__restrict d, const float *__restrict a, const float *__restrict b, int n, F f) {
    for (int i = 0; i < n; ++i) d[i] = f(a[i], b[i]);
}

template <typename F>
inline void binaryImmediate(float *__restrict d, const float *__restrict a, float k, int n, F f) {
    for (int i = 0; i < n; ++i) d[i] = f(a[i], k);
}

// The immediate is tested once per row, not per sample; with an immediate, b is passed in but not
// read.
template <typename F>
inline void binary(const Instr &in, float *d, const float *a, const float *b, int n, F f) {
    if (in.bIsImmediate) binaryImmediate(d, a, in.immediate, n, f);
    else binaryRows(d, a, b, n, f);
}

// Exactly 1 or 0, which the > 0 tests of And, Or, Xor, Not and Select read back as true or false,
// so comparisons feed logic ops directly.
inline float truth(bool v) { return v ? 1.0f : 0.0f; }

// Bitwise operands: truncated toward zero and saturated to 32 bits; NaN is 0.
inline int32_t integer(float v) {
    // Must come first: NaN fails both range tests below and would reach the cast, which is
    // undefined for it.
    if (!(v == v)) return 0;
    // The bound is 2^31 because float cannot hold 2^31 - 1; the largest float below it,
    // 2147483520, still converts. The lower test is strict since -2^31 itself fits.
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Clamps to 0 .. maxValue, then rounds halves up: with maxValue 255, 2.5 gives 3, 300 gives 255
// and -4 gives 0.
template <typename T>
inline void storeInteger(const float *__restrict src, T *__restrict dst, int n, float maxValue) {
    for (int i = 0; i < n; ++i) {
        float v = src[i] > 0.0f ? src[i] : 0.0f;  // also sends NaN to 0
        // Clamping before the conversion keeps int(v) defined for huge values and infinity.
        v = v < maxValue ? v : maxValue;
        int t = int(v);
        // The comparison adds 0 or 1 without a branch. Adding 0.5 before truncating would instead
        // turn 0.49999997 into 1, as that float sum rounds up.
        t += (v - float(t)) >= 0.5f;  // exact: v < 2^16
        dst[i] = T(t);
    }
}

// Runs each instruction over all n samples before the next, so an op may only read registers
// already filled. The caller must have filled the load, input and constant registers; the final
// row is left in regs[program.result].
void executeRows(const Program &program, float *const *regs, int n) {
    for (const Instr &in : program.code) {
        float *d = regs[in.dst];
        const float *a = regs[in.a];
        // Looked up for every op, so b and c must be valid register indices even where the op
        // ignores them.
        const float *b = regs[in.b];
        const float *c = regs[in.c];
        switch (in.op) {
        case Op::Add: binary(in, d, a, b, n, [](float x, float y) { return x + y; }); break;
        case Op::Sub: binary(in, d, a, b, n, [](float x, float y) { return x - y; }); break;
        case Op::Mul: binary(in, d, a, b, n, [](float x, float y) { return x * y; }); break;
        case Op::Div: binary(in, d, a, b, n, [](float x, float y) { return x / y; }); break;
        // The result takes the dividend's sign, so -7 mod 3 is -1; a zero divisor gives NaN.
        case Op::Mod: binary(in, d, a, b, n, [](float x, float y) { return std::fmod(x, y); }); break;
        case Op::Gt: binary(in, d, a, b, n, [](float x, float y) { return truth(x > y); }); break;
        case Op::Lt: binary(in, d, a, b, n, [](float x, float y) { return truth(x < y); }); break;
        case Op::Eq: binary(in, d, a, b, n, [](float x, float y) { return truth(x == y); }); break;
        case Op::Ge: binary(in, d, a, b, n, [](float x, float y) { return truth(x >= y); }); break;
        case Op::Le: binary(in, d, a, b, n, [](float x, float y) { return truth(x <= y); }); break;
        // A single & evaluates both sides, with no short-circuit in the loop; zero, negatives and
        // NaN count as false.
        case Op::And: binary(in, d, a, b, n, [](float x, float y) { return truth((x > 0.0f) & (y > 0.0f)); }); break;
        case Op::Or: binary(in, d, a, b, n, [](float x, float y) { return truth((x > 0.0f) | (y > 0.0f)); }); break;
        case Op::Xor: binary(in, d, a, b, n, [](float x, float y) { return truth((x > 0.0f) != (y > 0.0f)); }); break;
        // Written as a negated > rather than <= so that NaN, which counts as false, gives 1.
        case Op::Not: unary(d, a, n, [](float x) { return truth(!(x > 0.0f)); }); break;
        // With a NaN on either side the comparison is false and x is returned, so operand order
        // matters here and in Max.
        case Op::Min: binary(in, d, a, b, n, [](float x, float y) { return y < x ? y : x; }); break;
        case Op::Max: binary(in, d, a, b, n, [](float x, float y) { return y > x ? y : x; }); break;
        case Op::Abs: unary(d, a, n, [](float x) { return std::fabs(x); }); break;
        case Op::Sqrt: unary(d, a, n, [](float x) { return std::sqrt(x); }); break;
        case Op::Exp: unary(d, a, n, [](float x) { return std::exp(x); }); break;
        case Op::Log: unary(d, a, n, [](float x) { return std::log(x); }); break;
        case Op::Pow: binary(in, d, a, b, n, [](float x, float y) { return std::pow(x, y); }); break;
        case Op::Sin: unary(d, a, n, [](float x) { return std::sin(x); }); break;
        case Op::Cos: unary(d, a, n, [](float x) { return std::cos(x); }); break;
        case Op::Trunc: unary(d, a, n, [](float x) { return std::trunc(x); }); break;
        case Op::Round: unary(d, a, n, [](float x) { return std::round(x); }); break;
        case Op::Floor: unary(d, a, n, [](float x) { return std::floor(x); }); break;
        case Op::BitAnd:
            binary(in, d, a, b, n, [](float x, float y) { return float(integer(x) & integer(y)); });
            break;
        case Op::BitOr:
            // The 32-bit result is rounded back to float, so low bits can drop: 16777216 | 1 is
            // 16777217, which returns as 16777216.
            binary(in, d, a, b, n, [](float x, float y) { return float(integer(x) | integer(y)); });
            break;
        case Op::BitXor:
            binary(in, d, a, b, n, [](float x, float y) { return float(integer(x) ^ integer(y)); });
            break;
        case Op::BitNot: unary(d, a, n, [](float x) { return float(~integer(x)); }); break;
        case Op::Select: {
            float *__restrict dd = d;
            const float *__restrict cond = a;
            const float *__restrict yes = b;
            const float *__restrict no = c;
            for (int i = 0; i < n; ++i) {
                float y = yes[i], z = no[i];  // both loaded, so the loop if-converts
                // A NaN condition fails the test and takes the value from no.
                dd[i] = cond[i] > 0.0f ? y : z;
            }
            break;
        }
        }
    }
}

void loadU8Rows(const uint8_t *__restrict src, float *__restrict dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = float(src[i]);
}
void loadU16Rows(const uint16_t *__restrict src, float *__restrict dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = float(src[i]);
}
// maxValue must not exceed 255 here, or 65535 in the 16-bit version, since the final cast to the
// sample type would wrap.
void storeU8Rows(const float *src, uint8_t *dst, int n, float maxValue) { storeInteger(src, dst, n, maxValue); }
void storeU16Rows(const float *src, uint16_t *dst, int n, float maxValue) { storeInteger(src, dst, n, maxValue); }
