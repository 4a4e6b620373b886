/* The library's exported block operations.  A block is 8 x 8 doubles
 * stored row by row, consecutive rows `step` elements apart.  All sums run
 * in the written order, left to right, in double precision. */
#ifndef COSQ_DCT_OPS_H
#define COSQ_DCT_OPS_H

#include <stddef.h>

#define COSQ_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

COSQ_EXPORT extern const double c;  /* 1 / sqrt(2) */
COSQ_EXPORT extern const double pi;

/* matrix[i][j] = factors[i] * factors[j]. */
COSQ_EXPORT void fillFactors(const double factors[8], double matrix[8][8]);
/* table[8 x + u] = cos((2 x + 1) u pi / 16). */
COSQ_EXPORT void fillLUT(double table[64]);
/* Orthonormal 2-D DCT: row pass into dst, then column pass in place;
 * X[u] = k(u) * sum_x s[x] table[8 x + u], k(0) = sqrt(1/8), k(u > 0) = 1/2. */
COSQ_EXPORT void cdct(const double *src, double *dst, ptrdiff_t step, const double *table);
/* Inverse: row pass into dst, then column pass in place;
 * x[n] = 0.5 * (X[0] c + sum_{u >= 1} X[u] table[8 n + u]). */
COSQ_EXPORT void cidct(const double *src, double *dst, ptrdiff_t step, const double *table);
/* block[i][j] *= matrix[i][j]. */
COSQ_EXPORT void multiply(double *block, const double matrix[8][8], ptrdiff_t step);
/* Replaces *value by low when below it and by high when above it; returns
 * the value it found. */
COSQ_EXPORT double clamp(double *value, double low, double high);

#ifdef __cplusplus
}
#endif

#endif /* COSQ_DCT_OPS_H */
