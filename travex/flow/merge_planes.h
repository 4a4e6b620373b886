// Interleaving the sub-pixel copies of a padded plane into one picture
// sampled at 1/pel pixel steps.  Samples are copied as raw 32-bit words; all
// sources share one pitch.  Pitches are in bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// dst[2i][2j] = s0[i][j], dst[2i][2j+1] = s1[i][j], dst[2i+1][2j] = s2[i][j],
// dst[2i+1][2j+1] = s3[i][j]: 2·width × 2·height samples.
void RealMerge4PlanesToBig(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *s0, const uint8_t *s1,
                           const uint8_t *s2, const uint8_t *s3, int width, int height, ptrdiff_t srcPitch);

// dst[4i+k][4j+m] = subPlanes[4k+m][i][j]: 4·width × 4·height samples, in
// the sub-plane order of the pyramid (vertical fraction·4 + horizontal).
void RealMerge16PlanesToBig(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *const subPlanes[16], int width,
                            int height, ptrdiff_t srcPitch);
