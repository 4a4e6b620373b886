// A small float plane with guard samples on every side, so that a kernel
// writing outside the area it was given shows up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TestPlane {
public:
    static constexpr int kGuard = 5;
    static constexpr float kSentinel = -12345.0f;

    TestPlane(int width, int height, float fill = kSentinel)
        : width_(width), height_(height), pitch_(width + 2 * kGuard),
          data_(size_t(pitch_) * size_t(height + 2 * kGuard), kSentinel) {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) at(x, y) = fill;
    }
    // Rows given top to bottom; the plane's size is theirs.
    explicit TestPlane(const std::vector<std::vector<float>> &rows)
        : TestPlane(int(rows.at(0).size()), int(rows.size())) {
        for (int y = 0; y < height_; y++)
            for (int x = 0; x < width_; x++) at(x, y) = rows[size_t(y)][size_t(x)];
    }

    float &at(int x, int y) { return data_[size_t((y + kGuard) * pitch_ + x + kGuard)]; }
    float at(int x, int y) const { return data_[size_t((y + kGuard) * pitch_ + x + kGuard)]; }
    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(&at(0, 0)); }
    ptrdiff_t pitch() const { return ptrdiff_t(pitch_) * 4; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Every sample outside the width × height area still holds the sentinel.
    bool GuardsIntact() const {
        for (int y = -kGuard; y < height_ + kGuard; y++)
            for (int x = -kGuard; x < width_ + kGuard; x++) {
                const bool inside = x >= 0 && x < width_ && y >= 0 && y < height_;
                if (!inside && at(x, y) != kSentinel) return false;
            }
        return true;
    }

    std::vector<std::vector<float>> Rows(int width, int height) const {
        std::vector<std::vector<float>> rows(size_t(height), std::vector<float>(size_t(width), 0.0f));
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) rows[size_t(y)][size_t(x)] = at(x, y);
        return rows;
    }

private:
    int width_;
    int height_;
    int pitch_;
    std::vector<float> data_;
};
