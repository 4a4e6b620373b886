/*
 * Runs a motion search from the coarsest pyramid level to the finest and writes the result into
 * one vector area. Each level's vectors seed the next finer level, while the global vector and the
 * mean luma change are passed along between the levels. The planes keep their vectors after a
 * pass, and the divided array is built from the finest plane's, so it must come after that plane's
 * search or refinement.
 */
#include "group_of_planes.hpp"

#include <algorithm>

GroupOfPlanes::GroupOfPlanes(const VectorClipHeader &searched, int divide, const BlockKernelTables &kernels)
    : searched(searched), nLevelCount(searched.levelCount), divideExtra(divide) {
    for (int i = 0; i < nLevelCount; ++i)
        planes.push_back(std::make_unique<PlaneOfBlocks>(SearchLevelGeometryOf(searched, i), kernels));
}

int64_t GroupOfPlanes::VectorAreaWords() const {
    // The two words are the area size and the validity flag, which is why the level arrays start 8
    // bytes in.
    int64_t total = 2;
    for (const auto &p : planes) total += LevelArrayWords(p->blockCount());
    if (divideExtra != 0) total += LevelArrayWords(4 * planes[0]->blockCount());
    return total;
}

void GroupOfPlanes::SearchMVs(const SearchFrame *sourceLevels, const SearchFrame *referenceLevels,
                              const FrameSearchSettings &s, int fieldShift, DCTFFTW *dct, uint8_t *area) {
    StoreVectorWord(area, int32_t(VectorAreaWords()));
    StoreVectorWord(area + 4, 1);
    VectorStructure global{0, 0, -1.0};
    // The coarsest level searches with 0 here and then stores its measured mean, which weights
    // some dct modes on the finer levels.
    double meanLumaChange = 0.0;

    // Search 6 and 7 keep their own pattern on the coarser levels as well.
    const int coarseType = (s.searchType == Horizontal || s.searchType == Vertical) ? s.searchType
                                                                                    : s.coarseSearchType;
    auto paramsFor = [&](int i) {
        LevelSearchParams p;
        const bool finest = i == 0;
        p.searchType = finest ? s.searchType : coarseType;
        p.searchParam = finest ? s.pelSearch : s.searchParam;
        p.fieldShift = finest ? fieldShift : 0;
        p.tryMany = !finest && s.tryMany;
        p.lambda = s.lambda;
        p.lsad = s.lsad;
        p.pnew = s.pnew;
        p.plevel = s.plevel;
        p.pzero = s.pzero;
        // With global off the global vector stays zero, so it takes the zero vector's penalty.
        p.pglobal = s.global ? s.pglobal : s.pzero;
        p.badSAD = s.badSAD;
        p.badrange = s.badrange;
        p.meander = s.meander;
        p.measureAhead = s.measureAhead;
        return p;
    };

    uint8_t *out = area + 8;
    const int coarsest = nLevelCount - 1;
    // A reused group starts from the zero field a new one has: the coarsest
    // level's predictors read blocks not yet searched in this frame.
    std::vector<VectorStructure> &start = planes[size_t(coarsest)]->vectors();
    std::fill(start.begin(), start.end(), VectorStructure{0, 0, 0.0});
    planes[size_t(coarsest)]->SearchMVs(sourceLevels[coarsest], referenceLevels[coarsest], paramsFor(coarsest), out,
                                        global, dct, meanLumaChange);
    out += 4 * LevelArrayWords(planes[size_t(coarsest)]->blockCount());
    for (int i = coarsest - 1; i >= 0; --i) {
        // The estimate needs the coarser level's finished vectors, and is doubled because the next
        // level has twice the resolution.
        if (s.global) planes[size_t(i + 1)]->EstimateGlobalMVDoubled(global);
        // Fills level i's vectors with predictions scaled from the coarser level. The search reads
        // each as a starting point and then overwrites it, so this must come first.
        planes[size_t(i)]->InterpolatePrediction(*planes[size_t(i + 1)]);
        planes[size_t(i)]->SearchMVs(sourceLevels[i], referenceLevels[i], paramsFor(i), out, global, dct,
                                     meanLumaChange);
        out += 4 * LevelArrayWords(planes[size_t(i)]->blockCount());
    }
    if (divideExtra != 0) ExtraDivide(area);
}

