// Block motion search on one pyramid level: one vector per block, chosen
// from zero, global, coarse-prediction and neighbour candidates and refined
// with one of eight patterns; or, for Recalculate, given vectors refined
// where they fit badly.  One instance per level, reused from frame to frame
// by one request at a time; never shared between threads.
#pragma once

#include "block_kernels.hpp"
#include "search_plane.hpp"
#include "vectors/vector_layout.hpp"

#include <cstdint>
#include <memory>
#include <vector>

class DCTFFTW;

// Values of the search and search_coarse arguments, as bits (1 << argument).
enum SearchType : int {
    OneTime = 1,
    ShrinkingSquare = 2,
    Diamond = 4,
    FullSquare = 8,
    Hex2 = 16,
    UMH = 32,
    Horizontal = 64,
    Vertical = 128,
};

// PlaneOfBlocks flags: the vector header flags plus the coarsest mark.
inline constexpr int kFlagCoarsest = 4;

// Block grid of one searched level.
struct SearchLevelGeometry {
    LevelGrid grid;
    int blockSizeX = 8, blockSizeY = 8;
    int overlapX = 0, overlapY = 0;
    int pel = 1;     // 1 above the finest level
    int level = 0;   // 0 = finest
    int flags = 0;   // header flags, plus kFlagCoarsest on the coarsest level
    int xRatioUV = 1, yRatioUV = 1;
};

// Level `level` of a search under the header `searched`.
SearchLevelGeometry SearchLevelGeometryOf(const VectorClipHeader &searched, int level);

// Settings of one SearchMVs call.  lsad and badSAD are already scaled to the
// block area; pnew, pzero and pglobal are 256ths.
struct LevelSearchParams {
    int searchType = Hex2;
    int64_t searchParam = 2;
    double lambda = 0.0;
    double lsad = 0.0;
    int pnew = 0;
    int plevel = 0;
    int pzero = 0;
    int pglobal = 0;
    double badSAD = 10000.0;
    int64_t badrange = 24;
    bool meander = true;
    bool tryMany = false;
    int fieldShift = 0;
    // Distortions of a run of checks measured ahead, several per kernel
    // call; off, each is measured when a check asks (same results).
    bool measureAhead = true;
};

class PlaneOfBlocks {
public:
    // Throws std::invalid_argument when a kernel the level needs is missing.
    // kernels: the tables the filter instance took.
    explicit PlaneOfBlocks(const SearchLevelGeometry &geometry, const BlockKernelTables &kernels = BlockKernels());

    // Searches every block and writes this level's array (size word and
    // records in raster order) at `out`, which may be 4-byte aligned only.
    // meanLumaChange: read by finer levels, written by the coarsest one.
    void SearchMVs(const SearchFrame &source, const SearchFrame &reference, const LevelSearchParams &params,
                   uint8_t *out, const VectorStructure &global, DCTFFTW *dct, double &meanLumaChange);

    // Refinement of given vectors on this level: every block starts from its
    // entry in vectors() (in this level's units), clamped into its window,
    // is measured there without penalties, and is refined with the search
    // type of `params` only when that distortion exceeds thSAD.  No other
    // candidate is tried.  Writes the level array at `out` like SearchMVs.
    void RefineMVs(const SearchFrame &source, const SearchFrame &reference, const LevelSearchParams &params,
                   double thSAD, uint8_t *out, DCTFFTW *dct);

    // Fills this (finer) level's vectors with the prediction from `coarser`.
    void InterpolatePrediction(const PlaneOfBlocks &coarser);
    // Global vector for the next finer level from this level's results
    // (x and y only; sad is kept).
    void EstimateGlobalMVDoubled(VectorStructure &global);

    int blocksX() const { return nBlkX; }
    int blocksY() const { return nBlkY; }
    int64_t blockCount() const { return nBlkCount; }
    double verybigSAD() const { return veryBigSAD; }
    int pel() const { return nPel; }
    const std::vector<VectorStructure> &vectors() const { return vectorFields; }
    std::vector<VectorStructure> &vectors() { return vectorFields; }

private:
    struct Window {
        int64_t xMin, xMax, yMin, yMax;   // maxima exclusive
    };

