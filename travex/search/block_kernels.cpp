#include "block_kernels.hpp"

#include "block_kernels_avx2.hpp"

#include "framehost/kit/kernels.hpp"

#include <memory>

namespace {

std::unique_ptr<BlockKernelTables> MakeReferenceTables() {
    auto t = std::make_unique<BlockKernelTables>();   // value-initialised: all null
    ForEachBlockSize<kBlockSizes>([&]<int W, int H>() {
        t->sads[W][H] = &Sad_C<W, H>;
        t->blits[W][H] = &Copy_C<W, H>;
    });
    ForEachBlockSize<kLumaSizes>([&]<int W, int H>() { t->lumas[W][H] = &Luma_C<W, H>; });
    ForEachBlockSize<kSatdSizes>([&]<int W, int H>() { t->satds[W][H] = &Satd_C<W, H>; });
    return t;
}

bool InTable(int w, int h) { return w >= 0 && w < kKernelTableSize && h >= 0 && h < kKernelTableSize; }

} // namespace

const BlockKernelTables &ReferenceBlockKernels() {
    // A function-local static is initialised exactly once, even when the
    // first calls race; afterwards the tables are only read.
    static const std::unique_ptr<BlockKernelTables> tables = MakeReferenceTables();
    return *tables;
}

const BlockKernelTables &BlockKernels() {
    static const std::unique_ptr<BlockKernelTables> tables = [] {
        auto t = std::make_unique<BlockKernelTables>(ReferenceBlockKernels());
        fh::kit::InstallKernels(*t, fh::kit::InstanceCpuLevel(), {{fh::kit::CpuLevel::Avx2, InstallBlockKernelsAVX2}});
        return t;
    }();
    return *tables;
}

SADFunction SadKernel(int w, int h) { return InTable(w, h) ? BlockKernels().sads[w][h] : nullptr; }
LUMAFunction LumaKernel(int w, int h) { return InTable(w, h) ? BlockKernels().lumas[w][h] : nullptr; }
COPYFunction CopyKernel(int w, int h) { return InTable(w, h) ? BlockKernels().blits[w][h] : nullptr; }
SADFunction SatdKernel(int w, int h) { return InTable(w, h) ? BlockKernels().satds[w][h] : nullptr; }
