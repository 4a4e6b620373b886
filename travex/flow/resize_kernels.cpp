#include "flow/resize_kernels.hpp"

#include "flow/resize_kernels_avx2.hpp"
#include "framehost/kit/kernels.hpp"

namespace {

ResizeKernelTables MakeReferenceTables() {
    ResizeKernelTables t{};
    t.ints.vertical = &ResizeVertical_C<int>;
    t.horizontalInt = &ResizeHorizontalInt_C;
    t.floats = {&ResizeVertical_C<float>, &ResizeHorizontal_C<float>};
    t.doubles = {&ResizeVertical_C<double>, &ResizeHorizontal_C<double>};
    return t;
}

} // namespace

const ResizeKernelTables &ReferenceResizeKernels() {
    static const ResizeKernelTables tables = MakeReferenceTables();
    return tables;
}

const ResizeKernelTables &ResizeKernels() {
    static const ResizeKernelTables tables = [] {
        ResizeKernelTables t = ReferenceResizeKernels();
        fh::kit::InstallKernels(t, fh::kit::InstanceCpuLevel(), {{fh::kit::CpuLevel::Avx2, InstallResizeKernelsAVX2}});
        return t;
    }();
    return tables;
}
