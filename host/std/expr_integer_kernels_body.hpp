// The evaluator's row kernels on integer lanes, compiled once per
// instruction-set level like expr_kernels_body.hpp (included after it, in
// the same anonymous namespace).  Only programs that expr_integer.hpp
// admits run here: every operand and result fits T and is the integer the
// float evaluation holds, so each operation is the float one's exact image
// and the casts back to T never wrap.  The ops that can leave the integers
// (division, roots, logarithms, powers, trigonometry) are never admitted.
// Include <algorithm> and <limits> as well.

template <typename T, typename F>
inline void integerUnary(T *__restrict d, const T *__restrict a, int n, F f) {
    for (int i = 0; i < n; ++i) d[i] = T(f(a[i]));
}

template <typename T, typename F>
inline void integerBinary(const Instr &in, T *__restrict d, const T *__restrict a, const T *__restrict b, int n,
                          F f) {
    if (in.bIsImmediate) {
        const T k = T(in.immediate);
        for (int i = 0; i < n; ++i) d[i] = T(f(a[i], k));
    } else {
        for (int i = 0; i < n; ++i) d[i] = T(f(a[i], b[i]));
    }
}

template <typename T>
void executeIntegerRows(const Program &program, T *const *regs, int n) {
    for (const Instr &in : program.code) {
        T *d = regs[in.dst];
        const T *a = regs[in.a];
        const T *b = regs[in.b];
        const T *c = regs[in.c];
        switch (in.op) {
        case Op::Add: integerBinary(in, d, a, b, n, [](T x, T y) { return x + y; }); break;
        case Op::Sub: integerBinary(in, d, a, b, n, [](T x, T y) { return x - y; }); break;
        case Op::Mul: integerBinary(in, d, a, b, n, [](T x, T y) { return x * y; }); break;
        // Truncating, with the dividend's sign, as fmod; the divisor is never 0.
        case Op::Mod: integerBinary(in, d, a, b, n, [](T x, T y) { return x % y; }); break;
        case Op::Gt: integerBinary(in, d, a, b, n, [](T x, T y) { return x > y; }); break;
        case Op::Lt: integerBinary(in, d, a, b, n, [](T x, T y) { return x < y; }); break;
        case Op::Eq: integerBinary(in, d, a, b, n, [](T x, T y) { return x == y; }); break;
        case Op::Ge: integerBinary(in, d, a, b, n, [](T x, T y) { return x >= y; }); break;
        case Op::Le: integerBinary(in, d, a, b, n, [](T x, T y) { return x <= y; }); break;
        case Op::And: integerBinary(in, d, a, b, n, [](T x, T y) { return (x > 0) & (y > 0); }); break;
        case Op::Or: integerBinary(in, d, a, b, n, [](T x, T y) { return (x > 0) | (y > 0); }); break;
        case Op::Xor: integerBinary(in, d, a, b, n, [](T x, T y) { return (x > 0) != (y > 0); }); break;
        case Op::Not: integerUnary(d, a, n, [](T x) { return !(x > 0); }); break;
        case Op::Min: integerBinary(in, d, a, b, n, [](T x, T y) { return y < x ? y : x; }); break;
        case Op::Max: integerBinary(in, d, a, b, n, [](T x, T y) { return y > x ? y : x; }); break;
        case Op::Abs: integerUnary(d, a, n, [](T x) { return x < 0 ? -x : x; }); break;
        case Op::Trunc:
        case Op::Round:
        case Op::Floor: integerUnary(d, a, n, [](T x) { return x; }); break;
        case Op::BitAnd: integerBinary(in, d, a, b, n, [](T x, T y) { return x & y; }); break;
        case Op::BitOr: integerBinary(in, d, a, b, n, [](T x, T y) { return x | y; }); break;
        case Op::BitXor: integerBinary(in, d, a, b, n, [](T x, T y) { return x ^ y; }); break;
        case Op::BitNot: integerUnary(d, a, n, [](T x) { return ~x; }); break;
        case Op::Select: {
            T *__restrict dd = d;
            const T *__restrict cond = a;
            const T *__restrict yes = b;
            const T *__restrict no = c;
            for (int i = 0; i < n; ++i) {
                T y = yes[i], z = no[i];  // both loaded, so the loop if-converts
                dd[i] = cond[i] > 0 ? y : z;
            }
            break;
        }
        case Op::Div:
        case Op::Sqrt:
        case Op::Exp:
        case Op::Log:
        case Op::Pow:
        case Op::Sin:
        case Op::Cos: break;  // never admitted
        }
    }
}

template <typename S, typename T>
void widenRows(const S *__restrict src, T *__restrict dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = T(src[i]);
}

template <typename T, typename S>
void clampRows(const T *__restrict src, S *__restrict dst, int n, int maxValue) {
    // Every value fits T, so clamping to T's top as well changes nothing
    // and keeps the loop as wide as T.
    const T top = T(std::min(maxValue, int(std::numeric_limits<T>::max())));
    for (int i = 0; i < n; ++i) {
        const T v = src[i] > 0 ? src[i] : T(0);
        dst[i] = S(v < top ? v : top);
    }
}

template <typename T>
IntegerKernels<T> integerKernels() {
    return {executeIntegerRows<T>, widenRows<uint8_t, T>, widenRows<uint16_t, T>, clampRows<T, uint8_t>,
            clampRows<T, uint16_t>};
}
