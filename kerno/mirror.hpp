// Border rule of the window: coordinates outside 0 .. n - 1 are mirrored
// without repeating the edge sample (-k reads k, n - 1 + k reads n - 1 - k),
// reflecting again until the index is inside, so that windows wider than
// the plane never leave it (a plane one sample wide reads its only sample).
#pragma once

#include <cstdint>

namespace kerno {

[[gnu::always_inline]] inline int mirror_index(int64_t k, int n) {
    if (n <= 1) return 0;
    const int64_t period = 2 * int64_t(n - 1);
    int64_t m = k % period;
    if (m < 0) m += period;
    return int(m < n ? m : period - m);
}

} // namespace kerno
