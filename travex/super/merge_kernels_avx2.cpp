// AVX2 merge: eight samples of each source row at once, interleaved with
// unpacks and lane permutes (bit moves only); the columns left over go
// through the reference row.
#include "super/merge_kernel_rows.h"
#include "super/merge_kernels.hpp"

#include <immintrin.h>

namespace {

__m256i Load(const uint8_t *row, int j) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 4 * ptrdiff_t(j)));
}
void Store(uint8_t *row, ptrdiff_t sample, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + 4 * sample), v);
}

// a0 b0 a1 b1 ... a7 b7 from the rows a and b.
void Interleave2(uint8_t *dst, const uint8_t *const *s, int width) {
    int j = 0;
    for (; j + 8 <= width; j += 8) {
        const __m256i a = Load(s[0], j), b = Load(s[1], j);
        const __m256i lo = _mm256_unpacklo_epi32(a, b), hi = _mm256_unpackhi_epi32(a, b);
        Store(dst, 2 * ptrdiff_t(j), _mm256_permute2x128_si256(lo, hi, 0x20));
        Store(dst, 2 * ptrdiff_t(j) + 8, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    merge_rows::InterleaveRow<2>(dst, s, j, width);
}

// a0 b0 c0 d0 a1 b1 c1 d1 ... from the rows a, b, c and d: a 4 × 8 transpose.
void Interleave4(uint8_t *dst, const uint8_t *const *s, int width) {
    int j = 0;
    for (; j + 8 <= width; j += 8) {
        const __m256i a = Load(s[0], j), b = Load(s[1], j), c = Load(s[2], j), d = Load(s[3], j);
        const __m256i abLo = _mm256_unpacklo_epi32(a, b), abHi = _mm256_unpackhi_epi32(a, b);
        const __m256i cdLo = _mm256_unpacklo_epi32(c, d), cdHi = _mm256_unpackhi_epi32(c, d);
        const __m256i q0 = _mm256_unpacklo_epi64(abLo, cdLo);  // samples 0 | 4
        const __m256i q1 = _mm256_unpackhi_epi64(abLo, cdLo);  // 1 | 5
        const __m256i q2 = _mm256_unpacklo_epi64(abHi, cdHi);  // 2 | 6
        const __m256i q3 = _mm256_unpackhi_epi64(abHi, cdHi);  // 3 | 7
        const ptrdiff_t at = 4 * ptrdiff_t(j);
        Store(dst, at, _mm256_permute2x128_si256(q0, q1, 0x20));
        Store(dst, at + 8, _mm256_permute2x128_si256(q2, q3, 0x20));
        Store(dst, at + 16, _mm256_permute2x128_si256(q0, q1, 0x31));
        Store(dst, at + 24, _mm256_permute2x128_si256(q2, q3, 0x31));
    }
    merge_rows::InterleaveRow<4>(dst, s, j, width);
}

template <int PEL>
void MergePlanes_avx2(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *const *subPlanes, ptrdiff_t srcPitch,
                      int width, int height) {
    for (int i = 0; i < height; i++)
        for (int k = 0; k < PEL; k++) {
            const uint8_t *sources[PEL];
            merge_rows::RowSources<PEL>(sources, subPlanes, srcPitch, i, k);
            uint8_t *row = dst + (ptrdiff_t(PEL) * i + k) * dstPitch;
            if constexpr (PEL == 2)
                Interleave2(row, sources, width);
            else
                Interleave4(row, sources, width);
        }
}

} // namespace

void InstallMergeKernelsAVX2(MergeKernelTable &table) {
    table.merge[1] = &MergePlanes_avx2<2>;
    table.merge[2] = &MergePlanes_avx2<4>;
}
