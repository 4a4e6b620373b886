// Per-block distortion kernels over float planes: SAD, SATD, block sum and
// block copy, one template per family over block width W and height H, and
// the four 257x257 dispatch tables indexed [width][height].
//
// Pointers are byte pointers to float rows, pitches in bytes (any multiple
// of 4).  Every sample is widened to double before it is combined; sums are
// kept in double.  SAD and block sums accumulate in column lanes (lane k
// takes the columns x = k mod L, L = W up to 4, else 8, rows in order) that
// are added at the end as (l0 + l1) + (l2 + l3), and that plus the same of
// l4..l7: the order is part of the kernel, so vector versions give
// bit-identical results.
//
// The search measures distortions on the 0-255 scale: the kernels that read
// super planes (the "scaled" families) multiply every sample by 255 in
// float as they load it.  The multi-candidate SAD scores several reference
// blocks against one source block widened (and scaled) beforehand, each in
// the lane order above, so its results equal Sad_C's on scaled samples;
// its two-plane form gives a candidate's U SAD plus its V SAD.
#pragma once

#include "vectors/block_sizes.hpp"

#include "framehost/kit/kernels.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

using SADFunction = double (*)(const uint8_t *src, intptr_t srcPitch, const uint8_t *ref, intptr_t refPitch);
using LUMAFunction = double (*)(const uint8_t *src, intptr_t srcPitch);
using COPYFunction = void (*)(uint8_t *dst, intptr_t dstPitch, const uint8_t *src, intptr_t srcPitch);
using WIDENFunction = void (*)(double *dst, const uint8_t *src, intptr_t srcPitch);
// src: W*H doubles, row after row; sads[i] = the SAD of refs[i], i < count.
using SADMultiFunction = void (*)(const double *src, const uint8_t *const *refs, intptr_t refPitch, int count,
                                  double *sads);
// The same over two planes at once (U and V): sads[i] = the SAD of refsU[i]
// against srcU plus that of refsV[i] against srcV, added in that order.
using SADPairMultiFunction = void (*)(const double *srcU, const double *srcV, const uint8_t *const *refsU,
                                      const uint8_t *const *refsV, intptr_t pitchU, intptr_t pitchV, int count,
                                      double *sads);

// A super sample as the search sees it.  This is exactly what std.Expr
// "x 255 *" would store: its float path multiplies float lanes by the
// immediate 255.0f, one rounded product per sample, never contracted.  So
// forming the product here, in float and before widening, gives the same
// bits as reading a scaled copy of the super frame.
inline constexpr float kSearchScale = 255.0f;
inline float ScaledSample(float x) { return x * kSearchScale; }

