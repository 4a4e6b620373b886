#include "block_kernels.hpp"

#include <memory>
#include <utility>

namespace {

template <const auto &Sizes, typename Fill, size_t... I>
void ForEachSize(Fill &&fill, std::index_sequence<I...>) {
    (fill.template operator()<Sizes[I].w, Sizes[I].h>(), ...);
}

template <const auto &Sizes, typename Fill>
void ForEachSize(Fill &&fill) {
    ForEachSize<Sizes>(fill, std::make_index_sequence<std::size(Sizes)>{});
}

std::unique_ptr<BlockKernelTables> MakeBlockKernelTables() {
    auto t = std::make_unique<BlockKernelTables>();   // value-initialised: all null
    ForEachSize<kSadSizes>([&]<int W, int H>() {
        t->sads[W][H] = &Sad_C<W, H>;
        t->blits[W][H] = &Copy_C<W, H>;
    });
    ForEachSize<kLumaSizes>([&]<int W, int H>() { t->lumas[W][H] = &Luma_C<W, H>; });
    ForEachSize<kSatdSizes>([&]<int W, int H>() { t->satds[W][H] = &Satd_C<W, H>; });
    return t;
}

bool InTable(int w, int h) { return w >= 0 && w < kKernelTableSize && h >= 0 && h < kKernelTableSize; }

} // namespace

const BlockKernelTables &BlockKernels() {
    // A function-local static is initialised exactly once, even when the
    // first calls race; afterwards the tables are only read.
    static const std::unique_ptr<BlockKernelTables> tables = MakeBlockKernelTables();
    return *tables;
}

SADFunction SadKernel(int w, int h) { return InTable(w, h) ? BlockKernels().sads[w][h] : nullptr; }
LUMAFunction LumaKernel(int w, int h) { return InTable(w, h) ? BlockKernels().lumas[w][h] : nullptr; }
COPYFunction CopyKernel(int w, int h) { return InTable(w, h) ? BlockKernels().blits[w][h] : nullptr; }
SADFunction SatdKernel(int w, int h) { return InTable(w, h) ? BlockKernels().satds[w][h] : nullptr; }