    void BeginLevel(const SearchFrame &source, const SearchFrame &reference, const LevelSearchParams &params,
                    DCTFFTW *dct, uint8_t *out);
    template <typename PerBlock>
    void ScanBlocks(uint8_t *out, PerBlock &&perBlock);
    void PrepareSourceMetrics();
    void PseudoEPZSearch(int64_t blockIndex, int column, int row, int direction);
    void FetchPredictors(int column, int row, int direction);
    void Refine();
    void OneTimeSearch(int64_t step);
    void DiamondSearch(int64_t step);
    void Hex2Search(int64_t range);
    void UMHSearch(int64_t range, int64_t x0, int64_t y0);
    void SquareRing(int64_t cx, int64_t cy, int64_t k);
    void BadSadRetry();

    // Distortions already measured for the current block, by position: the
    // patterns revisit many positions, and a distortion depends on nothing
    // else within a block.  Direct-mapped on the low bits of x and y; a
    // slot holds one block's value while its stamp is the block's.
    struct Measured {
        int32_t x = 0, y = 0;
        uint32_t stamp = 0;
        int32_t pending = -1;   // while measured ahead: its measurement in the batch
        double value = 0.0;
    };
    static constexpr int kMeasuredBits = 4;
    static constexpr size_t kMeasuredSlots = size_t(1) << (2 * kMeasuredBits);
    Measured &Slot(Measured *table, int64_t x, int64_t y) const {
        constexpr int64_t mask = (1 << kMeasuredBits) - 1;
        return table[size_t(((y & mask) << kMeasuredBits) | (x & mask))];
    }
    // Without branches: hits and misses come mixed.
    static bool Holds(const Measured &m, int64_t x, int64_t y, uint32_t stamp) {
        return ((int64_t(m.x) ^ x) | (int64_t(m.y) ^ y) | int64_t(m.stamp ^ stamp)) == 0;
    }
    template <typename Measure>
    double Recall(Measured *table, int64_t x, int64_t y, Measure &&measure) const;
    // Points of at most one kernel batch measured ahead.
    static constexpr int kAheadBatch = 32;

    struct Point {
        int64_t x, y;
    };
    // Points whose distortions are wanted together: each from the table
    // where this block measured it already, the others measured at refs
    // (luma, or U and V), several per kernel call.  Point i's distortion
    // is sads[from[i]]: a measurement, or the value its slot held.
    struct Batch {
        int count = 0, measured = 0;
        Point points[kAheadBatch];
        Measured *slots[kAheadBatch];
        int from[kAheadBatch];
        const uint8_t *refs[2][kAheadBatch];
        double sads[2 * kAheadBatch];
    };
    static int Claim(Batch &b, int i, Measured &slot, int64_t x, int64_t y, uint32_t stamp, int measured);
    static double Take(Batch &b, int i, uint32_t stamp);
    void AddLuma(Batch &b, int64_t x, int64_t y) const;
    void AddChroma(Batch &b, int64_t x, int64_t y) const;
    void ScoreLuma(Batch &b) const;
    void ScoreChroma(Batch &b) const;
    void MeasureFirsts(const Point *luma, int lumaCount, const Point (&uv)[3], double *lumaSad,
                       double (&chromaSad)[3]);
    class CheckRun;
    // CheckMV (CheckMV0 without Penalty) at each point in order, the luma
    // distortions measured ahead; the index of the last point that became
    // best, or -1.
    template <bool Penalty>
    int CheckMVs(const Point *points, int count);
    template <size_t N>
    int CheckAround(int64_t cx, int64_t cy, const int (&offsets)[N][2], int64_t scale = 1);
    bool CheckMV(int64_t x, int64_t y);
    bool CheckMV0(int64_t x, int64_t y);
    template <bool Penalty>
    bool TryCandidate(int64_t x, int64_t y, double motion, double luma);

