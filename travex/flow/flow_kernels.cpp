/*
 * Builds two kernel tables on first use: the scalar references, and a copy whose fetch entries the
 * AVX2 installer replaces where the CPU level allows, while shift and blur stay on the references.
 */
#include "flow/flow_kernels.hpp"

#include "flow/flow_kernels_avx2.hpp"
#include "framehost/kit/kernels.hpp"

namespace {

FlowKernelTable MakeReferenceTable() {
    using namespace flow_reference;
    return FlowKernelTable{
        {&FlowFetch<1>, &FlowFetch<2>, &FlowFetch<4>},
        {&FlowShift<1>, &FlowShift<2>, &FlowShift<4>},
        {&FlowBlur<1>, &FlowBlur<2>, &FlowBlur<4>},
    };
}

} // namespace

const FlowKernelTable &ReferenceFlowKernels() {
    static const FlowKernelTable table = MakeReferenceTable();
    return table;
}

const FlowKernelTable &FlowKernels() {
    static const FlowKernelTable table = [] {
        // A copy by value, so installing faster kernels leaves the reference table unchanged.
        FlowKernelTable t = ReferenceFlowKernels();
        fh::kit::InstallKernels(t, fh::kit::InstanceCpuLevel(), {{fh::kit::CpuLevel::Avx2, InstallFlowKernelsAVX2}});
        return t;
    }();
    return table;
}
