// Recalculate's starting vectors: the old finest vectors read at the centre
// of every block of the new grid, bilinearly mixed or taken from the
// nearest old block, and converted to the new pel.
#pragma once

#include "vectors/fake_group_of_planes.hpp"

#include <cstdint>
#include <vector>

// The new grid the starts are made for.
struct NewBlockGrid {
    int blocksX = 0, blocksY = 0;
    int blockWidth = 0, blockHeight = 0;
    int overlapX = 0, overlapY = 0;
    int log2Pel = 0;
};

struct VectorStart {
    int32_t x = 0, y = 0;
};

// The old vector (in the old pel) at the centre (cx, cy), in pixels, of a
// new block.  `old` needs blockWidth > overlapX and blockHeight > overlapY
// and at least one block, as the vector reader guarantees.
VectorStart OldVectorAt(const LevelVectors &old, int64_t cx, int64_t cy, bool smooth);

// A component in 1/2^log2From pixel as 1/2^log2To pixel, rounded toward
// zero symmetrically; saturated to 32 bits (the window clamp follows).
int32_t ConvertPel(int32_t v, int log2From, int log2To);

// Writes the start of every new block, raster order, into the x and y of
// `starts` (which must hold blocksX * blocksY entries); the sads are left
// alone, since every start is measured again.
void PredictFromOldVectors(const LevelVectors &old, const NewBlockGrid &grid, bool smooth,
                           std::vector<VectorStructure> &starts);
