// The evaluator's row kernels for AVX2 (built with the AVX2 flags),
// reached only through InstallExprKernelsAVX2 after the CPU check.
#include "expr_eval.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace fh::expr {
namespace {

#include "expr_kernels_body.hpp"
#include "expr_integer_kernels_body.hpp"

} // namespace

void InstallExprKernelsAVX2(Kernels &kernels) {
    kernels.execute = executeRows;
    kernels.loadU8 = loadU8Rows;
    kernels.loadU16 = loadU16Rows;
    kernels.storeU8 = storeU8Rows;
    kernels.storeU16 = storeU16Rows;
    kernels.i16 = integerKernels<int16_t>();
    kernels.i32 = integerKernels<int32_t>();
}

} // namespace fh::expr
