/*
 * Builds the two tables of resize passes, the scalar references and the fastest versions for this
 * CPU, and picks one for a new filter instance. Each table is a function-local static, filled on
 * first use.
 */
#include "flow/resize_kernels.hpp"

#include "flow/resize_kernels_avx2.hpp"
#include "framehost/kit/kernels.hpp"

#include <cstddef>

namespace {

ResizeKernelTables MakeReferenceTables() {
    ResizeKernelTables t{};
    // ints.horizontal stays null from the value initialisation; the int pass is in horizontalInt.
    t.ints.vertical = &ResizeVertical_C<int>;
    t.horizontalInt = &ResizeHorizontalInt_C;
    t.floats = {&ResizeVertical_C<float>, &ResizeHorizontal_C<float>};
    t.doubles = {&ResizeVertical_C<double>, &ResizeHorizontal_C<double>};
    return t;
}

} // namespace

std::vector<int> ResizeColumnRuns(const std::vector<int> &offsets) {
    std::vector<int> starts;
    // Offsets 0, 0, 1, 1, 1, 2 give starts 0, 2, 5 and the closing 6.
    for (size_t x = 0; x < offsets.size(); x++)
        if (x == 0 || offsets[x] != offsets[x - 1]) starts.push_back(int(x));
    starts.push_back(int(offsets.size()));
    return starts;
}

const ResizeKernelTables &ReferenceResizeKernels() {
    static const ResizeKernelTables tables = MakeReferenceTables();
    return tables;
}

namespace {

const ResizeKernelTables &FastestResizeKernels() {
    static const ResizeKernelTables tables = [] {
        // Starts as a copy of the references, so an entry that is not replaced still works.
        ResizeKernelTables t = ReferenceResizeKernels();
        fh::kit::InstallKernels(t, fh::kit::BestCpuLevel(), {{fh::kit::CpuLevel::Avx2, InstallResizeKernelsAVX2}});
        return t;
    }();
    return tables;
}

} // namespace

const ResizeKernelTables &ResizeKernels() {
    return fh::kit::InstanceTable(ReferenceResizeKernels(), FastestResizeKernels());
}
