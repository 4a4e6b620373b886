// SAD and occlusion masks on the block grid of the finest level: one double
// per block in 0 … 255, row-major with a given pitch (elements), both able
// to look at a time position between the two frames of the vector clip.
// time256 is in 256ths: 0 the earlier frame, 256 the later one.  stepX and
// stepY are the block steps (block size − overlap).  Each call first zeroes
// blockCountY·pitch elements of the mask.
#pragma once

class FakeGroupOfPlanes;

// mask[by][bx] = min(255, 255·(factor·sad)^gamma), where sad is that of the
// block the vector points back to from (bx, by) over (1 − time256/256) of
// its length, converted to blocks; the block's own when that lies outside
// the grid (and for time256 256).  A value that is not a number becomes 0.
void MakeSADMaskTime(const FakeGroupOfPlanes &reader, int blockCountX, int blockCountY, double factor,
                     double gamma, int pel, double *mask, int pitch, int time256, int stepX, int stepY);

// Marks cells between a block and its right (lower) neighbour when the
// neighbour moves less to the right (down): content being covered or
// uncovered.  The value grows with the vector difference relative to the
// block step and to divider (the filters' ml), 255·(80·difference /
// (step·divider·pel))^gamma capped at 255; the run of marked cells grows
// with time256.  isBackward selects the run toward the left (up) of the
// neighbour; otherwise the run starts at the block itself.  Later blocks
// only raise a cell.
void MakeVectorOcclusionMaskTime(const FakeGroupOfPlanes &reader, bool isBackward, int blockCountX,
                                 int blockCountY, double divider, double gamma, int pel, double *mask, int pitch,
                                 int time256, int stepX, int stepY);
