// Block-grid planes of the flow filters: one value per block of the finest
// level, row-major, pitch in elements.  Vector components are int in 1/pel
// pixel units of the finest level, exactly as stored in the vector frame
// (positive right and down); masks are doubles in 0 … 255.
//
// Use for one vector frame (the owning filter picks the variant):
//   1. MakeVectorSmallMasks into two int planes;
//   2. CheckAndPadSmallY when the planes carry the extended grid's extra cells;
//   3. optionally a mask (flow/block_masks.hpp), then CheckAndPadMaskSmall;
//   4. SimpleResize<int>::Resize of each plane to a pixel field, and
//      SimpleResize<double>::Resize of each mask;
//   5. chroma: VectorSmallMaskYToHalfUV of each plane with its ratio, then
//      the chroma resizer; chroma masks are resized from the luma grid.
#pragma once

class FakeGroupOfPlanes;

// Writes the finest-level vector of every block (bx, by) of the regular
// blockCountX × blockCountY grid: x to horizontal[by][bx], y to vertical[by][bx].
void MakeVectorSmallMasks(const FakeGroupOfPlanes &reader, int blockCountX, int blockCountY, int *horizontal,
                          int horizontalPitch, int *vertical, int verticalPitch);

// Fills the extra cells of planes of pitch extendedBlockCountX: first the
// extra columns of the regular rows from their row's last regular cell, then
// the extra rows (every column) from the last regular row.  An extra cell on
// the right never points further right (horizontal min(·, 0)), one at the
// bottom never further down (vertical min(·, 0)).
void CheckAndPadSmallY(int *horizontal, int *vertical, int extendedBlockCountX, int extendedBlockCountY,
                       int blockCountX, int blockCountY);

// The same two passes for a mask, copying without the min.
void CheckAndPadMaskSmall(double *mask, int extendedBlockCountX, int extendedBlockCountY, int blockCountX,
                          int blockCountY);

// Chroma vectors of a plane of width × height cells (pitch width for both):
// halved (arithmetic shift, toward −∞) when ratio is 2, copied unchanged for
// any other ratio (4 included).
void VectorSmallMaskYToHalfUV(const int *source, int width, int height, int *destination, int ratio);
