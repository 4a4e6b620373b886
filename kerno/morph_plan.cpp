#include "morph_plan.hpp"

#include "structuring_element.hpp"

#include <algorithm>

namespace kerno {

MorphPlan make_morph_plan(const uint8_t *element, int size) {
    MorphPlan plan;
    plan.element = element;
    plan.size = size;
    plan.r = size / 2;
    const int r = plan.r;
    for (int j = -r; j <= r; ++j) {
        int i = -r;
        while (i <= r) {
            if (!element_has(element, size, i, j)) { ++i; continue; }
            int end = i;
            while (end + 1 <= r && element_has(element, size, end + 1, j)) ++end;
            plan.runs.push_back(Run{j, i, end - i + 1, 0});
            i = end + 1;
        }
    }
    for (const Run &run : plan.runs) plan.lengths.push_back(run.len);
    std::sort(plan.lengths.begin(), plan.lengths.end());
    plan.lengths.erase(std::unique(plan.lengths.begin(), plan.lengths.end()), plan.lengths.end());
    for (Run &run : plan.runs)
        run.length_index = int(std::lower_bound(plan.lengths.begin(), plan.lengths.end(), run.len) - plan.lengths.begin());
    plan.rectangle = int(plan.runs.size()) == 2 * r + 1;
    for (size_t k = 0; k < plan.runs.size() && plan.rectangle; ++k) {
        const Run &run = plan.runs[k];
        plan.rectangle = run.dy == -r + int(k) && run.dx == plan.runs[0].dx && run.len == plan.runs[0].len;
    }
    return plan;
}

} // namespace kerno
