/*
 * Builds two shared kernel tables on demand and looks up their entries by block size. Both start
 * from the same reference kernels; the second then has AVX2 versions laid over it. A filter takes
 * one of the two through compositingTables and asks the Find functions for its block sizes.
 */
#include "compositing_tables.hpp"

#include "compositing_kernels.hpp"
#include "compositing_kernels_avx2.hpp"
#include "degrain_weights.hpp"

#include "framehost/kit/kernels.hpp"
#include "vectors/block_sizes.hpp"

#include <memory>

namespace {

template <std::size_t... I>
void FillReferences(CompositingTables &t, std::index_sequence<I...>) {
    ((t.overs[kBlockSizes[I].w][kBlockSizes[I].h] =
          &Overlaps_C<kBlockSizes[I].w, kBlockSizes[I].h>),
     ...);
    ((t.degs[kBlockSizes[I].w][kBlockSizes[I].h] =
          &Degrain_C<kBlockSizes[I].w, kBlockSizes[I].h>),
     ...);
    ((t.degovers[kBlockSizes[I].w][kBlockSizes[I].h] =
          &DegrainOverlaps_C<kBlockSizes[I].w, kBlockSizes[I].h>),
     ...);
}

// Built on the heap because of its size: three arrays of 257 x 257 pointers are about 1.6 MB with
// 8-byte pointers.
std::unique_ptr<CompositingTables> MakeReferences() {
    auto t = std::make_unique<CompositingTables>();  // value-initialised: all null
    FillReferences(*t, std::make_index_sequence<kBlockSizeCount>());
    t->weights = &DegrainBlockWeights_C;
    return t;
}

} // namespace

const CompositingTables &referenceCompositingTables() {
    static const std::unique_ptr<CompositingTables> tables = MakeReferences();
    return *tables;
}

namespace {

const CompositingTables &fastestCompositingTables() {
    static const std::unique_ptr<CompositingTables> tables = [] {
        // Starting from the references keeps a working entry wherever the install step puts no
        // faster one.
        auto t = MakeReferences();
        fh::kit::InstallKernels(*t, fh::kit::BestCpuLevel(),
                                {{fh::kit::CpuLevel::Avx2, InstallCompositingKernelsAVX2}});
        return t;
    }();
    return *tables;
}

} // namespace

const CompositingTables &compositingTables() {
    // Both arguments are evaluated first, so the first call builds both tables whichever is
    // returned.
    return fh::kit::InstanceTable(referenceCompositingTables(), fastestCompositingTables());
}

OverlapsFunction FindOverlaps(const CompositingTables &tables, int width, int height) {
    // 256 is still inside, since each dimension has 257 entries; 8x300 gives null before any
    // indexing.
    if (width < 0 || width > 256 || height < 0 || height > 256) return nullptr;
    return tables.overs[width][height];
}

DegrainFunction FindDegrain(const CompositingTables &tables, int width, int height) {
    if (width < 0 || width > 256 || height < 0 || height > 256) return nullptr;
    return tables.degs[width][height];
}

DegrainOverlapsFunction FindDegrainOverlaps(const CompositingTables &tables, int width, int height) {
    if (width < 0 || width > 256 || height < 0 || height > 256) return nullptr;
    return tables.degovers[width][height];
}