namespace blockkernel_detail {

inline const float *Row(const uint8_t *p, intptr_t pitch, int y) {
    return reinterpret_cast<const float *>(p + pitch * y);
}

template <int W>
inline constexpr int kLanes = W < 4 ? W : (W < 8 ? 4 : 8);

template <int L>
inline double SumLanes(const double (&acc)[L]) {
    if constexpr (L == 1) return acc[0];
    else if constexpr (L == 2) return acc[0] + acc[1];
    else if constexpr (L == 4) return (acc[0] + acc[1]) + (acc[2] + acc[3]);
    else return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

// One 4-sample SATD row stage input: the differences of row r.
inline void SatdRow4(const double d[4], double a[4]) {
    const double s01 = d[0] + d[1], m01 = d[0] - d[1];
    const double s23 = d[2] + d[3], m23 = d[2] - d[3];
    a[0] = m23 + m01;
    a[1] = (s23 + m23) + (s01 + m01);
    a[2] = m01 - m23;
    a[3] = (s01 + m01) - (s23 + m23);
}

inline void SatdRow8(const double d[8], double b[8]) {
    const double p0 = d[0] + d[4], p1 = d[1] + d[5], p2 = d[2] + d[6], p3 = d[3] + d[7];
    b[0] = (d[4] + d[5]) + (d[6] + d[7]);
    b[1] = (p0 + p1) + (p2 + p3);
    b[2] = (d[4] - d[5]) + (d[6] - d[7]);
    b[3] = (p0 - p1) + (p2 - p3);
    b[4] = (d[4] + d[5]) - (d[6] + d[7]);
    b[5] = (p0 + p1) - (p2 + p3);
    b[6] = (d[4] - d[5]) - (d[6] - d[7]);
    b[7] = (p0 - p1) - (p2 - p3);
}

// Column stage over N positions of four row-stage outputs q[row][pos].
template <int N>
inline double SatdColumns(const double (&q)[4][N]) {
    double sum = 0.0;
    for (int c = 0; c < N; ++c) {
        const double s01 = q[0][c] + q[1][c], m01 = q[0][c] - q[1][c];
        const double s23 = q[2][c] + q[3][c], m23 = q[2][c] - q[3][c];
        sum += ((std::fabs(s01 + s23) + std::fabs(s01 - s23)) + std::fabs(m01 + m23)) + std::fabs(m01 - m23);
    }
    return sum;
}

// The SAD of one reference block, its samples taken as refSample(r),
// against source rows srcRow(y) of floats or doubles, in the lane order
// above.
template <int W, int H, typename SrcRow, typename RefSample>
double SadLanes(SrcRow srcRow, const uint8_t *ref, intptr_t refPitch, RefSample refSample) {
    constexpr int L = kLanes<W>;
    double acc[L] = {};
    for (int y = 0; y < H; ++y) {
        const auto *s = srcRow(y);
        const float *r = Row(ref, refPitch, y);
        for (int x = 0; x < W; x += L)
            for (int k = 0; k < L; ++k) acc[k] += std::fabs(double(s[x + k]) - double(refSample(r[x + k])));
    }
    return SumLanes(acc);
}

} // namespace blockkernel_detail

template <int W, int H>
double Sad_C(const uint8_t *src, intptr_t srcPitch, const uint8_t *ref, intptr_t refPitch) {
    using namespace blockkernel_detail;
    return SadLanes<W, H>([&](int y) { return Row(src, srcPitch, y); }, ref, refPitch, [](float v) { return v; });
}

// src: a block of ScaledWiden_C; the reference samples are scaled.
template <int W, int H>
void ScaledSadMulti_C(const double *src, const uint8_t *const *refs, intptr_t refPitch, int count, double *sads) {
    using namespace blockkernel_detail;
    for (int i = 0; i < count; ++i)
        sads[i] = SadLanes<W, H>([&](int y) { return src + W * y; }, refs[i], refPitch,
                                 [](float v) { return ScaledSample(v); });
}

template <int W, int H>
void ScaledSadPairMulti_C(const double *srcU, const double *srcV, const uint8_t *const *refsU,
                          const uint8_t *const *refsV, intptr_t pitchU, intptr_t pitchV, int count, double *sads) {
    for (int i = 0; i < count; ++i) {
        double u, v;
        ScaledSadMulti_C<W, H>(srcU, refsU + i, pitchU, 1, &u);
        ScaledSadMulti_C<W, H>(srcV, refsV + i, pitchV, 1, &v);
        sads[i] = u + v;
    }
}

// The block scaled, as W*H doubles, row after row, for ScaledSadMulti_C.
template <int W, int H>
void ScaledWiden_C(double *dst, const uint8_t *src, intptr_t srcPitch) {
    for (int y = 0; y < H; ++y) {
        const float *s = blockkernel_detail::Row(src, srcPitch, y);
        for (int x = 0; x < W; ++x) dst[W * y + x] = double(ScaledSample(s[x]));
    }
}

// The block scaled, as floats: what the plain kernels read in the search.
template <int W, int H>
void ScaledCopy_C(uint8_t *dst, intptr_t dstPitch, const uint8_t *src, intptr_t srcPitch) {
    for (int y = 0; y < H; ++y) {
        float *d = reinterpret_cast<float *>(dst + dstPitch * y);
        const float *s = blockkernel_detail::Row(src, srcPitch, y);
        for (int x = 0; x < W; ++x) d[x] = ScaledSample(s[x]);
    }
}

template <int W, int H>
double Luma_C(const uint8_t *src, intptr_t srcPitch) {
    using namespace blockkernel_detail;
    constexpr int L = kLanes<W>;
    double acc[L] = {};
    for (int y = 0; y < H; ++y) {
        const float *s = Row(src, srcPitch, y);
        for (int x = 0; x < W; x += L)
            for (int k = 0; k < L; ++k) acc[k] += double(s[x + k]);
    }
    return SumLanes(acc);
}

template <int W, int H>
void Copy_C(uint8_t *dst, intptr_t dstPitch, const uint8_t *src, intptr_t srcPitch) {
    for (int y = 0; y < H; ++y) std::memcpy(dst + dstPitch * y, src + srcPitch * y, size_t(W) * 4);
}

// SATD: one 4x4 tile for 4x4 blocks, 8x4 tiles (row of tiles by row of
// tiles, left to right) for wider blocks; each tile is half its sum.
template <int W, int H>
double Satd_C(const uint8_t *src, intptr_t srcPitch, const uint8_t *ref, intptr_t refPitch) {
    using namespace blockkernel_detail;
    static_assert(W == 4 ? H == 4 : (W % 8 == 0 && H % 4 == 0));
    constexpr int N = W == 4 ? 4 : 8;
    double total = 0.0;
    for (int ty = 0; ty < H; ty += 4) {
        for (int tx = 0; tx < W; tx += N) {
            double q[4][N];
            for (int r = 0; r < 4; ++r) {
                const float *s = Row(src, srcPitch, ty + r) + tx;
                const float *f = Row(ref, refPitch, ty + r) + tx;
                double d[N];
                for (int k = 0; k < N; ++k) d[k] = double(s[k]) - double(f[k]);
                if constexpr (N == 4) SatdRow4(d, q[r]);
                else SatdRow8(d, q[r]);
            }
            total += SatdColumns(q) * 0.5;
        }
    }
    return total;
}

// The instantiated sizes of each family; Sad_C and Copy_C cover every size
// of kBlockSizes.
inline constexpr BlockSize kLumaSizes[] = {
    {2, 2},    {4, 4},    {8, 4},     {8, 8},     {16, 2},    {16, 8},    {16, 16},
    {32, 16},  {32, 32},  {32, 64},   {64, 16},   {64, 32},   {64, 64},   {64, 128},
    {128, 32}, {128, 64}, {128, 128}, {128, 256}, {256, 64}, {256, 128}, {256, 256}};
inline constexpr BlockSize kSatdSizes[] = {{4, 4}, {8, 8}, {16, 16}, {32, 32}, {64, 64}, {128, 128}, {256, 256}};

// Calls fill.template operator()<W, H>() for every size of a list.
template <const auto &Sizes, typename Fill, size_t... I>
void ForEachBlockSize(Fill &&fill, std::index_sequence<I...>) {
    (fill.template operator()<Sizes[I].w, Sizes[I].h>(), ...);
}
template <const auto &Sizes, typename Fill>
void ForEachBlockSize(Fill &&fill) {
    ForEachBlockSize<Sizes>(fill, std::make_index_sequence<std::size(Sizes)>{});
}

inline constexpr int kKernelTableSize = 257;

// The four dispatch tables.  Filled once, on first use, and never written
// afterwards (threads only read them).
struct BlockKernelTables {
    SADFunction sads[kKernelTableSize][kKernelTableSize];
    LUMAFunction lumas[kKernelTableSize][kKernelTableSize];
    COPYFunction blits[kKernelTableSize][kKernelTableSize];
    SADFunction satds[kKernelTableSize][kKernelTableSize];
    // Reading super planes scaled, in the sizes of sads.
    SADMultiFunction scaledSadMultis[kKernelTableSize][kKernelTableSize];
    SADPairMultiFunction scaledSadPairMultis[kKernelTableSize][kKernelTableSize];
    WIDENFunction scaledWidens[kKernelTableSize][kKernelTableSize];
    COPYFunction scaledBlits[kKernelTableSize][kKernelTableSize];
};

// The tables a new filter instance takes: the references, with faster
// versions in the entries the CPU supports up to the instance's level
// (fh::kit::InstanceCpuLevel), or the references alone when
// FH_SCALAR_KERNELS forces them.  The instance keeps the tables it took.
// Entries of sizes a family lacks are null.  Sizes outside 0..256 have no
// entry: use the lookups below.
const BlockKernelTables &BlockKernels();
// The tables of the levels up to `limit` this CPU runs; one per level.
const BlockKernelTables &BlockKernelsUpTo(fh::kit::CpuLevel limit);
// The scalar references only, for checking the faster versions.
const BlockKernelTables &ReferenceBlockKernels();
// The fastest entries this CPU runs.
const BlockKernelTables &FastestBlockKernels();

SADFunction SadKernel(const BlockKernelTables &tables, int w, int h);
LUMAFunction LumaKernel(const BlockKernelTables &tables, int w, int h);
COPYFunction CopyKernel(const BlockKernelTables &tables, int w, int h);
SADFunction SatdKernel(const BlockKernelTables &tables, int w, int h);
SADMultiFunction ScaledSadMultiKernel(const BlockKernelTables &tables, int w, int h);
SADPairMultiFunction ScaledSadPairMultiKernel(const BlockKernelTables &tables, int w, int h);
WIDENFunction ScaledWidenKernel(const BlockKernelTables &tables, int w, int h);
COPYFunction ScaledCopyKernel(const BlockKernelTables &tables, int w, int h);
// The same in the tables a new instance takes.
SADFunction SadKernel(int w, int h);
LUMAFunction LumaKernel(int w, int h);
COPYFunction CopyKernel(int w, int h);
SADFunction SatdKernel(int w, int h);
