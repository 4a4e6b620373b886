// The block sizes (width x height) that have per-block kernels: the block
// sizes of a search, divided or not, and the sizes of their chroma planes.
// The search's SAD and copy kernels and the compositing and denoising
// kernels are instantiated for each of them, and every vector clip a
// consumer accepts must land on one, for luma and for its chroma planes.
#pragma once

#include <cstddef>
#include <iterator>

struct BlockSize {
    int w, h;
};

inline constexpr BlockSize kBlockSizes[] = {
    {2, 2},    {2, 4},    {4, 2},     {4, 4},     {4, 8},    {8, 1},     {8, 2},    {8, 4},
    {8, 8},    {8, 16},   {16, 1},    {16, 2},    {16, 4},   {16, 8},    {16, 16},  {16, 32},
    {32, 8},   {32, 16},  {32, 32},   {32, 64},   {64, 16},  {64, 32},   {64, 64},  {64, 128},
    {128, 32}, {128, 64}, {128, 128}, {128, 256}, {256, 64}, {256, 128}, {256, 256},
};
inline constexpr std::size_t kBlockSizeCount = std::size(kBlockSizes);

constexpr bool HasBlockKernels(int width, int height) {
    for (const BlockSize &s : kBlockSizes)
        if (s.w == width && s.h == height) return true;
    return false;
}

// The block sizes a search accepts (Analyze's blksize × blksizev).
inline constexpr BlockSize kSearchBlockSizes[] = {
    {2, 2},   {4, 4},   {8, 4},    {8, 8},     {16, 2},    {16, 8},    {16, 16},   {32, 16},
    {32, 32}, {64, 32}, {64, 64},  {128, 64}, {128, 128}, {256, 128}, {256, 256},
};

constexpr bool IsSearchBlockSize(int width, int height) {
    for (const BlockSize &s : kSearchBlockSizes)
        if (s.w == width && s.h == height) return true;
    return false;
}

// Every search size has its kernels, and so do its halves in 4:2:2 and its
// quarters in 4:2:0 and when divided.
static_assert([] {
    for (const BlockSize &s : kSearchBlockSizes)
        if (!HasBlockKernels(s.w, s.h) || (s.w >= 4 && !HasBlockKernels(s.w / 2, s.h)) ||
            (s.w >= 4 && s.h >= 4 && !HasBlockKernels(s.w / 2, s.h / 2)))
            return false;
    return true;
}());
