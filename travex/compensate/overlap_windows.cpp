#include "overlap_windows.hpp"

#include <cmath>
#include <numbers>

namespace {

// cos^2 of (a * pi / (2*o)) where a is formed in single precision: the
// values are part of the output, so the rounding of a is kept as it is.
double Cos2(int i, int o) {
    const float a = static_cast<float>(i) + 0.5f;
    const double c = std::cos(static_cast<double>(a) * std::numbers::pi / (2.0 * o));
    return c * c;
}

// Rising part, flat part, falling part, written in that order so that a
// later part wins where parts meet (overlaps above half the length).
void BuildProfiles(int length, int o, std::vector<double> &middle, std::vector<double> &first,
                   std::vector<double> &last) {
    middle.assign(length, 1.0);
    first.assign(length, 1.0);
    last.assign(length, 1.0);
    for (int i = 0; i < o && i < length; i++) {
        const double rising = Cos2(i - o, o);
        middle[i] = rising;
        first[i] = 1.0;
        last[i] = rising;
    }
    for (int i = o; i < length - o; i++) {
        middle[i] = first[i] = last[i] = 1.0;
    }
    for (int i = length - o < 0 ? 0 : length - o; i < length; i++) {
        const double falling = Cos2(i - (length - o), o);
        middle[i] = falling;
        first[i] = falling;
        last[i] = 1.0;
    }
}

} // namespace

OverlapWindows::OverlapWindows(int n, int m, int ox, int oy)
    : blockWidth_(n), blockHeight_(m), overlapX_(ox), overlapY_(oy), windowSize_(n * m),
      windows_(static_cast<std::size_t>(9) * n * m) {
    BuildProfiles(n, ox, hMiddle_, hFirst_, hLast_);
    BuildProfiles(m, oy, vMiddle_, vFirst_, vLast_);
    const std::vector<double> *h[3] = {&hFirst_, &hMiddle_, &hLast_};
    const std::vector<double> *v[3] = {&vFirst_, &vMiddle_, &vLast_};
    for (int y = 0; y < m; y++) {
        for (int x = 0; x < n; x++) {
            for (int k = 0; k < 9; k++) {
                windows_[static_cast<std::size_t>(k) * windowSize_ + y * n + x] =
                    (*v[k / 3])[y] * (*h[k % 3])[x] * 2048;
            }
        }
    }
}
