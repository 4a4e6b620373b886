/*
 * Builds the portable set of row kernels and picks the set that callers get. The kernel bodies are
 * included inside an unnamed namespace, so a second source file can compile the same text with
 * other flags without clashing at link time. The reference table is filled from the functions
 * here; the fastest table starts as a copy of it and goes through the AVX2 installer, and an
 * instance is handed one of the two.
 */
#include "expr_eval.hpp"

#include "half_float.hpp"

#include "framehost/kit/kernels.hpp"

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

bool isPermanent(const Program &program, int r) {
    for (const Load &l : program.loads)
        if (l.reg == r) return true;
    for (const InputValue &in : program.inputs)
        if (in.reg == r) return true;
    for (auto [reg, value] : program.constants)
        if (reg == r) return true;
    return false;
}

int edgeIndex(int i, int size, bool mirror) {
    if (i >= 0 && i < size) return i;
    // A single sample would make the period below 0 and the modulo a division by zero, so size 1
    // clamps even when mirroring.
    if (!mirror || size == 1) return i < 0 ? 0 : size - 1;
    // Reflection about both edges repeats with this period.
    int period = 2 * (size - 1);
    // The % operator keeps the sign of i, hence the correction below. With size 5 the period is 8:
    // i = -2 gives k = 6 and reads 2, and i = 5 gives k = 5 and reads 3.
    int k = i % period;
    if (k < 0) k += period;
    return k < size ? k : period - k;
}

void execute(const Program &program, float *const *lanes, int n) { executeRows(program, lanes, n); }
void loadU8(const uint8_t *src, float *dst, int n) { loadU8Rows(src, dst, n); }
void loadU16(const uint16_t *src, float *dst, int n) { loadU16Rows(src, dst, n); }
void loadHalf(const uint16_t *__restrict src, float *__restrict dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = halfToFloat(src[i]);
}
void loadFloat(const float *src, float *dst, int n) { std::memcpy(dst, src, size_t(n) * sizeof(float)); }

void storeU8(const float *src, uint8_t *dst, int n, float maxValue) { storeU8Rows(src, dst, n, maxValue); }
void storeU16(const float *src, uint16_t *dst, int n, float maxValue) { storeU16Rows(src, dst, n, maxValue); }
void storeHalf(const float *__restrict src, uint16_t *__restrict dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = floatToHalf(src[i]);
}
void storeFloat(const float *src, float *dst, int n) { std::memcpy(dst, src, size_t(n) * sizeof(float)); }

const Kernels &referenceKernels() {
    static const Kernels k{execute, loadU8, loadU16, storeU8, storeU16, integerKernels<int16_t>(),
                           integerKernels<int32_t>()};
    return k;
}

const Kernels &fastestKernels() {
    static const Kernels k = [] {
        Kernels t = referenceKernels();
        fh::kit::InstallKernels(t, fh::kit::CpuLevel::Avx2,
                                {fh::kit::Installer<Kernels>{fh::kit::CpuLevel::Avx2, InstallExprKernelsAVX2}});
        return t;
    }();
    return k;
}

const Kernels &instanceKernels() { return fh::kit::InstanceTable(referenceKernels(), fastestKernels()); }

} // namespace fh::expr