void GroupOfPlanes::RefineMVs(const SearchFrame &source, const SearchFrame &reference,
                              const LevelSearchParams &params, double thSAD, DCTFFTW *dct, uint8_t *area) {
    StoreVectorWord(area, int32_t(VectorAreaWords()));
    StoreVectorWord(area + 4, 1);
    // The finest array starts at area + 8 only because the group has a single level.
    planes[0]->RefineMVs(source, reference, params, thSAD, area + 8, dct);
    if (divideExtra != 0) ExtraDivide(area);
}

namespace {

// Component-wise median of three vectors; the parent's vector when the
// resulting pair is none of the three.
VectorStructure GetMedian(const VectorStructure &parent, const VectorStructure &b, const VectorStructure &c) {
    auto med = [](int32_t p, int32_t q, int32_t r) { return std::max(std::min(p, q), std::min(std::max(p, q), r)); };
    VectorStructure m = parent;
    m.x = med(parent.x, b.x, c.x);
    m.y = med(parent.y, b.y, c.y);
    // Medians are taken per axis, so they can form a vector that none of the three is: (1, 5), (3,
    // 2) and (2, 9) give (2, 5), and the parent's (1, 5) is returned.
    for (const VectorStructure *v : {&parent, &b, &c})
        if (v->x == m.x && v->y == m.y) return m;
    m.x = parent.x;
    m.y = parent.y;
    return m;
}

} // namespace

void GroupOfPlanes::ExtraDivide(uint8_t *area) const {
    uint8_t *p = area + 8;
    // Steps over the coarser arrays, then the finest one, because the divided array follows level
    // 0.
    for (int i = nLevelCount - 1; i >= 1; --i) p += 4 * LevelArrayWords(planes[size_t(i)]->blockCount());
    const PlaneOfBlocks &finest = *planes[0];
    p += 4 * LevelArrayWords(finest.blockCount());

    const int bx = finest.blocksX(), by = finest.blocksY();
    const std::vector<VectorStructure> &v = finest.vectors();
    StoreVectorWord(p, int32_t(LevelArrayWords(4 * finest.blockCount())));
    uint8_t *records = p + 4;
    const int64_t divRow = 2 * int64_t(bx);
    auto put = [&](int64_t sx, int64_t sy, const VectorStructure &vec) {
        // The divided grid is twice as wide: with bx = 10, the lower right quarter of block (3, 2)
        // lies at (7, 5), record 5 * 20 + 7 = 107.
        StoreVectorRecord(records + kVectorRecordBytes * (sy * divRow + sx), vec);
    };
    for (int py = 0; py < by; ++py) {
        for (int px = 0; px < bx; ++px) {
            const VectorStructure &parent = v[size_t(int64_t(py) * bx + px)];
            // Border blocks lack a neighbour on at least one side, so their quarters stay copies
            // of the parent.
            const bool border = py == 0 || py == by - 1 || px == 0 || px == bx - 1;
            VectorStructure tl = parent, tr = parent, bl = parent, br = parent;
            if (divideExtra == 2 && !border) {
                const VectorStructure &left = v[size_t(int64_t(py) * bx + px - 1)];
                const VectorStructure &right = v[size_t(int64_t(py) * bx + px + 1)];
                const VectorStructure &upper = v[size_t(int64_t(py - 1) * bx + px)];
                const VectorStructure &lower = v[size_t(int64_t(py + 1) * bx + px)];
                tl = GetMedian(parent, left, upper);
                tr = GetMedian(parent, right, upper);
                bl = GetMedian(parent, left, lower);
                br = GetMedian(parent, right, lower);
            }
            // A quarter has a quarter of the area, so the parent's distortion is split evenly
            // rather than measured again.
            const double sad = parent.sad / 4;
            tl.sad = tr.sad = bl.sad = br.sad = sad;
            put(2 * px, 2 * py, tl);
            put(2 * px + 1, 2 * py, tr);
            put(2 * px, 2 * py + 1, bl);
            put(2 * px + 1, 2 * py + 1, br);
        }
    }
}

void GroupOfPlanes::WriteDefaultToArray(uint8_t *area) const { WriteDefaultVectorArea(area, searched, divideExtra); }
