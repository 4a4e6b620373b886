// Coarse-to-fine search of one frame pair over every pyramid level, written
// in the vector-area layout (T, validity, level arrays coarsest first, and
// the divided array after level 0 when divide is on).
#pragma once

#include "plane_of_blocks.hpp"

#include <memory>
#include <vector>

class DCTFFTW;

// The search settings of one Analyze instance.  lsad and badSAD are already
// scaled to the block area.
struct FrameSearchSettings {
    int searchType = Hex2;         // finest level
    int coarseSearchType = FullSquare;
    int64_t searchParam = 2;       // coarser levels
    int64_t pelSearch = 2;         // finest level
    double lambda = 0.0;
    double lsad = 0.0;
    int pnew = 0;
    int plevel = 0;
    bool global = false;
    int pzero = 0;
    int pglobal = 0;
    double badSAD = 10000.0;
    int64_t badrange = 24;
    bool meander = true;
    bool tryMany = false;
    bool measureAhead = true;   // see LevelSearchParams
};

class GroupOfPlanes {
public:
    // searched: the header of the (undivided) search, its level count
    // included; kernels: the tables the filter instance took.
    GroupOfPlanes(const VectorClipHeader &searched, int divide, const BlockKernelTables &kernels = BlockKernels());

    // Words of the vector area this group writes.
    int64_t VectorAreaWords() const;

    // levels[i] are the source and reference planes of level i (0 = finest).
    void SearchMVs(const SearchFrame *sourceLevels, const SearchFrame *referenceLevels,
                   const FrameSearchSettings &settings, int fieldShift, DCTFFTW *dct, uint8_t *area);

    // Recalculate's pass on a group of one level: level(0).vectors() hold
    // the starting vectors; see PlaneOfBlocks::RefineMVs.  Writes the whole
    // vector area, the divided array included.
    void RefineMVs(const SearchFrame &source, const SearchFrame &reference, const LevelSearchParams &params,
                   double thSAD, DCTFFTW *dct, uint8_t *area);

    // Splits every finest block into four, after the finest array of `area`.
    void ExtraDivide(uint8_t *area) const;
    // Default content: validity 0, every record (0, 0, block area).
    void WriteDefaultToArray(uint8_t *area) const;

    PlaneOfBlocks &level(int i) { return *planes[size_t(i)]; }

private:
    VectorClipHeader searched;
    int nLevelCount, divideExtra;
    std::vector<std::unique_ptr<PlaneOfBlocks>> planes;
};
