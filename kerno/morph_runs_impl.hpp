// Span-based morphology, included by one translation unit per instruction
// set (KERNO_RUNS_NS names the namespace).  For every output row the
// extremes over each vertical span of the element are made first (one row
// per span, the longer spans from the shorter ones nested in them), then the
// output row is the extreme of those rows read at the element's columns;
// long runs of columns are read from the span row doubled (extremes over
// 2, 4, ... columns).  When every column holds the same single span, up to
// eight output rows are made per pass from the rows they share.  Span rows
// carry mirrored columns beyond both ends, so every output column is read
// alike.  Small elements (a cross) are read point by point from the source
// rows instead, and the smallest elements have kernels of their own
// (morph_small_impl.hpp).  min/max are exact, so the result equals the plain
// scan.
#include "morph_lanes_impl.hpp"
#include "morph_small_impl.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kerno::KERNO_RUNS_NS {

namespace {

// out[x] = extreme of in[0][x] .. in[K - 1][x]; one pass, vectorised over x.
template <typename T, MorphOp Op, int K>
void extreme_of(T *__restrict out, const T *const *in, int n) {
    const T *p[K];
    for (int k = 0; k < K; ++k) p[k] = in[k];
    for (int x = 0; x < n; ++x) {
        T v = p[0][x];
        for (int k = 1; k < K; ++k) v = extreme<Op>(v, p[k][x]);
        out[x] = v;
    }
}

constexpr int kMaxInputs = 8;

template <typename T, MorphOp Op> void extreme_of(T *out, const T *const *in, int count, int n) {
    switch (count) {
    case 1: std::memcpy(out, in[0], size_t(n) * sizeof(T)); break;
    case 2: extreme_of<T, Op, 2>(out, in, n); break;
    case 3: extreme_of<T, Op, 3>(out, in, n); break;
    case 4: extreme_of<T, Op, 4>(out, in, n); break;
    case 5: extreme_of<T, Op, 5>(out, in, n); break;
    case 6: extreme_of<T, Op, 6>(out, in, n); break;
    case 7: extreme_of<T, Op, 7>(out, in, n); break;
    default: extreme_of<T, Op, 8>(out, in, n); break;
    }
}

// out[x] = extreme of out[x] and in[0][x] .. in[K - 1][x].
template <typename T, MorphOp Op, int K> void extreme_into(T *__restrict out, const T *const *in, int n) {
    const T *p[K];
    for (int k = 0; k < K; ++k) p[k] = in[k];
    for (int x = 0; x < n; ++x) {
        T v = out[x];
        for (int k = 0; k < K; ++k) v = extreme<Op>(v, p[k][x]);
        out[x] = v;
    }
}

template <typename T, MorphOp Op> void extreme_into(T *out, const T *const *in, int count, int n) {
    switch (count) {
    case 1: extreme_into<T, Op, 1>(out, in, n); break;
    case 2: extreme_into<T, Op, 2>(out, in, n); break;
    case 3: extreme_into<T, Op, 3>(out, in, n); break;
    case 4: extreme_into<T, Op, 4>(out, in, n); break;
    case 5: extreme_into<T, Op, 5>(out, in, n); break;
    case 6: extreme_into<T, Op, 6>(out, in, n); break;
    default: extreme_into<T, Op, 7>(out, in, n); break;
    }
}

// Folds any number of rows into out, kMaxInputs at a time (out joins
// every pass after the first).  out may not be one of the inputs.
template <typename T, MorphOp Op> void fold_rows(T *out, const T *const *in, int count, int n) {
    int done = std::min(count, kMaxInputs);
    extreme_of<T, Op>(out, in, done, n);
    while (done < count) {
        const int take = std::min(count - done, kMaxInputs - 1);
        extreme_into<T, Op>(out, in + done, take, n);
        done += take;
    }
}

// B output rows of one span of len rows: out[i] is the extreme of
// rows[i .. i + len - 1].  They share rows[B - 1 .. len - 1]; the rest of
// each is a run of rows growing from the shared ones upwards or downwards.
template <typename T, MorphOp Op, int B, typename L>
inline void span_block_at(T *const *out, const T *const *rows, int len, int x) {
    L common = load_lanes<L>(rows[B - 1] + x);
    for (int k = B; k < len; ++k) common = extreme<Op>(common, load_lanes<L>(rows[k] + x));
    L below[B]; // below[i]: the shared rows and rows[len .. len + i - 1]
    below[0] = common;
    for (int i = 1; i < B; ++i) below[i] = extreme<Op>(below[i - 1], load_lanes<L>(rows[len + i - 1] + x));
    store_lanes(out[B - 1] + x, below[B - 1]);
    if constexpr (B > 1) {
        L above = load_lanes<L>(rows[B - 2] + x); // rows[i .. B - 2]
        for (int i = B - 2;; --i) {
            store_lanes(out[i] + x, extreme<Op>(below[i], above));
            if (i == 0) break;
            above = extreme<Op>(above, load_lanes<L>(rows[i - 1] + x));
        }
    }
}

template <typename T, MorphOp Op, int B> void span_block(T *const *out, const T *const *rows, int len, int n) {
    using V = typename VectorOf<T>::type;
    constexpr int kLanes = int(sizeof(V) / sizeof(T));
    int x = 0;
    for (; x + kLanes <= n; x += kLanes) span_block_at<T, Op, B, V>(out, rows, len, x);
    for (; x < n; ++x) span_block_at<T, Op, B, T>(out, rows, len, x);
}

template <typename T, MorphOp Op> void span_block(T *const *out, const T *const *rows, int block, int len, int n) {
    switch (block) {
    case 1: span_block<T, Op, 1>(out, rows, len, n); break;
    case 2: span_block<T, Op, 2>(out, rows, len, n); break;
    case 3: span_block<T, Op, 3>(out, rows, len, n); break;
    case 4: span_block<T, Op, 4>(out, rows, len, n); break;
    case 5: span_block<T, Op, 5>(out, rows, len, n); break;
    case 6: span_block<T, Op, 6>(out, rows, len, n); break;
    case 7: span_block<T, Op, 7>(out, rows, len, n); break;
    default: span_block<T, Op, 8>(out, rows, len, n); break;
    }
}

int log2_of(int step) {
    int k = 0;
    while ((1 << k) < step) ++k;
    return k;
}

} // namespace

