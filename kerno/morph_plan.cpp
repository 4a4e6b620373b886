/*
 * Turns a structuring element into the plan that the run kernels follow. make_morph_plan cuts each
 * window column into vertical runs, merges equal runs into spans, and groups neighbouring columns
 * with the same span into terms. It then lays out the scratch rows and uses the cost estimates to
 * choose between reading spans and reading single points.
 */
#include "morph_plan.hpp"

#include "small_elements.hpp"
#include "structuring_element.hpp"

#include <algorithm>
#include <tuple>

namespace kerno {

namespace {

// An unbroken vertical stretch of the element in column dx; a column with gaps yields several.
struct ColumnRun {
    int dx, top, len;
};

// Division rounded up: 5 columns at step 4 take 2 reads, at offsets 0 and 1, which may overlap
// since an extreme is unharmed by repeats.
int reads_for(int len, int step) { return (len + step - 1) / step; }

// Memory traffic of one output row per column, a store counted as two
// loads: a pass of n inputs, then the passes that fold the rest into its
// output eight inputs at a time.
int fold_cost(int inputs) {
    // Later passes take seven new rows, the output being the eighth input. 15 inputs need 2 passes
    // and cost 15 + 1 + 4 = 20.
    const int passes = 1 + std::max(0, inputs - 8 + 6) / 7;
    return inputs + (passes - 1) + 2 * passes;
}

// For a 3 x 3 cross the terms cost 5, the one-row span 3 and the three-row span 5, so 13 in all.
// Its five points cost 7, and 3 * 7 < 2 * 13 selects the point path.
int span_path_cost(const MorphPlan &plan) {
    int cost = fold_cost(plan.reads);
    if (plan.block) return cost + (plan.spans[0].len + plan.block - 1) / plan.block + 2 + 4 * plan.levels[0];
    for (size_t s = 0; s < plan.spans.size(); ++s) {
        const Span &span = plan.spans[s];
        if (!plan.direct[s])
            cost += fold_cost(span.base < 0 ? span.len : 1 + span.len - plan.spans[size_t(span.base)].len);
        cost += 4 * plan.levels[s];
    }
    return cost;
}

void lay_out_scratch(MorphPlan &plan) {
    const size_t n = plan.spans.size();
    // Only a lone span of several rows is made in blocks: 5 rows give a block of 5, 20 rows a
    // block of 8.
    plan.block = n == 1 && plan.spans[0].len > 1 ? std::min(kMaxBlockRows, plan.spans[0].len) : 0;
    plan.levels.assign(n, 0);
    plan.direct.assign(n, 0);
    for (size_t s = 0; s < n; ++s) plan.direct[s] = plan.spans[s].base < 0 && plan.spans[s].len == 1;
    for (const Term &t : plan.terms) {
        int k = 0;
        while ((1 << k) < t.step) ++k;
        plan.levels[size_t(t.span)] = std::max(plan.levels[size_t(t.span)], k);
        // A source row has no mirrored margin, so it can stand in for a span row only where it is
        // read at column offset 0 and one column wide.
        if (t.dx != 0 || t.len != 1) plan.direct[size_t(t.span)] = 0;
    }
    plan.doubled_at.assign(n, 0);
    int rows = plan.block ? plan.block : int(n);
    // Three spans with 0, 2 and 1 levels get doubled_at 3, 3 and 5, and 6 scratch rows.
    for (size_t s = 0; s < n; ++s) {
        plan.doubled_at[s] = rows;
        rows += plan.levels[s];
    }
    plan.scratch_rows = rows;
}

} // namespace

int term_step(int len) {
    // A doubling pass costs about two reads (it loads twice and stores).
    int best = 1, best_cost = len;
    for (int p = 2, passes = 1; p <= len; p *= 2, ++passes) {
        const int cost = 2 * passes + reads_for(len, p);
        // Ties keep the smaller step: for len 9, step 2 costs 2 + 5 = 7 and step 4 costs 4 + 3 =
        // 7, so 2 stays.
        if (cost < best_cost) {
            best = p;
            best_cost = cost;
        }
    }
    return best;
}

MorphPlan make_morph_plan(const uint8_t *element, int size) {
    MorphPlan plan;
    // The pointer is kept, not a copy, so the element must outlive the plan.
    plan.element = element;
    plan.size = size;
    plan.r = size / 2;
    const int r = plan.r;

    std::vector<ColumnRun> column_runs;
    for (int i = -r; i <= r; ++i) {
        int j = -r;
        while (j <= r) {
            if (!element_has(element, size, i, j)) { ++j; continue; }
            int end = j;
            while (end + 1 <= r && element_has(element, size, i, end + 1)) ++end;
            column_runs.push_back(ColumnRun{i, j, end - j + 1});
            j = end + 1;
        }
    }

    for (const ColumnRun &c : column_runs) plan.spans.push_back(Span{c.top, c.len, -1});
    auto shorter = [](const Span &a, const Span &b) { return std::tie(a.len, a.top) < std::tie(b.len, b.top); };
    auto same = [](const Span &a, const Span &b) { return a.len == b.len && a.top == b.top; };
    // Sorting puts equal spans side by side for unique, and shorter spans first so that a base is
    // made before the spans built on it.
    std::sort(plan.spans.begin(), plan.spans.end(), shorter);
    plan.spans.erase(std::unique(plan.spans.begin(), plan.spans.end(), same), plan.spans.end());
    for (size_t s = 0; s < plan.spans.size(); ++s) {
        Span &span = plan.spans[s];
        for (size_t t = 0; t < s; ++t) {
            const Span &inner = plan.spans[t];
            const bool nested = inner.top >= span.top && inner.top + inner.len <= span.top + span.len;
            if (nested && (span.base < 0 || inner.len >= plan.spans[size_t(span.base)].len)) span.base = int(t);
        }
    }

    // Neighbouring columns with the same span make one term.
    for (size_t s = 0; s < plan.spans.size(); ++s) {
        const Span &span = plan.spans[s];
        Term *open = nullptr;
        for (const ColumnRun &c : column_runs) {
            if (c.top != span.top || c.len != span.len) continue;
            // Relies on column_runs being ordered from left to right.
            if (open && open->dx + open->len == c.dx) {
                ++open->len;
                continue;
            }
            plan.terms.push_back(Term{int(s), c.dx, 1, 1});
            // Taken anew after every push_back, which may move the terms.
            open = &plan.terms.back();
        }
    }
    plan.dx_min = r;
    plan.dx_max = -r;
    for (Term &t : plan.terms) {
        t.step = term_step(t.len);
        plan.reads += reads_for(t.len, t.step);
        plan.dx_min = std::min(plan.dx_min, t.dx);
        plan.dx_max = std::max(plan.dx_max, t.dx + t.len - 1);
    }
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i)
            if (element_has(element, size, i, j)) plan.points.push_back(Point{j, i});
    // Needs the steps set above, and must precede span_path_cost, which reads the block, levels
    // and direct flags it fills.
    lay_out_scratch(plan);
    // Reads from the source rows cost about half as much again as reads
    // from the span rows, which stay in the first-level cache (measured).
    plan.by_points = !plan.points.empty() && 3 * fold_cost(int(plan.points.size())) < 2 * span_path_cost(plan);
    // A block reads len + block - 1 rows, at most (2r + 1) + 8 - 1 = 2r + 8, which is the second
    // bound.
    plan.fold_inputs = plan.by_points ? int(plan.points.size()) : std::max(plan.reads, 2 * r + kMaxBlockRows);
    if (size <= kMaxSmallSize && !plan.points.empty()) {
        const uint64_t mask = window_mask(element, size);
        for (size_t k = 0; k < kSmallElements.size() && plan.small < 0; ++k)
            if (kSmallElements[k].r == r && kSmallElements[k].mask == mask) plan.small = int(k);
    }
    return plan;
}

} // namespace kerno
