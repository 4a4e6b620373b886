// Evaluation of a compiled Expr program over one chunk of a row, and the
// conversions between sample rows and the float lanes it works on.
#pragma once

#include "expr_program.hpp"

#include <cstddef>
#include <cstdint>

namespace fh::expr {

// Lanes per pass: the register file of a long expression stays in L1/L2.
constexpr int kChunk = 256;

// The register file for a program: numRegs rows of kChunk floats, with the
// constants already broadcast.  Loads are written by the caller per chunk.
void fillConstants(const Program &program, float *regs);

// Runs the program on lanes [0, n) of every register; the result is in
// register program.result.
void execute(const Program &program, float *regs, int n);

inline float *reg(float *regs, int r) { return regs + size_t(r) * kChunk; }

// Sample rows to float lanes.
void loadU8(const uint8_t *src, float *dst, int n);
void loadU16(const uint16_t *src, float *dst, int n);
void loadHalf(const uint16_t *src, float *dst, int n);
void loadFloat(const float *src, float *dst, int n);

// Float lanes to samples.  Integer stores round to nearest (halves up) and
// clamp to [0, maxValue]; NaN becomes 0.  Float stores do not clamp.
void storeU8(const float *src, uint8_t *dst, int n, float maxValue);
void storeU16(const float *src, uint16_t *dst, int n, float maxValue);
void storeHalf(const float *src, uint16_t *dst, int n);
void storeFloat(const float *src, float *dst, int n);

} // namespace fh::expr
