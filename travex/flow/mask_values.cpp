/*
 * Turns the vectors of one parsed frame into a float per block, and completes the planes those
 * floats are later enlarged into. Sad and Occlusion go through a mask of doubles in scratch, while
 * the other kinds read the finest vectors directly. ExtendMaskPlane runs after the enlargement;
 * FillMaskPlane serves frames without usable vectors. Nothing is kept between calls.
 */
#include "flow/mask_values.hpp"

#include "flow/block_masks.hpp"
#include "vectors/fake_group_of_planes.hpp"

#include <algorithm>
#include <cmath>

namespace {

// (component·normFactor·100 + 128) / 255: 128/255 for no motion.
float Component(int32_t c, double normFactor) { return float((c * normFactor * 100 + 128) / 255); }

} // namespace

void MaskBlockValues(const FakeGroupOfPlanes &reader, const MaskValueParameters &p, float *u, float *v,
                     double *scratch) {
    const int count = p.blockCountX * p.blockCountY;
    if (p.kind == MaskKind::Sad || p.kind == MaskKind::Occlusion) {
        if (p.kind == MaskKind::Sad)
            MakeSADMaskTime(reader, p.blockCountX, p.blockCountY, p.normFactor * 4 / (p.blockSizeX * p.blockSizeY),
                            p.gamma, p.pel, scratch, p.blockCountX, p.time256, p.blockStepX, p.blockStepY);
        else
            MakeVectorOcclusionMaskTime(reader, p.isBackward, p.blockCountX, p.blockCountY, 1 / p.normFactor,
                                        p.gamma, p.pel, scratch, p.blockCountX, p.time256, p.blockStepX,
                                        p.blockStepY);
        for (int i = 0; i < count; i++) u[i] = float(scratch[i] / 255);
        return;
    }
    const LevelVectors &finest = reader.level(0);
    const double pel2 = double(p.pel) * p.pel;
    for (int i = 0; i < count; i++) {
        const VectorStructure &b = finest[i].vector;
        switch (p.kind) {
        case MaskKind::VectorLength: {
            // Squared in double, so large components cannot overflow int. With pel 2, ml 100 and
            // gamma 1, the vector (6, 8) gives 100 / 4 · 0.0001 = 0.0025, and its square root 0.05
            // is 5 pixels / 100.
            const double squared = double(b.x) * b.x + double(b.y) * b.y;
            u[i] = float(std::pow(squared / pel2 * p.normFactor2, p.halfGamma));
            break;
        }
        case MaskKind::Horizontal: u[i] = Component(b.x, p.normFactor); break;
        case MaskKind::Vertical: u[i] = Component(b.y, p.normFactor); break;
        // Only BothInChroma gets here, as Sad and Occlusion have already returned; v is written in
        // no other case.
        default:
            u[i] = Component(b.x, p.normFactor);
            v[i] = Component(b.y, p.normFactor);
            break;
        }
    }
}

void ExtendMaskPlane(float *plane, ptrdiff_t pitch, int coveredWidth, int coveredHeight, int width, int height) {
    if (coveredWidth < width)
        for (int y = 0; y < coveredHeight; y++) {
            float *row = plane + pitch * y;
            std::fill(row + coveredWidth, row + width, row[coveredWidth - 1]);
        }
    // Must follow the column step, because the whole width of this row is copied, its extended
    // right end included.
    const float *last = plane + pitch * (coveredHeight - 1);
    for (int y = coveredHeight; y < height; y++) std::copy(last, last + width, plane + pitch * y);
}

void FillMaskPlane(float *plane, ptrdiff_t pitch, int width, int height, float value) {
    for (int y = 0; y < height; y++) std::fill(plane + pitch * y, plane + pitch * y + width, value);
}
