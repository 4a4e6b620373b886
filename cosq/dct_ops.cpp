/*
 * Builds the 8 x 8 transforms from one-dimensional passes over a shared cosine table. The table
 * and matrix are filled once; each block then goes through cdct, multiply and cidct. The vector
 * kernels repeat these sums term by term, so changing the order of operations here breaks their
 * identical output.
 */
#include "dct_ops.h"

#include <cmath>

extern "C" {

const double c = 0.7071067811865476;
const double pi = 3.141592653589793;

void fillFactors(const double factors[8], double matrix[8][8]) {
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) matrix[i][j] = factors[i] * factors[j];
}

void fillLUT(double table[64]) {
    // The sample index selects the row: x = 1, u = 2 is stored at 10 as cos(6 pi / 16), about
    // 0.383.
    for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u) table[8 * x + u] = std::cos(double((2 * x + 1) * u) * pi / 16.0);
}

} // extern "C"

namespace {

constexpr double kDc = 0.3535533905932738; // sqrt(1/8)

// One 8-point forward transform of in[0], in[stride], ... into out (same stride).
void forward8(const double *in, ptrdiff_t in_stride, double *out, ptrdiff_t out_stride, const double *table) {
    // The column passes run in place, so results wait here until all eight inputs have been read.
    double res[8];
    for (int u = 0; u < 8; ++u) {
        double sum = in[0] * table[u];
        for (int x = 1; x < 8; ++x) sum += in[in_stride * x] * table[8 * x + u];
        // Eight samples of 100 sum to 800 and give about 282.84 at u = 0; inverse8 turns that back
        // into 0.5 * 282.84 * 0.7071 = 100.
        res[u] = (u == 0 ? kDc : 0.5) * sum;
    }
    for (int u = 0; u < 8; ++u) out[out_stride * u] = res[u];
}

void inverse8(const double *in, ptrdiff_t in_stride, double *out, ptrdiff_t out_stride, const double *table) {
    double res[8];
    for (int n = 0; n < 8; ++n) {
        double sum = in[0] * c;
        for (int u = 1; u < 8; ++u) sum += in[in_stride * u] * table[8 * n + u];
        res[n] = 0.5 * sum;
    }
    for (int n = 0; n < 8; ++n) out[out_stride * n] = res[n];
}

} // namespace

extern "C" {

void cdct(const double *src, double *dst, ptrdiff_t step, const double *table) {
    for (int y = 0; y < 8; ++y) forward8(src + step * y, 1, dst + step * y, 1, table);
    for (int u = 0; u < 8; ++u) forward8(dst + u, step, dst + u, step, table);
}

void cidct(const double *src, double *dst, ptrdiff_t step, const double *table) {
    for (int y = 0; y < 8; ++y) inverse8(src + step * y, 1, dst + step * y, 1, table);
    for (int n = 0; n < 8; ++n) inverse8(dst + n, step, dst + n, step, table);
}

void multiply(double *block, const double matrix[8][8], ptrdiff_t step) {
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) block[step * i + j] = block[step * i + j] * matrix[i][j];
}

double clamp(double *value, double low, double high) {
    const double found = *value;
    // NaN fails both comparisons and stays as it is.
    if (found < low) *value = low;
    else if (found > high) *value = high;
    return found;
}

} // extern "C"
