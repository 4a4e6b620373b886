// AVX2 fetch: eight output samples at once, their scaled vectors formed with
// the reference's integer operations and the samples gathered.  The columns
// left over, and planes too large for 32-bit gather indices, go through the
// reference.
#include "flow/flow_kernels_avx2.hpp"

#include <immintrin.h>

#include <climits>

namespace {

template <int PEL>
void FlowFetch_avx2(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *ref, ptrdiff_t refPitch, const int *vx,
                    ptrdiff_t vxPitch, const int *vy, ptrdiff_t vyPitch, int width, int height, int time256) {
    const ptrdiff_t pitchSamples = refPitch / 4;
    // Gather indices count samples from the row of pel·y; every position
    // lies in the picture, so |index| stays below pel·(height + 1)·pitch.
    if (refPitch % 4 != 0 || int64_t(PEL) * (height + 1) * pitchSamples > INT_MAX) {
        flow_reference::FlowFetch<PEL>(dst, dstPitch, ref, refPitch, vx, vxPitch, vy, vyPitch, width, height,
                                       time256);
        return;
    }
    const __m256i t = _mm256_set1_epi32(time256);
    const __m256i half = _mm256_set1_epi32(128);
    const __m256i pitch = _mm256_set1_epi32(int(pitchSamples));
    const __m256i lanes = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(PEL));
    for (int y = 0; y < height; y++) {
        float *out = reinterpret_cast<float *>(dst + y * dstPitch);
        const int *fx = vx + y * vxPitch;
        const int *fy = vy + y * vyPitch;
        const float *row = reinterpret_cast<const float *>(ref + int64_t(PEL) * y * refPitch);
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m256i ax = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(fx + x));
            const __m256i ay = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(fy + x));
            const __m256i dx = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(t, ax), half), 8);
            const __m256i dy = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(t, ay), half), 8);
            const __m256i column = _mm256_add_epi32(_mm256_add_epi32(lanes, _mm256_set1_epi32(PEL * x)), dx);
            const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(dy, pitch), column);
            _mm256_storeu_ps(out + x, _mm256_i32gather_ps(row, index, 4));
        }
        if (x < width)
            flow_reference::FlowFetch<PEL>(reinterpret_cast<uint8_t *>(out + x), dstPitch,
                                           reinterpret_cast<const uint8_t *>(row) + ptrdiff_t(PEL) * x * 4, refPitch, fx + x, vxPitch, fy + x, vyPitch, width - x, 1, time256);
    }
}

} // namespace

void InstallFlowKernelsAVX2(FlowKernelTable &table) {
    table.fetch[0] = &FlowFetch_avx2<1>;
    table.fetch[1] = &FlowFetch_avx2<2>;
    table.fetch[2] = &FlowFetch_avx2<4>;
}
