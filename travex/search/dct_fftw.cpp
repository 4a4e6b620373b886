/*
 * Turns float blocks into scaled DCT-II coefficients through FFTW. The constructor allocates two
 * double buffers and a plan for them; each transform copies samples in, runs the plan and writes
 * scaled floats out. Calls share the buffers, so two threads must not use one instance at once.
 */
#include "dct_fftw.hpp"

#include "plugin/fftw_plan_mutex.h"

#include <cmath>
#include <cstring>
#include <new>

std::mutex &DCTFFTW::g_fftw_plans_mutex = travex::g_fftw_plans_mutex;

namespace {

// Smallest s with 2^s >= n (0 for n < 2).
int CeilLog2(int64_t n) {
    int s = 0;
    while ((int64_t(1) << s) < n) ++s;
    return s;
}

} // namespace

DCTFFTW::DCTFFTW(int sizeX, int sizeY, int dctMode) : sizex(sizeX), sizey(sizeY), dctmode(dctMode) {
    const size_t count = size_t(sizex) * size_t(sizey);
    dctshift = CeilLog2(int64_t(count));
    dctshift0 = dctshift + 2;
    fSrc = static_cast<double *>(fftw_malloc(sizeof(double) * count));
    fDst = static_cast<double *>(fftw_malloc(sizeof(double) * count));
    if (fSrc && fDst) {
        std::lock_guard<std::mutex> lock(g_fftw_plans_mutex);
        // FFTW takes the slowest-varying dimension first, so sizey precedes sizex to match the y *
        // sizex + x layout.
        dctplan = fftw_plan_r2r_2d(sizey, sizex, fSrc, fDst, FFTW_REDFT10, FFTW_REDFT10, FFTW_ESTIMATE);
    }
    // The destructor does not run when a constructor throws, so the buffers are freed here.
    if (!dctplan) {
        fftw_free(fSrc);
        fftw_free(fDst);
        throw std::bad_alloc();
    }
}

DCTFFTW::~DCTFFTW() {
    {
        std::lock_guard<std::mutex> lock(g_fftw_plans_mutex);
        fftw_destroy_plan(dctplan);
    }
    fftw_free(fSrc);
    fftw_free(fDst);
}

void DCTFFTW::DCTBytes2D(const uint8_t *src, intptr_t srcPitch, uint8_t *dst, intptr_t dstPitch) {
    for (int y = 0; y < sizey; ++y) {
        const float *row = reinterpret_cast<const float *>(src + srcPitch * y);
        for (int x = 0; x < sizex; ++x) fSrc[y * sizex + x] = double(row[x]);
    }
    fftw_execute_r2r(dctplan, fSrc, fDst);

    const intptr_t pitch = dstPitch & ~intptr_t(3);
    const double dcScale = std::ldexp(1.0, dctshift0);
    const double acScale = std::ldexp(1.0, dctshift);
    for (int y = 0; y < sizey; ++y) {
        float *row = reinterpret_cast<float *>(dst + pitch * y);
        for (int x = 0; x < sizex; ++x)
            row[x] = float(fDst[y * sizex + x] * 0.7071067811865476 / acScale);
    }
    // Replaces the DC the loop wrote. An 8x8 block has shifts 6 and 8, so AC is multiplied by
    // 0.7071/64 but DC by 0.5/256.
    reinterpret_cast<float *>(dst)[0] = float(fDst[0] * 0.5 / dcScale);
}
