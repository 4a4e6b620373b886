// Run-based morphology, included by one translation unit per instruction
// set (KERNO_RUNS_NS names the namespace).  Every window row of the element
// is a set of horizontal runs; the extreme over a run of length L is read
// from a row of running extremes H_L, built by doubling (extremes over 1, 2,
// 4, ... samples, then two overlapping reads for L).  Each source row's H_L
// rows are built once and kept in a ring of e = 2r + 1 slots, so an output
// row costs one pass per run plus about log2(L) + 1 passes per distinct
// length.  min/max are exact, so the result equals the plain scan.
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

template <typename T, MorphOp Op>
void combine(T *__restrict out, const T *__restrict a, const T *__restrict b, int n) {
    for (int x = 0; x < n; ++x) out[x] = extreme<T, Op>(a[x], b[x]);
}

template <typename T, MorphOp Op> void combine_into(T *__restrict out, const T *__restrict a, int n) {
    for (int x = 0; x < n; ++x) out[x] = extreme<T, Op>(out[x], a[x]);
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
    const size_t ring_elems = size_t(e) * size_t(m) * size_t(wext);
    if (plan.runs.empty() || ring_elems * sizeof(T) > kMaxRingBytes) {
        morph_reference<T, Op>(src, dst, width, height, stride, plan, max_value);
        return;
    }

    std::vector<T> ring(ring_elems);
    std::vector<int> slot_row(static_cast<size_t>(e), -1);
    std::vector<T> ext(static_cast<size_t>(wext)), ping(static_cast<size_t>(wext)), pong(static_cast<size_t>(wext));

    auto fill_slot = [&](int sy, int slot) {
        const T *row = reinterpret_cast<const T *>(src + stride * sy);
        for (int i = 0; i < r; ++i) {
            ext[size_t(i)] = row[mirror_index(i - r, width)];
            ext[size_t(r + width + i)] = row[mirror_index(width + i, width)];
        }
        std::memcpy(ext.data() + r, row, size_t(width) * sizeof(T));
        const T *cur = ext.data(); // extremes over p samples, valid for x <= wext - p
        int p = 1;
        T *next = ping.data();
        for (int li = 0; li < m; ++li) {
            const int len = plan.lengths[size_t(li)];
            while (2 * p <= len) {
                combine<T, Op>(next, cur, cur + p, wext - 2 * p + 1);
                cur = next;
                next = next == ping.data() ? pong.data() : ping.data();
                p *= 2;
            }
            T *h = ring.data() + (size_t(slot) * size_t(m) + size_t(li)) * size_t(wext);
            if (len == p) std::memcpy(h, cur, size_t(wext - len + 1) * sizeof(T));
            else combine<T, Op>(h, cur, cur + (len - p), wext - len + 1);
        }
    };

    const bool clamp_to_max = Op == MorphOp::Min && max_value < int(std::numeric_limits<T>::max());
    for (int y = 0; y < height; ++y) {
        T *out = reinterpret_cast<T *>(dst + stride * y);
        bool first = true;
        for (const Run &run : plan.runs) {
            // The rows one output row needs lie in an interval of at most e
            // rows, so their slots (row mod e) never collide.
            const int sy = mirror_index(int64_t(y) + run.dy, height);
            const int slot = sy % e;
            if (slot_row[size_t(slot)] != sy) {
                fill_slot(sy, slot);
                slot_row[size_t(slot)] = sy;
            }
            const T *h = ring.data() + (size_t(slot) * size_t(m) + size_t(run.length_index)) * size_t(wext) +
                         (run.dx + r);
            if (first) std::memcpy(out, h, size_t(width) * sizeof(T));
            else combine_into<T, Op>(out, h, width);
            first = false;
        }
        if (clamp_to_max) {
            const T cap = T(max_value);
            for (int x = 0; x < width; ++x) out[x] = out[x] < cap ? out[x] : cap;
        }
    }
}

template void morph_runs<uint8_t, MorphOp::Max>(const uint8_t *, uint8_t *, int, int, ptrdiff_t, const MorphPlan &, int);
template void morph_runs<uint8_t, MorphOp::Min>(const uint8_t *, uint8_t *, int, int, ptrdiff_t, const MorphPlan &, int);
template void morph_runs<uint16_t, MorphOp::Max>(const uint8_t *, uint8_t *, int, int, ptrdiff_t, const MorphPlan &, int);
template void morph_runs<uint16_t, MorphOp::Min>(const uint8_t *, uint8_t *, int, int, ptrdiff_t, const MorphPlan &, int);

} // namespace kerno::KERNO_RUNS_NS
