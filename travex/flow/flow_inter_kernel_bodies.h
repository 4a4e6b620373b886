// Bodies of the scalar reference interpolation kernels, row by row.  Every
// name here has internal linkage, so each kernel translation unit (built
// with its own instruction-set flags) keeps its own copy; include only from
// the kernel files.
#pragma once

#include "flow/flow_inter_kernels.hpp"

#include <algorithm>
#include <cstddef>

namespace {
namespace flowinter {

struct Rows {
    const float *f, *b;   // row pel·y of both frames
    ptrdiff_t pitch;      // in samples
    float F(int column, int dy) const { return f[ptrdiff_t(dy) * pitch + column]; }
    float B(int column, int dy) const { return b[ptrdiff_t(dy) * pitch + column]; }
};

template <int Pel>
inline Rows RowsAt(const FlowInterPlanes &p, int y) {
    const ptrdiff_t pitch = p.refPitch / ptrdiff_t(sizeof(float));
    const ptrdiff_t offset = ptrdiff_t(Pel) * y * pitch;
    return {reinterpret_cast<const float *>(p.prefF) + offset, reinterpret_cast<const float *>(p.prefB) + offset,
            pitch};
}

inline float Median(float a, float b, float c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// T1 = [(255 − mF)·L + mF·((255 − mB)·M + mB·N0) / 256] / 256
// T2 = [(255 − mB)·M + mB·((255 − mF)·L + mF·R0) / 256] / 256
// out = [(256 − t)·T1 + t·T2] / 256
// with L = F displaced by t·VF >> 8, M = B displaced by (256 − t)·VB >> 8,
// N0 and R0 the undisplaced samples.  The mask weights sum to 255.
template <int Pel>
void RealFlowInterRow_C(const FlowInterPlanes &p, int y, int xBegin) {
    const int t = p.time256, u = 256 - p.time256;
    const Rows r = RowsAt<Pel>(p, y);
    const ptrdiff_t k = ptrdiff_t(y) * p.fieldPitch;
    float *dst = reinterpret_cast<float *>(p.dst + ptrdiff_t(y) * p.dstPitch);
    for (int x = xBegin; x < p.width; x++) {
        const int c = Pel * x;
        const double L = r.F(c + ((t * p.VXF[k + x]) >> 8), (t * p.VYF[k + x]) >> 8);
        const double M = r.B(c + ((u * p.VXB[k + x]) >> 8), (u * p.VYB[k + x]) >> 8);
        const double N0 = r.F(c, 0), R0 = r.B(c, 0);
        const double mF = p.mF[k + x], mB = p.mB[k + x];
        const double T1 = ((255 - mF) * L + mF * ((255 - mB) * M + mB * N0) / 256) / 256;
        const double T2 = ((255 - mB) * M + mB * ((255 - mF) * L + mF * R0) / 256) / 256;
        dst[x] = float((u * T1 + t * T2) / 256);
    }
}

// A = median(L, M, K), B = median(L, M, P) on the float samples, with K = F
// displaced by t·VFF >> 8 and P = B displaced by (256 − t)·VBB >> 8;
// out = [t·(mB·A + (255 − mB)·M) / 256 + (256 − t)·(mF·B + (255 − mF)·L) / 256] / 256.
template <int Pel>
void RealFlowInterExtraRow_C(const FlowInterPlanes &p, int y, int xBegin) {
    const int t = p.time256, u = 256 - p.time256;
    const Rows r = RowsAt<Pel>(p, y);
    const ptrdiff_t k = ptrdiff_t(y) * p.fieldPitch;
    float *dst = reinterpret_cast<float *>(p.dst + ptrdiff_t(y) * p.dstPitch);
    for (int x = xBegin; x < p.width; x++) {
        const int c = Pel * x;
        const float L = r.F(c + ((t * p.VXF[k + x]) >> 8), (t * p.VYF[k + x]) >> 8);
        const float M = r.B(c + ((u * p.VXB[k + x]) >> 8), (u * p.VYB[k + x]) >> 8);
        const float K = r.F(c + ((t * p.VXFF[k + x]) >> 8), (t * p.VYFF[k + x]) >> 8);
        const float P = r.B(c + ((u * p.VXBB[k + x]) >> 8), (u * p.VYBB[k + x]) >> 8);
        const double A = Median(L, M, K), B = Median(L, M, P);
        const double mF = p.mF[k + x], mB = p.mB[k + x];
        dst[x] = float((t * (mB * A + (255 - mB) * double(M)) / 256 +
                        u * (mF * B + (255 - mF) * double(L)) / 256) /
                       256);
    }
}

// One output sample of RealFlowInterSimple at column c (finest samples) with
// the displacements of the pixel the vectors belong to.
inline float SimpleSample(const Rows &r, int t, int cF, int dyF, int cB, int dyB, double mF, double mB) {
    if (t == 128) {
        const float A = r.F(cF, dyF), B = r.B(cB, dyB);
        return float((double(A + B) * 256 + double(B - A) * (mF - mB)) / 512);
    }
    const double C = r.F(cF, dyF), D = r.B(cB, dyB);
    return float(((256 - t) * ((255 - mF) * C + mF * D) + t * ((255 - mB) * D + mB * C)) / 65536);
}

// At t = 128: A = F displaced by VF >> 1, B = B displaced by VB >> 1 and
// out = [(A + B)·256 + (B − A)·(mF − mB)] / 512 (weights summing to 256).
// Otherwise, with C = F displaced by t·VF >> 8 and D = B by (256 − t)·VB >> 8:
// out = [(256 − t)·((255 − mF)·C + mF·D) + t·((255 − mB)·D + mB·C)] / 65536.
// With pel 1 the vectors of even column x serve x and x + 1; column x + 1
// samples at its own position plus that displacement, which can lie one
// column right of what the clamp allowed for x, so it is held to lastColumn.
// xBegin must be even for pel 1.
template <int Pel>
void RealFlowInterSimpleRow_C(const FlowInterPlanes &p, int y, int xBegin) {
    const int t = p.time256, u = 256 - p.time256;
    const int sF = t == 128 ? 128 : t, sB = t == 128 ? 128 : u;   // v >> 1 = 128·v >> 8
    const Rows r = RowsAt<Pel>(p, y);
    const ptrdiff_t k = ptrdiff_t(y) * p.fieldPitch;
    float *dst = reinterpret_cast<float *>(p.dst + ptrdiff_t(y) * p.dstPitch);
    if constexpr (Pel == 1) {
        for (int x = xBegin; x < p.width; x += 2) {
            const int dxF = (sF * p.VXF[k + x]) >> 8, dyF = (sF * p.VYF[k + x]) >> 8;
            const int dxB = (sB * p.VXB[k + x]) >> 8, dyB = (sB * p.VYB[k + x]) >> 8;
            dst[x] = SimpleSample(r, t, x + dxF, dyF, x + dxB, dyB, p.mF[k + x], p.mB[k + x]);
            if (x + 1 < p.width)
                dst[x + 1] = SimpleSample(r, t, std::min(x + 1 + dxF, p.lastColumn), dyF,
                                          std::min(x + 1 + dxB, p.lastColumn), dyB, p.mF[k + x + 1],
                                          p.mB[k + x + 1]);
        }
    } else {
        for (int x = xBegin; x < p.width; x++) {
            const int c = Pel * x;
            dst[x] = SimpleSample(r, t, c + ((sF * p.VXF[k + x]) >> 8), (sF * p.VYF[k + x]) >> 8,
                                  c + ((sB * p.VXB[k + x]) >> 8), (sB * p.VYB[k + x]) >> 8, p.mF[k + x],
                                  p.mB[k + x]);
        }
    }
}

// The whole plane, row by row.
template <void (*Row)(const FlowInterPlanes &, int, int)>
void WholePlane(const FlowInterPlanes &p) {
    for (int y = 0; y < p.height; y++) Row(p, y, 0);
}

template <int Pel>
void RealFlowInter_C(const FlowInterPlanes &p) { WholePlane<&RealFlowInterRow_C<Pel>>(p); }
template <int Pel>
void RealFlowInterExtra_C(const FlowInterPlanes &p) { WholePlane<&RealFlowInterExtraRow_C<Pel>>(p); }
template <int Pel>
void RealFlowInterSimple_C(const FlowInterPlanes &p) { WholePlane<&RealFlowInterSimpleRow_C<Pel>>(p); }

} // namespace flowinter
} // namespace