template <typename T, MorphOp Op>
void morph_runs(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, const MorphPlan &plan,
                int max_value, MorphWorkspace &work) {
    if (plan.terms.empty()) {
        morph_reference<T, Op>(src, dst, width, height, stride, plan, max_value, work);
        return;
    }
    if (plan.small >= 0 && kSmallKernels<T, Op>[size_t(plan.small)](src, dst, width, height, stride, max_value))
        return;
    if (!work.prepare(plan, width, height, int(sizeof(T)))) {
        morph_reference<T, Op>(src, dst, width, height, stride, plan, max_value, work);
        return;
    }
    const int r = plan.r;
    // The mirrored rows and columns leave no division in the loops.
    const int *row_at = work.row_at.data(), *column_at = work.column_at.data();
    auto source_row = [&](int y, int dy) {
        return reinterpret_cast<const T *>(src + stride * row_at[size_t(y + dy + r)]);
    };
    const T **pointers;
    if constexpr (sizeof(T) == 1) pointers = work.rows8.data();
    else pointers = work.rows16.data();
    const T **inputs = pointers, **more = pointers + plan.fold_inputs;
    const bool clamp_to_max = Op == MorphOp::Min && max_value < int(std::numeric_limits<T>::max());
    auto clamp_row = [&](T *out) {
        const T cap = T(max_value);
        for (int x = 0; x < width; ++x) out[x] = out[x] < cap ? out[x] : cap;
    };

    if (plan.by_points) {
        // The columns [lo, hi) read only inside the plane; the others are
        // done one by one with the mirrored column.
        const int lo = std::clamp(-plan.dx_min, 0, width);
        const int hi = std::max(lo, width - std::max(plan.dx_max, 0));
        const T identity = Op == MorphOp::Max ? T(0) : std::numeric_limits<T>::max();
        const size_t n_points = plan.points.size();
        const T **rows = more;
        for (int y = 0; y < height; ++y) {
            T *out = reinterpret_cast<T *>(dst + stride * y);
            for (size_t k = 0; k < n_points; ++k) rows[k] = source_row(y, plan.points[k].dy);
            if (hi > lo) {
                for (size_t k = 0; k < n_points; ++k) inputs[k] = rows[k] + plan.points[k].dx + lo;
                fold_rows<T, Op>(out + lo, inputs, int(n_points), hi - lo);
            }
            auto edge = [&](int x) {
                T v = identity;
                for (size_t k = 0; k < n_points; ++k)
                    v = extreme<Op>(v, rows[k][column_at[size_t(x + plan.points[k].dx + r)]]);
                out[x] = v;
            };
            for (int x = 0; x < lo; ++x) edge(x);
            for (int x = hi; x < width; ++x) edge(x);
            if (clamp_to_max) clamp_row(out);
        }
        return;
    }

    const size_t n_spans = plan.spans.size();
    const int block = std::min(plan.block, height);
    // Scratch rows carry r mirrored columns on either side, so that the
    // output row reads them for every column alike.
    T *scratch = reinterpret_cast<T *>(work.scratch.data());
    auto scratch_row = [&](size_t k) { return scratch + k * work.pitch + size_t(r); };
    const T **span_row = more + plan.fold_inputs;

    auto mirror_columns = [&](T *row) {
        for (int k = 1; k <= r; ++k) {
            row[-k] = row[column_at[size_t(r - k)]];
            row[width - 1 + k] = row[column_at[size_t(width - 1 + k + r)]];
        }
    };

    // Output row from the span rows in span_row.
    auto emit_row = [&](T *out) {
        for (size_t s = 0; s < n_spans; ++s) {
            const T *prev = span_row[s];
            for (int k = 0, p = 1; k < plan.levels[s]; ++k, p *= 2) {
                T *next = scratch_row(size_t(plan.doubled_at[s] + k));
                const T *pair[2] = {prev - r, prev - r + p};
                extreme_of<T, Op, 2>(next - r, pair, width + 2 * r - 2 * p + 1);
                prev = next;
            }
        }
        int count = 0;
        for (const Term &t : plan.terms) {
            const int k = log2_of(t.step);
            const T *base =
                k == 0 ? span_row[size_t(t.span)] : scratch_row(size_t(plan.doubled_at[size_t(t.span)] + k - 1));
            base += t.dx;
            for (int off = 0; off < t.len - t.step; off += t.step) inputs[size_t(count++)] = base + off;
            inputs[size_t(count++)] = base + (t.len - t.step);
        }
        fold_rows<T, Op>(out, inputs, count, width);
        if (clamp_to_max) clamp_row(out);
    };

    for (int y = 0; y < height;) {
        if (block && y + block <= height) {
            const Span &span = plan.spans[0];
            for (int k = 0; k < span.len + block - 1; ++k) inputs[size_t(k)] = source_row(y, span.top + k);
            T *rows_out[kMaxBlockRows];
            for (int i = 0; i < block; ++i) rows_out[i] = scratch_row(size_t(i));
            span_block<T, Op>(rows_out, inputs, block, span.len, width);
            for (int i = 0; i < block; ++i) {
                mirror_columns(rows_out[i]);
                span_row[0] = rows_out[i];
                emit_row(reinterpret_cast<T *>(dst + stride * (y + i)));
            }
            y += block;
            continue;
        }
        for (size_t s = 0; s < n_spans; ++s) {
            const Span &span = plan.spans[s];
            int count = 0;
            // The rows still to add are [top, inner) and [inner_end, top + len).
            int inner = span.top + span.len, inner_end = inner;
            if (span.base >= 0) {
                const Span &b = plan.spans[size_t(span.base)];
                inputs[size_t(count++)] = span_row[size_t(span.base)];
                inner = b.top;
                inner_end = b.top + b.len;
            }
            for (int j = span.top; j < inner; ++j) inputs[size_t(count++)] = source_row(y, j);
            for (int j = inner_end; j < span.top + span.len; ++j) inputs[size_t(count++)] = source_row(y, j);
            if (plan.direct[s]) {
                span_row[s] = inputs[0];
                continue;
            }
            T *row = scratch_row(s);
            fold_rows<T, Op>(row, inputs, count, width);
            mirror_columns(row);
            span_row[s] = row;
        }
        emit_row(reinterpret_cast<T *>(dst + stride * y));
        ++y;
    }
}

template void morph_runs<uint8_t, MorphOp::Max>(const uint8_t *, uint8_t *, int, int, ptrdiff_t,
                                                const MorphPlan &, int, MorphWorkspace &);
template void morph_runs<uint8_t, MorphOp::Min>(const uint8_t *, uint8_t *, int, int, ptrdiff_t,
                                                const MorphPlan &, int, MorphWorkspace &);
template void morph_runs<uint16_t, MorphOp::Max>(const uint8_t *, uint8_t *, int, int, ptrdiff_t,
                                                 const MorphPlan &, int, MorphWorkspace &);
template void morph_runs<uint16_t, MorphOp::Min>(const uint8_t *, uint8_t *, int, int, ptrdiff_t,
                                                 const MorphPlan &, int, MorphWorkspace &);

} // namespace kerno::KERNO_RUNS_NS
