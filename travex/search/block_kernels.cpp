/*
 * Builds the dispatch tables of block kernels and answers lookups by block width and height. The
 * scalar table set is built first, and each faster set starts as a copy of it that the vector
 * installers then overwrite in part. BlockKernelsUpTo owns all the sets and picks one by CPU
 * level; the other getters and the lookups without a table argument go through it.
 */
#include "block_kernels.hpp"

#include "block_kernels_avx2.hpp"
#include "block_kernels_avx512.hpp"

#include "framehost/kit/kernels.hpp"

#include <algorithm>
#include <memory>

namespace {

// Built on the heap because a set is large: 8 tables of 257 * 257 pointers take about 4 MB with
// 8-byte pointers.
std::unique_ptr<BlockKernelTables> MakeReferenceTables() {
    auto t = std::make_unique<BlockKernelTables>();   // value-initialised: all null
    ForEachBlockSize<kBlockSizes>([&]<int W, int H>() {
        t->sads[W][H] = &Sad_C<W, H>;
        t->blits[W][H] = &Copy_C<W, H>;
        t->scaledSadMultis[W][H] = &ScaledSadMulti_C<W, H>;
        t->scaledSadPairMultis[W][H] = &ScaledSadPairMulti_C<W, H>;
        t->scaledWidens[W][H] = &ScaledWiden_C<W, H>;
        t->scaledBlits[W][H] = &ScaledCopy_C<W, H>;
    });
    // These two families have shorter size lists, so other sizes stay null: 8x4 gets a block sum
    // but no SATD.
    ForEachBlockSize<kLumaSizes>([&]<int W, int H>() { t->lumas[W][H] = &Luma_C<W, H>; });
    ForEachBlockSize<kSatdSizes>([&]<int W, int H>() { t->satds[W][H] = &Satd_C<W, H>; });
    return t;
}

std::unique_ptr<BlockKernelTables> MakeFasterTables(const BlockKernelTables &reference, fh::kit::CpuLevel limit) {
    // Starting from the references keeps a scalar kernel wherever no installer writes, such as the
    // SAD of width 2.
    auto t = std::make_unique<BlockKernelTables>(reference);
    fh::kit::InstallKernels(*t, limit,
                            {{fh::kit::CpuLevel::Avx2, InstallBlockKernelsAVX2},
                             {fh::kit::CpuLevel::Avx512, InstallBlockKernelsAVX512}});
    return t;
}

// 256 is the largest valid index; a negative size or 257 would read outside the row or table.
bool InTable(int w, int h) { return w >= 0 && w < kKernelTableSize && h >= 0 && h < kKernelTableSize; }

} // namespace

const BlockKernelTables &BlockKernelsUpTo(fh::kit::CpuLevel limit) {
    // Function-local statics are initialised exactly once, even when the
    // first calls race; afterwards the tables are only read.
    static const std::unique_ptr<BlockKernelTables> reference = MakeReferenceTables();
    // Must follow reference, which it copies. The index below relies on this order and on Avx2 and
    // Avx512 having the values 1 and 2.
    static const std::unique_ptr<BlockKernelTables> faster[] = {
        MakeFasterTables(*reference, fh::kit::CpuLevel::Avx2), MakeFasterTables(*reference, fh::kit::CpuLevel::Avx512)};
    // A limit above what the CPU runs is lowered: Avx512 on an Avx2 machine gives faster[0].
    const fh::kit::CpuLevel level = std::min(limit, fh::kit::BestCpuLevel());
    return level == fh::kit::CpuLevel::Scalar ? *reference : *faster[int(level) - 1];
}

const BlockKernelTables &ReferenceBlockKernels() { return BlockKernelsUpTo(fh::kit::CpuLevel::Scalar); }
const BlockKernelTables &FastestBlockKernels() { return BlockKernelsUpTo(fh::kit::BestCpuLevel()); }
const BlockKernelTables &BlockKernels() { return BlockKernelsUpTo(fh::kit::InstanceCpuLevel()); }

// Null means the size is out of range or the family lacks it, so callers must test the result
// before calling it.
SADFunction SadKernel(const BlockKernelTables &t, int w, int h) { return InTable(w, h) ? t.sads[w][h] : nullptr; }
LUMAFunction LumaKernel(const BlockKernelTables &t, int w, int h) { return InTable(w, h) ? t.lumas[w][h] : nullptr; }
COPYFunction CopyKernel(const BlockKernelTables &t, int w, int h) { return InTable(w, h) ? t.blits[w][h] : nullptr; }
SADFunction SatdKernel(const BlockKernelTables &t, int w, int h) { return InTable(w, h) ? t.satds[w][h] : nullptr; }
SADMultiFunction ScaledSadMultiKernel(const BlockKernelTables &t, int w, int h) {
    return InTable(w, h) ? t.scaledSadMultis[w][h] : nullptr;
}
SADPairMultiFunction ScaledSadPairMultiKernel(const BlockKernelTables &t, int w, int h) {
    return InTable(w, h) ? t.scaledSadPairMultis[w][h] : nullptr;
}
WIDENFunction ScaledWidenKernel(const BlockKernelTables &t, int w, int h) {
    return InTable(w, h) ? t.scaledWidens[w][h] : nullptr;
}
COPYFunction ScaledCopyKernel(const BlockKernelTables &t, int w, int h) {
    return InTable(w, h) ? t.scaledBlits[w][h] : nullptr;
}

SADFunction SadKernel(int w, int h) { return SadKernel(BlockKernels(), w, h); }
LUMAFunction LumaKernel(int w, int h) { return LumaKernel(BlockKernels(), w, h); }
COPYFunction CopyKernel(int w, int h) { return CopyKernel(BlockKernels(), w, h); }
SADFunction SatdKernel(int w, int h) { return SatdKernel(BlockKernels(), w, h); }
