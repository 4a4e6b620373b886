// Morphology for the small elements (kSmallElements), included by
// morph_runs_impl.hpp after its helpers.  The window is a template argument,
// so everything below unrolls: a band of output rows is made at once, each
// source row of the band is read once per column of vectors, its extremes
// over the element's row patterns are made in registers (each pattern from
// the largest one it contains) and folded into the output rows that use
// them.  The edge columns run the same code on a copy of the band's edges
// with mirrored columns.  Squares are read column first instead
// (morph_small_square).
#pragma once

#include "morph_lanes_impl.hpp"
#include "small_elements.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kerno::KERNO_RUNS_NS {

namespace {

// The distinct non-empty row patterns of a window, fewest columns first.
struct RowPatterns {
    int count = 0;
    uint32_t bits[2 * 3 + 1] = {};
    int base[2 * 3 + 1] = {};   // the largest earlier pattern inside this one, or -1
    int of_row[2 * 3 + 1] = {}; // pattern of each window row, -1 for an empty row
    int first_row = -1;         // the first non-empty window row
    int rows = 0;               // the non-empty window rows
    uint32_t columns = 0;       // the window columns any row uses
};

constexpr int bit_count(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

constexpr RowPatterns row_patterns(int r, uint64_t mask) {
    const int e = 2 * r + 1;
    RowPatterns p;
    for (int j = 0; j < e; ++j) {
        const uint32_t bits = uint32_t(mask >> (j * e)) & ((1u << e) - 1);
        p.of_row[j] = -1;
        if (!bits) continue;
        if (p.first_row < 0) p.first_row = j;
        ++p.rows;
        p.columns |= bits;
        bool seen = false;
        for (int m = 0; m < p.count; ++m) seen = seen || p.bits[m] == bits;
        if (!seen) p.bits[p.count++] = bits;
    }
    for (int a = 0; a < p.count; ++a) // insertion sort by column count
        for (int b = a; b > 0 && bit_count(p.bits[b]) < bit_count(p.bits[b - 1]); --b)
            std::swap(p.bits[b], p.bits[b - 1]);
    for (int m = 0; m < p.count; ++m) {
        p.base[m] = -1;
        for (int k = 0; k < m; ++k)
            if ((p.bits[k] & ~p.bits[m]) == 0 &&
                (p.base[m] < 0 || bit_count(p.bits[k]) >= bit_count(p.bits[p.base[m]])))
                p.base[m] = k;
    }
    for (int j = 0; j < e; ++j) {
        const uint32_t bits = uint32_t(mask >> (j * e)) & ((1u << e) - 1);
        for (int m = 0; m < p.count; ++m)
            if (bits && p.bits[m] == bits) p.of_row[j] = m;
    }
    return p;
}

// Rows made per band: more share more source rows, up to what the
// registers hold; an element of one row shares none, and shorter bands
// stream fewer rows at once (measured).
template <int R, uint64_t Mask> constexpr int band_rows() { return row_patterns(R, Mask).rows == 1 ? 4 : 8; }

template <typename L, typename T> [[gnu::always_inline]] inline L splat(T v) { return L{} + v; }

// The extremes of one source row over every row pattern, each from the
// largest pattern inside it.
template <typename T, MorphOp Op, int R, uint64_t Mask, typename L>
[[gnu::always_inline]] __attribute__((no_sanitize("address", "undefined"))) inline void
pattern_extremes(L *h, const T *row) {
    constexpr int E = 2 * R + 1;
    constexpr RowPatterns P = row_patterns(R, Mask);
    L v[E] = {};
#pragma GCC unroll 8
    for (int i = 0; i < E; ++i)
        if ((P.columns >> i) & 1) v[i] = load_lanes<L>(row + (i - R));
#pragma GCC unroll 8
    for (int m = 0; m < P.count; ++m) {
        uint32_t rest = P.bits[m];
        bool have = P.base[m] >= 0;
        if (have) {
            h[m] = h[P.base[m]];
            rest &= ~P.bits[P.base[m]];
        }
#pragma GCC unroll 8
        for (int i = 0; i < E; ++i)
            if ((rest >> i) & 1) {
                h[m] = have ? extreme<Op>(h[m], v[i]) : v[i];
                have = true;
            }
    }
}

// acc[b] = extreme of h[b .. b + N - 1] for b < B.  Split into blocks of N:
// a run is the rest of one block (suffix) and the start of the next
// (prefix), or a whole block.
template <MorphOp Op, int N, int B, typename L>
[[gnu::always_inline]] __attribute__((no_sanitize("address", "undefined"))) inline void
fold_runs(L *acc, const L *h) {
    constexpr int kCount = B + N - 1;
    L suffix[kCount] = {}, prefix[kCount] = {};
#pragma GCC unroll 16
    for (int k = kCount - 1; k >= 0; --k)
        suffix[k] = k % N == N - 1 || k == kCount - 1 ? h[k] : extreme<Op>(h[k], suffix[k + 1]);
#pragma GCC unroll 16
    for (int k = 0; k < kCount; ++k) prefix[k] = k % N == 0 ? h[k] : extreme<Op>(prefix[k - 1], h[k]);
#pragma GCC unroll 16
    for (int b = 0; b < B; ++b) acc[b] = b % N == 0 ? prefix[b + N - 1] : extreme<Op>(suffix[b], prefix[b + N - 1]);
}

// Output rows out[0 .. B - 1] at column ox from source rows
// rows[0 .. B + 2R - 1] read around column ix (window row j of output b is
// rows[b + j]).  Erosion results are capped at cap.
template <typename T, MorphOp Op, int R, uint64_t Mask, int B, typename L>
[[gnu::always_inline]] __attribute__((no_sanitize("address", "undefined"))) inline void
small_block_at(T *const *out, int ox, const T *const *rows, int ix, L cap) {
    constexpr int E = 2 * R + 1;
    constexpr RowPatterns P = row_patterns(R, Mask);
    static_assert(P.count > 0);
    L acc[B] = {};
#pragma GCC unroll 16
    for (int k = 0; k < B + E - 1; ++k) {
        L h[P.count] = {};
        pattern_extremes<T, Op, R, Mask, L>(h, rows[k] + ix);
#pragma GCC unroll 8
        for (int j = 0; j < E; ++j) {
            const int b = k - j;
            if (b < 0 || b >= B || P.of_row[j] < 0) continue;
            acc[b] = j == P.first_row ? h[P.of_row[j]] : extreme<Op>(acc[b], h[P.of_row[j]]);
        }
    }
#pragma GCC unroll 16
    for (int b = 0; b < B; ++b) store_lanes(out[b] + ox, Op == MorphOp::Min ? extreme<Op>(acc[b], cap) : acc[b]);
}

// Vectors of 16 bytes for the edges: the copies stay short.
template <typename T> struct EdgeVectorOf {
    typedef T type __attribute__((vector_size(16)));
};

// False, and nothing written, for planes narrower than a vector and the
// element: those take the span path.  The sanitizers skip these kernels
// and their helpers: instrumented, their unrolled bodies take beyond ten
// minutes to build.  What they call must be always inlined (no std::min):
// an uninstrumented caller cannot inline an instrumented callee, whose
// out-of-line copy would then be shared with the scalar kernels.
// They read rows at columns R .. width - R - 1 plus the window, and the
// edges from their copies; the checker compares whole buffers.
template <typename T, MorphOp Op, int R, uint64_t Mask>
__attribute__((no_sanitize("address", "undefined"))) bool
morph_small(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, int max_value) {
    constexpr int B = band_rows<R, Mask>(), E = 2 * R + 1, kRows = B + E - 1;
    using V = typename VectorOf<T>::type;
    using EV = typename EdgeVectorOf<T>::type;
    constexpr int kLanes = int(sizeof(V) / sizeof(T)), kEdgeLanes = int(sizeof(EV) / sizeof(T));
    if (width < kLanes + 2 * R || height < B) return false;
    // An edge copy holds the columns an edge vector reads: the mirrored
    // ones and a run of the row.
    constexpr int kCopy = kEdgeLanes + 2 * R;
    int left_column[R], right_column[R];
    for (int c = 0; c < R; ++c) {
        left_column[c] = mirror_index(c - R, width);
        right_column[c] = mirror_index(int64_t(width) + c, width);
    }
    const V vcap = splat<V>(T(max_value));
    const EV edge_cap = splat<EV>(T(max_value));
    T left[kRows][kCopy], right[kRows][kCopy];
    const T *rows[kRows], *left_rows[kRows], *right_rows[kRows];
    for (int k = 0; k < kRows; ++k) {
        left_rows[k] = left[k] + R;
        right_rows[k] = right[k] + R;
    }
    T *out[B];
    for (int y = 0; y < height; y += B) {
        const int y0 = y < height - B ? y : height - B; // the last band overlaps the one before
        for (int k = 0; k < kRows; ++k) {
            rows[k] = reinterpret_cast<const T *>(src + stride * mirror_index(int64_t(y0) - R + k, height));
            std::memcpy(left[k] + R, rows[k], sizeof(T) * size_t(kEdgeLanes + R));
            std::memcpy(right[k], rows[k] + (width - kEdgeLanes - R), sizeof(T) * size_t(kEdgeLanes + R));
            for (int c = 0; c < R; ++c) {
                left[k][c] = rows[k][left_column[c]];
                right[k][kEdgeLanes + R + c] = rows[k][right_column[c]];
            }
        }
        for (int b = 0; b < B; ++b) out[b] = reinterpret_cast<T *>(dst + stride * (y0 + b));
        small_block_at<T, Op, R, Mask, B, EV>(out, 0, left_rows, 0, edge_cap);
        small_block_at<T, Op, R, Mask, B, EV>(out, width - kEdgeLanes, right_rows, 0, edge_cap);
        // The columns between read inside the plane; the last vector
        // overlaps the one before.
        const int lo = R, hi = width - R;
        for (int x = lo;; x += kLanes) {
            const int at = x < hi - kLanes ? x : hi - kLanes;
            small_block_at<T, Op, R, Mask, B, V>(out, at, rows, at, vcap);
            if (at == hi - kLanes) break;
        }
    }
    return true;
}

// A square's band is read column first: its columns are folded over the
// rows into a strip of the band's output rows, kStripBytes of them at a
// time, and each output row is then the extreme of its strip row over the
// pattern's columns, made once per output row instead of once per source
// row of the band.  The strip carries the mirrored columns at the plane's
// edges.  Wider strips leave the first-level cache (measured).
constexpr int kStripBytes = 512;

template <typename T, MorphOp Op, int R, uint64_t Mask>
__attribute__((no_sanitize("address", "undefined"))) bool
morph_small_square(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, int max_value) {
    constexpr RowPatterns P = row_patterns(R, Mask);
    constexpr int B = 8, kRows = B + P.rows - 1;
    using V = typename VectorOf<T>::type;
    constexpr int kLanes = int(sizeof(V) / sizeof(T)), kChunk = kStripBytes / int(sizeof(T));
    // The strip starts a vector before its chunk: the source is read at the
    // output's vector boundaries.
    constexpr int kPitch = kChunk + 2 * kLanes;
    if (width < kLanes + 2 * R || height < B) return false;
    const V vcap = splat<V>(T(max_value));
    alignas(32) T strip[B][kPitch];
    const T *rows[kRows];
    T *out[B];
    for (int y = 0; y < height; y += B) {
        const int y0 = y < height - B ? y : height - B; // the last band overlaps the one before
        for (int k = 0; k < kRows; ++k) {
            const int y_in = mirror_index(int64_t(y0) - R + P.first_row + k, height);
            rows[k] = reinterpret_cast<const T *>(src + stride * y_in);
        }
        for (int b = 0; b < B; ++b) out[b] = reinterpret_cast<T *>(dst + stride * (y0 + b));
        for (int chunk = 0; chunk < width; chunk += kChunk) {
            // A last chunk narrower than a vector overlaps the one before.
            const int x0 = chunk + kLanes <= width ? chunk : width - kLanes;
            const int columns = width - x0 < kChunk ? width - x0 : kChunk;
            const int shift = kLanes - x0; // strip[b][x + shift] is column x
            const int lo = x0 > kLanes ? x0 - kLanes : 0;
            const int hi = x0 + columns + R < width ? x0 + columns + R : width;
            for (int c = lo;; c += kLanes) {
                const int at = c < hi - kLanes ? c : hi - kLanes;
                V h[kRows], acc[B];
#pragma GCC unroll 16
                for (int k = 0; k < kRows; ++k) h[k] = load_lanes<V>(rows[k] + at);
                fold_runs<Op, P.rows, B>(acc, h);
#pragma GCC unroll 16
                for (int b = 0; b < B; ++b) store_lanes(&strip[b][at + shift], acc[b]);
                if (at == hi - kLanes) break;
            }
            // A column's extreme over the rows is that of its mirror.
            for (int s = 0; s < R; ++s) {
                const int left = x0 - R + s, right = x0 + columns + s;
                if (left < 0)
                    for (int b = 0; b < B; ++b) strip[b][left + shift] = strip[b][mirror_index(left, width) + shift];
                if (right >= width)
                    for (int b = 0; b < B; ++b) strip[b][right + shift] = strip[b][mirror_index(right, width) + shift];
            }
            for (int b = 0; b < B; ++b)
                for (int x = x0;; x += kLanes) {
                    const int at = x < x0 + columns - kLanes ? x : x0 + columns - kLanes;
                    V v;
                    pattern_extremes<T, Op, R, Mask, V>(&v, &strip[b][at + shift]);
                    store_lanes(out[b] + at, Op == MorphOp::Min ? extreme<Op>(v, vcap) : v);
                    if (at == x0 + columns - kLanes) break;
                }
        }
    }
    return true;
}

using SmallFn = bool (*)(const uint8_t *, uint8_t *, int, int, ptrdiff_t, int);

template <typename T, MorphOp Op, size_t I> constexpr SmallFn small_kernel() {
    constexpr SmallElement el = kSmallElements[I];
    if constexpr (el.square) return &morph_small_square<T, Op, el.r, el.mask>;
    else return &morph_small<T, Op, el.r, el.mask>;
}

template <typename T, MorphOp Op, size_t... I> constexpr auto small_kernels(std::index_sequence<I...>) {
    return std::array<SmallFn, sizeof...(I)>{small_kernel<T, Op, I>()...};
}

template <typename T, MorphOp Op>
inline constexpr auto kSmallKernels = small_kernels<T, Op>(std::make_index_sequence<kSmallElements.size()>{});

} // namespace

} // namespace kerno::KERNO_RUNS_NS
