// Evaluation of a compiled Expr program over one chunk of a row, and the
// conversions between sample rows and the lanes it works on: float lanes
// for any program, integer lanes for the programs expr_integer.hpp admits.
#pragma once

#include "expr_program.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fh::expr {

// Lanes per pass: the register file of a long expression stays in L1/L2.
constexpr int kChunk = 256;

// The register file of one evaluation: kChunk lanes of scratch per
// register, and the lanes each register uses in the current chunk.  These
// are its scratch unless pointed elsewhere: a float input row can stand in
// for its load, the output row for the result, which saves a copy each.
// Constants are broadcast (integer lanes only get integral constants that fit).
template <typename T>
class RegisterFile {
public:
    explicit RegisterFile(const Program &program)
        : scratch_(size_t(program.numRegs) * kChunk), lanes_(size_t(program.numRegs)) {
        for (int r = 0; r < program.numRegs; ++r) lanes_[size_t(r)] = scratch(r);
        for (auto [r, value] : program.constants) std::fill(scratch(r), scratch(r) + kChunk, T(value));
    }
    T *scratch(int r) { return scratch_.data() + size_t(r) * kChunk; }
    T *lanes(int r) const { return lanes_[size_t(r)]; }
    void point(int r, T *lanes) { lanes_[size_t(r)] = lanes; }
    T *const *table() const { return lanes_.data(); }

private:
    std::vector<T> scratch_;
    std::vector<T *> lanes_;
};
using Registers = RegisterFile<float>;

// True when register r holds a load, an input or a constant, never an op's result.
bool isPermanent(const Program &program, int r);

// The sample index that position i (which may lie outside 0 .. size-1)
// reads: clamped to the edge, or mirrored without repeating the edge sample.
int edgeIndex(int i, int size, bool mirror);

// Runs the program on lanes [0, n) of every register (loads filled,
// constants broadcast by Registers); the result is in lanes(program.result).
void execute(const Program &program, float *const *lanes, int n);

// Fills the left and right lanes around a row of width samples already at
// row[0 .. width-1] (row[-left] .. row[width+right-1] are valid) with the
// samples the edge rule picks.
template <typename T>
void padRow(T *row, int width, int left, int right, bool mirror) {
    for (int i = -left; i < 0; ++i) row[i] = row[edgeIndex(i, width, mirror)];
    for (int i = width; i < width + right; ++i) row[i] = row[edgeIndex(i, width, mirror)];
}

// Sample rows to float lanes.
void loadU8(const uint8_t *src, float *dst, int n);
void loadU16(const uint16_t *src, float *dst, int n);
void loadHalf(const uint16_t *src, float *dst, int n);
void loadFloat(const float *src, float *dst, int n);

// Float lanes to samples.  Integer stores round to nearest (halves up) and
// clamp to [0, maxValue]; NaN becomes 0.  Float stores do not clamp.
void storeU8(const float *src, uint8_t *dst, int n, float maxValue);
void storeU16(const float *src, uint16_t *dst, int n, float maxValue);

// The row kernels on integer lanes (int16_t or int32_t) of one
// instruction-set level, for programs whose every value fits the lane
// (expr_integer.hpp).  Loads widen the samples; stores clamp to
// [0, maxValue].
template <typename T>
struct IntegerKernels {
    void (*execute)(const Program &program, T *const *lanes, int n);
    void (*loadU8)(const uint8_t *src, T *dst, int n);
    void (*loadU16)(const uint16_t *src, T *dst, int n);
    void (*storeU8)(const T *src, uint8_t *dst, int n, int maxValue);
    void (*storeU16)(const T *src, uint16_t *dst, int n, int maxValue);
};

// The row kernels of one instruction-set level.  The functions above and
// the integer bodies built with them are the references; a faster level
// gives the same bits (a checker compares).
struct Kernels {
    void (*execute)(const Program &program, float *const *lanes, int n);
    void (*loadU8)(const uint8_t *src, float *dst, int n);
    void (*loadU16)(const uint16_t *src, float *dst, int n);
    void (*storeU8)(const float *src, uint8_t *dst, int n, float maxValue);
    void (*storeU16)(const float *src, uint16_t *dst, int n, float maxValue);
    IntegerKernels<int16_t> i16;
    IntegerKernels<int32_t> i32;
};

const Kernels &referenceKernels();
// The fastest level this CPU runs.
const Kernels &fastestKernels();
// What a new Expr instance takes: the fastest, or the references when
// FH_SCALAR_KERNELS is set.
const Kernels &instanceKernels();

// Overwrites the table with the AVX2 kernels; only after the CPU check.
void InstallExprKernelsAVX2(Kernels &kernels);
void storeHalf(const float *src, uint16_t *dst, int n);
void storeFloat(const float *src, float *dst, int n);

} // namespace fh::expr
