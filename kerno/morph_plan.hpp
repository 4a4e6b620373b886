// Everything a morphology kernel needs about one structuring element,
// prepared once per filter instance.  The window is read column first: every
// window column is a set of vertical spans, the extreme over a span is one
// row of "span extremes" per output row, and the output is the extreme of
// those rows read at the columns that use them.
#pragma once

#include <cstdint>
#include <vector>

namespace kerno {

// Output rows the span path makes at once from a single span: more share
// more rows, up to what the registers hold.
inline constexpr int kMaxBlockRows = 8;

// Window rows top .. top + len - 1 relative to the output row.  Made from the
// span extremes of `base` (the longest earlier span nested in it, or -1) and
// the rows it lacks.
struct Span {
    int top;
    int len;
    int base;
};

// Window columns dx .. dx + len - 1, all of which hold span `span`.  They are
// read from the span's extremes doubled up to `step` columns (a power of
// two, at most len): one read every `step` columns, the last one flush with
// the end.
struct Term {
    int span;
    int dx;
    int len;
    int step;
};

// One window position, read straight from the source rows.
struct Point {
    int dy;
    int dx;
};

struct MorphPlan {
    const uint8_t *element = nullptr; // e x e bytes, read with stride size
    int size = 0;
    int r = 0;                 // size / 2
    std::vector<Span> spans;   // shortest first, so a base precedes its users
    std::vector<Term> terms;   // left to right within each span
    int dx_min = 0, dx_max = 0; // the window columns the terms cover
    int reads = 0;             // reads of one output row, over all terms
    std::vector<Point> points; // every window position, row by row
    // Small elements are cheaper read point by point from the source rows
    // than through span rows (a cross, two pixels side by side).
    bool by_points = false;
    // Index in kSmallElements of the element's window, or -1: such windows
    // have kernels of their own.
    int small = -1;

    // The span path's scratch rows, laid out once: one row per span (or,
    // for a single span of several rows, one per row of a block of up to
    // `block` rows), then the doubled rows of each span.
    int block = 0;
    std::vector<int> levels;     // per span: the doublings its terms read
    std::vector<char> direct;    // per span: read straight from the source row
    std::vector<int> doubled_at; // per span: its first doubled row
    int scratch_rows = 0;
    int fold_inputs = 0;         // the most rows one fold or block reads
};

// Splits the window of the element into vertical spans and column terms.
MorphPlan make_morph_plan(const uint8_t *element, int size);

// The number of columns a term of len columns is doubled up to: the fewer
// reads pay for the doubling passes.
int term_step(int len);

} // namespace kerno
