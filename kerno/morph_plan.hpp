// Everything a morphology kernel needs about one structuring element,
// prepared once per filter instance.
#pragma once

#include <cstdint>
#include <vector>

namespace kerno {

// One horizontal run of the window: row offset dy, first column offset dx,
// length len, all relative to the output pixel (dy, dx in -r .. r).
struct Run {
    int dy;
    int dx;
    int len;
    int length_index; // index into MorphPlan::lengths
};

struct MorphPlan {
    const uint8_t *element = nullptr; // e x e bytes, read with stride size
    int size = 0;
    int r = 0;                        // size / 2
    std::vector<Run> runs;            // in window order (rows top to bottom)
    std::vector<int> lengths;         // distinct run lengths, ascending
    bool rectangle = false;           // one run per window row, all alike
};

// Splits the window of the element into maximal horizontal runs.
MorphPlan make_morph_plan(const uint8_t *element, int size);

} // namespace kerno
