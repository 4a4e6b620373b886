/*
 * Turns the finest level's block vectors into separate horizontal and vertical planes, extends
 * such planes and masks beyond the regular block grid, and derives chroma-sized vectors from them.
 * Padding treats the extended column count as the row pitch, so the planes must have been filled
 * with that same pitch. Pitches count elements, not bytes.
 */
#include "flow/block_grid_planes.hpp"

#include "vectors/fake_group_of_planes.hpp"

#include <algorithm>
#include <cstddef>

namespace {

// Extra columns of the regular rows from their row's last regular cell,
// then extra rows (every column) from the last regular row; each copy goes
// through its transform.
template <typename T, typename Right, typename Down>
void PadExtraCells(T *plane, int pitch, int extendedY, int countX, int countY, Right right, Down down) {
    const ptrdiff_t p = pitch;
    // Needs at least one regular column, as it reads column countX - 1; with countX equal to pitch
    // nothing is added.
    for (int y = 0; y < countY; y++)
        for (int x = countX; x < pitch; x++) plane[p * y + x] = right(plane[p * y + countX - 1]);
    // Runs after the columns are padded, because it copies the full width of the last regular row,
    // including its new cells.
    for (int y = countY; y < extendedY; y++)
        for (int x = 0; x < pitch; x++) plane[p * y + x] = down(plane[p * (countY - 1) + x]);
}

const auto kSame = [](auto v) { return v; };
// Keeps a copied vector from pointing further out past the right or bottom edge: 5 becomes 0,
// while -3 stays -3.
const auto kNotPositive = [](int v) { return std::min(v, 0); };

} // namespace

void MakeVectorSmallMasks(const FakeGroupOfPlanes &reader, int blockCountX, int blockCountY, int *horizontal,
                          int horizontalPitch, int *vertical, int verticalPitch) {
    const LevelVectors &finest = reader.level(0);
    for (int by = 0; by < blockCountY; by++)
        for (int bx = 0; bx < blockCountX; bx++) {
            const VectorStructure &v = finest[by * blockCountX + bx].vector;
            horizontal[ptrdiff_t(horizontalPitch) * by + bx] = v.x;
            vertical[ptrdiff_t(verticalPitch) * by + bx] = v.y;
        }
}

void CheckAndPadSmallY(int *horizontal, int *vertical, int extendedBlockCountX, int extendedBlockCountY,
                       int blockCountX, int blockCountY) {
    // Only the component pointing across the padded edge is clamped: horizontal in extra columns,
    // vertical in extra rows. A corner cell passes through both steps.
    PadExtraCells(horizontal, extendedBlockCountX, extendedBlockCountY, blockCountX, blockCountY, kNotPositive, kSame);
    PadExtraCells(vertical, extendedBlockCountX, extendedBlockCountY, blockCountX, blockCountY, kSame, kNotPositive);
}

void CheckAndPadMaskSmall(double *mask, int extendedBlockCountX, int extendedBlockCountY, int blockCountX,
                          int blockCountY) {
    PadExtraCells(mask, extendedBlockCountX, extendedBlockCountY, blockCountX, blockCountY, kSame, kSame);
}

void VectorSmallMaskYToHalfUV(const int *source, int width, int height, int *destination, int ratio) {
    const ptrdiff_t cells = ptrdiff_t(width) * height;
    // The shift rounds down, not towards zero: 3 becomes 1 and -3 becomes -2. Any ratio other than
    // 2 copies the values unchanged.
    if (ratio == 2)
        for (ptrdiff_t i = 0; i < cells; i++) destination[i] = source[i] >> 1;
    else
        std::copy(source, source + cells, destination);
}
