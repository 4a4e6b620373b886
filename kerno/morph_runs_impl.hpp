// Run-based morphology, included by one translation unit per instruction
// set (KERNO_RUNS_NS names the namespace).  Every window row of the element
// is a set of horizontal runs; the extreme over a run of length L is read
// from a row of running extremes H_L, made by two overlapping reads of the
// next shorter H when that is at least L / 2 long, or else by at most eight
// reads of a row doubled to a span p (extremes over 1, 2, 4, ... samples).  Each source
// row's H_L rows are built once and kept in a ring of e + 1 slots (e = 2r + 1);
// an output row folds its runs eight at a time, and rectangles produce two
// output rows per pass from their e - 1 shared rows.  min/max are exact, so
// the result equals the plain scan.
#include "mirror.hpp"
#include "morph_kernels.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace kerno::KERNO_RUNS_NS {

namespace {

template <typename T, MorphOp Op> inline T extreme(T a, T b) {
    if constexpr (Op == MorphOp::Max) return a > b ? a : b;
    else return a < b ? a : b;
}

// out[x] = extreme of in[0][x] .. in[K - 1][x]; one pass, vectorised over x.
template <typename T, MorphOp Op, int K>
void extreme_of(T *__restrict out, const T *const *in, int n) {
    const T *p[K];
    for (int k = 0; k < K; ++k) p[k] = in[k];
    for (int x = 0; x < n; ++x) {
        T v = p[0][x];
        for (int k = 1; k < K; ++k) v = extreme<T, Op>(v, p[k][x]);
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
template <typename T, MorphOp Op, int K> void extreme_into(T *out, const T *const *in, int n) {
    const T *p[K];
    for (int k = 0; k < K; ++k) p[k] = in[k];
    for (int x = 0; x < n; ++x) {
        T v = out[x];
        for (int k = 0; k < K; ++k) v = extreme<T, Op>(v, p[k][x]);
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

// Two output rows of a rectangle share all window rows but one each:
// in[1 .. e - 1] are common, in[0] belongs to out0 only and in[e] to out1.
template <typename T, MorphOp Op, int E>
void pair_fused(T *__restrict out0, T *__restrict out1, const T *const *in, int n) {
    const T *p[E + 1];
    for (int k = 0; k <= E; ++k) p[k] = in[k];
    for (int x = 0; x < n; ++x) {
        T m = p[1][x];
        for (int k = 2; k < E; ++k) m = extreme<T, Op>(m, p[k][x]);
        out0[x] = extreme<T, Op>(m, p[0][x]);
        out1[x] = extreme<T, Op>(m, p[E][x]);
    }
}

template <typename T, MorphOp Op>
void fold_row_pair(T *out0, T *out1, const T *const *in, int e, int n, T *common) {
    switch (e) {
    case 3: pair_fused<T, Op, 3>(out0, out1, in, n); return;
    case 5: pair_fused<T, Op, 5>(out0, out1, in, n); return;
    case 7: pair_fused<T, Op, 7>(out0, out1, in, n); return;
    case 9: pair_fused<T, Op, 9>(out0, out1, in, n); return;
    default: break;
    }
    fold_rows<T, Op>(common, in + 1, e - 1, n);
    const T *first[2] = {common, in[0]}, *last[2] = {common, in[e]};
    extreme_of<T, Op, 2>(out0, first, n);
    extreme_of<T, Op, 2>(out1, last, n);
}

// Span of the doubled rows a run of length len is read from: the smallest
// power of two that covers len with at most kMaxInputs reads.
int span_for(int len) {
    int p = 1;
    while ((len + p - 1) / p > kMaxInputs) p *= 2;
    return p;
}

// Above this much scratch the plain scan is used instead (absurdly large
// elements on wide planes).
constexpr size_t kMaxRingBytes = size_t(64) << 20;

} // namespace

template <typename T, MorphOp Op>
void morph_runs(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, const MorphPlan &plan,
                int max_value) {
    const int r = plan.r;
    const int e = 2 * r + 1;
    const int m = int(plan.lengths.size());
    const int wext = width + 2 * r;
    // e + 1 slots: a pair of output rows of a rectangle reads e + 1 rows.
    const int slots = e + 1;
    // Ring rows start on 64-byte boundaries.
    constexpr size_t kAlign = 64 / sizeof(T);
    const size_t pitch = (size_t(wext) + kAlign - 1) / kAlign * kAlign;
    const size_t ring_elems = size_t(slots) * size_t(m) * pitch;
    if (plan.runs.empty() || ring_elems * sizeof(T) > kMaxRingBytes) {
        morph_reference<T, Op>(src, dst, width, height, stride, plan, max_value);
        return;
    }

    std::vector<T> ring_store(ring_elems + kAlign);
    const size_t misalign = reinterpret_cast<uintptr_t>(ring_store.data()) / sizeof(T) % kAlign;
    T *const ring = ring_store.data() + (kAlign - misalign) % kAlign;
    std::vector<int> slot_row(static_cast<size_t>(slots), -1);
    std::vector<T> ext(static_cast<size_t>(wext)), ping(static_cast<size_t>(wext)), pong(static_cast<size_t>(wext));
    std::vector<const T *> inputs(std::max<size_t>(plan.runs.size() + 1, kMaxInputs));

    // Where each extended column reads, so rows are mirrored without divisions.
    std::vector<int> ext_index(static_cast<size_t>(wext));
    for (int i = 0; i < wext; ++i) ext_index[size_t(i)] = mirror_index(i - r, width);
    // Lengths served straight from the source row (span 1) need the mirrored
    // row only at its ends, when the plane is wide enough for a middle part.
    const int longest = plan.lengths.back();
    const int edge = r + longest - 1;
    const bool direct_middle = span_for(longest) == 1 && wext >= 2 * edge + 8;

    // H_len rows of source row sy: extremes over len samples of the
    // mirrored row, read from rows doubled to span p (valid for x <= wext - p).
    auto fill_slot = [&](int sy, int slot) {
        const T *row = reinterpret_cast<const T *>(src + stride * sy);
        if (direct_middle) {
            for (int i = 0; i < edge; ++i) {
                ext[size_t(i)] = row[ext_index[size_t(i)]];
                ext[size_t(wext - 1 - i)] = row[ext_index[size_t(wext - 1 - i)]];
            }
        } else {
            for (int i = 0; i < r; ++i) {
                ext[size_t(i)] = row[ext_index[size_t(i)]];
                ext[size_t(r + width + i)] = row[ext_index[size_t(r + width + i)]];
            }
            std::memcpy(ext.data() + r, row, size_t(width) * sizeof(T));
        }
        const T *cur = ext.data();
        int p = 1;
        T *next = ping.data();
        for (int li = 0; li < m; ++li) {
            const int len = plan.lengths[size_t(li)];
            T *h = ring + (size_t(slot) * size_t(m) + size_t(li)) * pitch;
            const int n = wext - len + 1;
            if (li > 0 && len <= 2 * plan.lengths[size_t(li - 1)]) {
                // Two overlapping reads of the next shorter length.
                const int prev = plan.lengths[size_t(li - 1)];
                const T *shorter = h - pitch;
                const T *pair[2] = {shorter, shorter + (len - prev)};
                extreme_of<T, Op, 2>(h, pair, n);
                continue;
            }
            const int span = span_for(len);
            while (p < span) {
                const T *pair[2] = {cur, cur + p};
                extreme_of<T, Op, 2>(next, pair, wext - 2 * p + 1);
                cur = next;
                next = next == ping.data() ? pong.data() : ping.data();
                p *= 2;
            }
            const T *reads[kMaxInputs];
            int count = 0;
            for (int t = 0; t < len - p; t += p) reads[count++] = cur + t;
            reads[count++] = cur + (len - p);
            if (!direct_middle) {
                extreme_of<T, Op>(h, reads, count, n);
                continue;
            }
            // Columns [r, n - r) read only inside the source row.
            extreme_of<T, Op>(h, reads, count, r);
            const T *middle[kMaxInputs];
            for (int k = 0; k < count; ++k) middle[k] = row + (reads[k] - cur);
            extreme_of<T, Op>(h + r, middle, count, n - 2 * r);
            for (int k = 0; k < count; ++k) reads[k] += n - r;
            extreme_of<T, Op>(h + (n - r), reads, count, r);
        }
    };

    const bool clamp_to_max = Op == MorphOp::Min && max_value < int(std::numeric_limits<T>::max());
    auto clamp_row = [&](T *out) {
        const T cap = T(max_value);
        for (int x = 0; x < width; ++x) out[x] = out[x] < cap ? out[x] : cap;
    };
    // The H row of run `run` for output row y.  The rows a pair of output
    // rows needs lie in an interval of at most e + 1 rows, so their slots
    // (row mod e + 1) never collide.
    auto h_row = [&](const Run &run, int y) {
        const int sy = mirror_index(int64_t(y) + run.dy, height);
        const int slot = sy % slots;
        if (slot_row[size_t(slot)] != sy) {
            fill_slot(sy, slot);
            slot_row[size_t(slot)] = sy;
        }
        return ring + (size_t(slot) * size_t(m) + size_t(run.length_index)) * pitch + (run.dx + r);
    };
    std::vector<T> common(plan.rectangle ? static_cast<size_t>(width) : 0);
    for (int y = 0; y < height;) {
        T *out = reinterpret_cast<T *>(dst + stride * y);
        if (plan.rectangle && y + 1 < height) {
            T *next = reinterpret_cast<T *>(dst + stride * (y + 1));
            for (int k = 0; k < e; ++k) inputs[size_t(k)] = h_row(plan.runs[size_t(k)], y);
            inputs[size_t(e)] = h_row(plan.runs[size_t(e - 1)], y + 1);
            fold_row_pair<T, Op>(out, next, inputs.data(), e, width, common.data());
            if (clamp_to_max) {
                clamp_row(out);
                clamp_row(next);
            }
            y += 2;
            continue;
        }
        int count = 0;
        for (const Run &run : plan.runs) inputs[size_t(count++)] = h_row(run, y);
        fold_rows<T, Op>(out, inputs.data(), count, width);
        if (clamp_to_max) clamp_row(out);
        ++y;
    }
}

template void morph_runs<uint8_t, MorphOp::Max>(const uint8_t *, uint8_t *, int, int, ptrdiff_t, const MorphPlan &, int);
template void morph_runs<uint8_t, MorphOp::Min>(const uint8_t *, uint8_t *, int, int, ptrdiff_t, const MorphPlan &, int);
template void morph_runs<uint16_t, MorphOp::Max>(const uint8_t *, uint8_t *, int, int, ptrdiff_t, const MorphPlan &, int);
template void morph_runs<uint16_t, MorphOp::Min>(const uint8_t *, uint8_t *, int, int, ptrdiff_t, const MorphPlan &, int);

} // namespace kerno::KERNO_RUNS_NS
