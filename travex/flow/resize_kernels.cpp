#include "flow/resize_kernels.hpp"

#include "flow/resize_kernels_avx2.hpp"
#include "plugin/scalar_kernels.h"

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
        if (!travex::ScalarKernelsForced()) InstallAvx2ResizeKernels(t);
        return t;
    }();
    return tables;
}
