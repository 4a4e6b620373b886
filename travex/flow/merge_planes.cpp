/*
 * Builds a picture 2 or 4 times as wide and high from 4 or 16 planes of equal size. Each source
 * row yields 2 or 4 output rows, and each of those interleaves the planes that share a vertical
 * position. The destination must not overlap the sources, since InterleaveRow declares it
 * __restrict.
 */
#include "flow/merge_planes.h"


namespace {

// The pitch counts bytes, so the offset is applied before the cast to words.
inline uint32_t *WordRow(uint8_t *base, ptrdiff_t pitch, ptrdiff_t y) {
    return reinterpret_cast<uint32_t *>(base + y * pitch);
}
inline const uint32_t *WordRow(const uint8_t *base, ptrdiff_t pitch, ptrdiff_t y) {
    return reinterpret_cast<const uint32_t *>(base + y * pitch);
}

// One output row from `Pel` source rows: sample j of source m goes to Pel·j + m.
template <int Pel>
void InterleaveRow(uint32_t *__restrict d, const uint32_t *const *s, int width) {
    for (int j = 0; j < width; j++)
        for (int m = 0; m < Pel; m++) d[Pel * j + m] = s[m][j];
}

} // namespace

void RealMerge4PlanesToBig(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *s0, const uint8_t *s1,
                           const uint8_t *s2, const uint8_t *s3, int width, int height, ptrdiff_t srcPitch) {
    for (int i = 0; i < height; i++) {
        const uint32_t *top[2] = {WordRow(s0, srcPitch, i), WordRow(s1, srcPitch, i)};
        const uint32_t *bottom[2] = {WordRow(s2, srcPitch, i), WordRow(s3, srcPitch, i)};
        InterleaveRow<2>(WordRow(dst, dstPitch, 2 * i), top, width);
        InterleaveRow<2>(WordRow(dst, dstPitch, 2 * i + 1), bottom, width);
    }
}

void RealMerge16PlanesToBig(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *const subPlanes[16], int width,
                            int height, ptrdiff_t srcPitch) {
    for (int i = 0; i < height; i++)
        for (int k = 0; k < 4; k++) {
            const uint32_t *rows[4];
            // With i = 3 and k = 2, output row 14 is woven from row 3 of planes 8 to 11.
            for (int m = 0; m < 4; m++) rows[m] = WordRow(subPlanes[4 * k + m], srcPitch, i);
            InterleaveRow<4>(WordRow(dst, dstPitch, 4 * i + k), rows, width);
        }
}
