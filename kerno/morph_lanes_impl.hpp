// The lane helpers of the run kernels, in the namespace of the instruction
// set that includes them (KERNO_RUNS_NS).  Always inlined, also into the
// kernels the sanitizers skip.
#pragma once

#include "mirror.hpp"
#include "morph_kernels.hpp"

#include <cstring>

namespace kerno::KERNO_RUNS_NS {

namespace {

template <MorphOp Op, typename L> [[gnu::always_inline]] inline L extreme(L a, L b) {
    if constexpr (Op == MorphOp::Max) return a > b ? a : b;
    else return a < b ? a : b;
}

// Vectors of the target's width, with a scalar tail (GCC vector extensions).
#if defined(__AVX2__)
constexpr int kVectorBytes = 32;
#else
constexpr int kVectorBytes = 16;
#endif
template <typename T> struct VectorOf {
    typedef T type __attribute__((vector_size(kVectorBytes)));
};
template <typename L, typename T> [[gnu::always_inline]] inline L load_lanes(const T *p) {
    L v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T, typename L> [[gnu::always_inline]] inline void store_lanes(T *p, L v) {
    std::memcpy(p, &v, sizeof v);
}

} // namespace

} // namespace kerno::KERNO_RUNS_NS
