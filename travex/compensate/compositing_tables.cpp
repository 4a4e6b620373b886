#include "compositing_tables.hpp"

#include "block_sizes.hpp"
#include "compositing_kernels.hpp"
#include "compositing_kernels_fast.hpp"

#include "plugin/scalar_kernels.h"

#include <memory>

namespace {

template <std::size_t... I>
void FillReferences(CompositingTables &t, std::index_sequence<I...>) {
    ((t.overs[kCompositingBlockSizes[I].first][kCompositingBlockSizes[I].second] =
          &Overlaps_C<kCompositingBlockSizes[I].first, kCompositingBlockSizes[I].second>),
     ...);
    ((t.degs[kCompositingBlockSizes[I].first][kCompositingBlockSizes[I].second] =
          &Degrain_C<kCompositingBlockSizes[I].first, kCompositingBlockSizes[I].second>),
     ...);
}

std::unique_ptr<CompositingTables> MakeReferences() {
    auto t = std::make_unique<CompositingTables>();  // value-initialised: all null
    FillReferences(*t, std::make_index_sequence<kCompositingBlockSizes.size()>());
    return t;
}

} // namespace

const CompositingTables &referenceCompositingTables() {
    static const std::unique_ptr<CompositingTables> tables = MakeReferences();
    return *tables;
}

const CompositingTables &compositingTables() {
    static const std::unique_ptr<CompositingTables> tables = [] {
        auto t = MakeReferences();
        if (!travex::ScalarKernelsForced()) InstallFastCompositingKernels(*t);
        return t;
    }();
    return *tables;
}

OverlapsFunction FindOverlaps(const CompositingTables &tables, int width, int height) {
    if (width < 0 || width > 256 || height < 0 || height > 256) return nullptr;
    return tables.overs[width][height];
}

DegrainFunction FindDegrain(const CompositingTables &tables, int width, int height) {
    if (width < 0 || width > 256 || height < 0 || height > 256) return nullptr;
    return tables.degs[width][height];
}
