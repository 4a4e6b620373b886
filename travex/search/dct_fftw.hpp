// Two-dimensional DCT-II of one float block through FFTW (double precision),
// scaled as the dct distortion modes expect.
#pragma once

#include <fftw3.h>

#include <cstdint>
#include <mutex>

class DCTClass {
public:
    virtual ~DCTClass() = default;
    // Transforms one block of float samples (rows srcPitch bytes apart) into
    // float coefficients (rows dstPitch bytes apart, rounded down to whole floats).
    virtual void DCTBytes2D(const uint8_t *src, intptr_t srcPitch, uint8_t *dst, intptr_t dstPitch) = 0;
};

// One instance per frame request and thread: the buffers are its own.
class DCTFFTW final : public DCTClass {
public:
    // Throws std::bad_alloc when FFTW cannot allocate the buffers or the plan.
    DCTFFTW(int sizeX, int sizeY, int dctMode);
    ~DCTFFTW() override;
    DCTFFTW(const DCTFFTW &) = delete;
    DCTFFTW &operator=(const DCTFFTW &) = delete;

    void DCTBytes2D(const uint8_t *src, intptr_t srcPitch, uint8_t *dst, intptr_t dstPitch) override;

    int dctMode() const { return dctmode; }

    // FFTW's planner is not re-entrant: plan creation and destruction hold
    // this process-wide lock (the one the library creates when it loads).
    static std::mutex &g_fftw_plans_mutex;

private:
    int sizex;
    int sizey;
    int dctmode;
    double *fSrc = nullptr;
    fftw_plan dctplan = nullptr;
    double *fDst = nullptr;
    int dctshift;
    int dctshift0;
};
