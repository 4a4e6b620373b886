// The block sizes (width x height) that have compositing and denoising
// kernels.  Every vector clip a consumer accepts must land on one of them,
// for luma and for its chroma planes.
#pragma once

#include <array>
#include <utility>

inline constexpr std::array<std::pair<int, int>, 31> kCompositingBlockSizes = {{
    {2, 2},    {2, 4},     {4, 2},     {4, 4},     {4, 8},    {8, 1},     {8, 2},    {8, 4},
    {8, 8},    {8, 16},    {16, 1},    {16, 2},    {16, 4},   {16, 8},    {16, 16},  {16, 32},
    {32, 8},   {32, 16},   {32, 32},   {32, 64},   {64, 16},  {64, 32},   {64, 64},  {64, 128},
    {128, 32}, {128, 64},  {128, 128}, {128, 256}, {256, 64}, {256, 128}, {256, 256},
}};

constexpr bool HasCompositingKernel(int width, int height) {
    for (const auto &[w, h] : kCompositingBlockSizes)
        if (w == width && h == height) return true;
    return false;
}