    bool IsInside(int64_t x, int64_t y) const {
        return x >= window.xMin && x < window.xMax && y >= window.yMin && y < window.yMax;
    }
    VectorStructure ClampToWindow(VectorStructure v) const;
    int64_t WindowSpan() const;
    double MotionCost(int64_t x, int64_t y) const {
        return MotionCost(coarsePrediction.x, coarsePrediction.y, blockLambda, x, y);
    }
    static double MotionCost(int64_t px, int64_t py, double lambda, int64_t x, int64_t y) {
        const int64_t dx = px - x, dy = py - y;
        return double(dx * dx + dy * dy) * lambda / 256;
    }
    const uint8_t *ReferenceLuma(int64_t x, int64_t y) const;
    double LumaDistortion(int64_t x, int64_t y);
    void ChromaReferences(int64_t x, int64_t y, const uint8_t *&u, const uint8_t *&v) const;
    double ChromaDistortion(int64_t x, int64_t y) const;
    double LumaSADx(const uint8_t *block);
    double MeasuredLuma(int64_t x, int64_t y);
    double MeasuredChroma(int64_t x, int64_t y);
    void NextBlock();

    // Geometry and bound kernels.
    int nBlkX, nBlkY;
    int64_t nBlkCount;
    int nBlkSizeX, nBlkSizeY;
    int nPel, nLogPel;
    int nLevel, nScale;
    int nFlags;
    int nOverlapX, nOverlapY;
    int xRatioUV, yRatioUV, nLogxRatioUV, nLogyRatioUV;
    bool chroma;
    // copyLuma, sadLumaMulti, sadChroma and the widenings read super planes
    // and scale their samples; the others read scaled copies.
    SADFunction sadLuma;
    LUMAFunction lumaSum;
    COPYFunction copyLuma;
    SADFunction satdLuma;
    SADMultiFunction sadLumaMulti;
    SADPairMultiFunction sadChroma;   // U and V together; absent without chroma
    WIDENFunction widenLuma, widenChroma;
    double veryBigSAD;

    std::vector<VectorStructure> vectorFields;

    struct AlignedFree {
        void operator()(void *p) const;
    };
    template <typename T>
    using AlignedBuffer = std::unique_ptr<T[], AlignedFree>;
    // The source blocks widened to double once per block, for the SAD
    // kernels; the luma block as floats for the dct modes, and a reference
    // block likewise.
    AlignedBuffer<double> srcWide, srcWideU, srcWideV;
    AlignedBuffer<float> srcScratch, refScratch, dctSrc, dctRef;
    intptr_t srcPitch;
    std::vector<int> frequencies;   // of the global motion estimate

    // Per-level state of one SearchMVs call.
    const SearchFrame *src = nullptr;
    const SearchFrame *ref = nullptr;
    LevelSearchParams prm;
    DCTFFTW *dctObject = nullptr;
    int dctMode = 0;
    double levelLambda = 0.0;
    double lumaChangeWeight = 0.0;
    int badCount = 0;
    double levelSadSum = 0.0;
    bool measureAhead = false;

    std::unique_ptr<Measured[]> measuredLuma, measuredChroma;
    uint32_t blockStamp = 0;

    // Per-block state.
    VectorStructure best;
    double bestCost = 0.0;
    VectorStructure coarsePrediction;
    VectorStructure neighbourCandidates[4];   // median, left, up, diagonal
    VectorStructure zeroCandidate;
    VectorStructure globalCandidate;
    Window window{};
    // Padded positions in 1/pel pixels of the block in the reference planes
    // (luma, chroma) and the bounds keeping a block inside them.
    struct Reach {
        int64_t x0 = 0, y0 = 0, xLo = 0, xHi = 0, yLo = 0, yHi = 0;
        int64_t xPad = 0, yPad = 0;   // the padding's part of x0 and y0
    };
    Reach lumaReach, chromaReach;
    PelAddressing refY, refU, refV;   // of the level's reference planes
    double blockLambda = 0.0;
    int64_t xBlock = 0, yBlock = 0, xBlockUV = 0, yBlockUV = 0;
    double srcLuma = 0.0;
};
