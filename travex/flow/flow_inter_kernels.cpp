/*
 * Chooses the interpolation routine for a kind and a pel. FillPel fills a table with the scalar
 * routines, and a copy of it is offered to the AVX2 installer along with the CPU's best level.
 * FlowInterKernels hands both tables to InstanceTable, and FindFlowInter picks one entry from the
 * table it is given.
 */
#include "flow/flow_inter_kernels.hpp"

#include "flow/flow_inter_kernel_bodies.h"
#include "flow/flow_inter_kernels_avx2.hpp"
#include "framehost/kit/kernels.hpp"

namespace {

using namespace flowinter;

template <int Pel>
void FillPel(FlowInterKernelTable &t) {
    t.kernels[int(FlowInterKind::Inter)][Pel] = &RealFlowInter_C<Pel>;
    t.kernels[int(FlowInterKind::Extra)][Pel] = &RealFlowInterExtra_C<Pel>;
    t.kernels[int(FlowInterKind::Simple)][Pel] = &RealFlowInterSimple_C<Pel>;
}

FlowInterKernelTable MakeReferenceTable() {
    FlowInterKernelTable t{};
    FillPel<1>(t);
    FillPel<2>(t);
    FillPel<4>(t);
    return t;
}

} // namespace

const FlowInterKernelTable &ReferenceFlowInterKernels() {
    static const FlowInterKernelTable table = MakeReferenceTable();
    return table;
}

namespace {

const FlowInterKernelTable &FastestFlowInterKernels() {
    static const FlowInterKernelTable table = [] {
        FlowInterKernelTable t = ReferenceFlowInterKernels();
        fh::kit::InstallKernels(t, fh::kit::BestCpuLevel(), {{fh::kit::CpuLevel::Avx2, InstallFlowInterKernelsAVX2}});
        return t;
    }();
    return table;
}

} // namespace

const FlowInterKernelTable &FlowInterKernels() {
    return fh::kit::InstanceTable(ReferenceFlowInterKernels(), FastestFlowInterKernels());
}

// The table is indexed by pel itself, so slots 0 and 3 stay null; the check turns unsupported
// values into null before they can index past the array.
FlowInterFunction FindFlowInter(const FlowInterKernelTable &table, FlowInterKind kind, int pel) {
    if (pel != 1 && pel != 2 && pel != 4) return nullptr;
    return table.kernels[int(kind)][pel];
}
