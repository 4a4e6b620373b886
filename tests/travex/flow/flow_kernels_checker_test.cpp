// Every entry of the flow kernel table against the scalar reference, bit
// for bit over the whole padded output, on random pictures and on fields
// that point anywhere in the picture, as the resizer leaves them.
#include "flow/flow_kernels.hpp"
#include "plugin/scalar_kernels.h"
#include "../test_seed.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A kernel that writes outside the picture changes this frame of samples in its own output but not
// in the reference's. Because the comparison spans the whole buffer, such a write fails the test
// just as a wrong pixel does.
constexpr int kPad = 3;  // samples around every output plane, which must stay untouched

// A finest plane of pel·(width + 2·border) × pel·(height + 2·border) random
// samples; origin() is the content origin.
struct FinestPlane {
    // The border of 4 pixels appears in the constructor as the literal 8, both sides together, so
    // the two have to change together.
    int pel, width, height, border = 4;
    ptrdiff_t pitchSamples;
    std::vector<float> samples;
    FinestPlane(int pel, int width, int height, std::mt19937_64 &rng)
        : pel(pel), width(width), height(height), pitchSamples(ptrdiff_t(pel) * (width + 8) + 5),
          samples(size_t(pitchSamples) * size_t(pel * (height + 8))) {
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        // Border and spare samples are random too, so a kernel that reads a neighbouring sample by
        // mistake almost surely gives another result.
        for (float &s : samples) s = value(rng);
    }
    // Skips the top and left border, which is counted in finest samples: at pel 2 that is 8 rows
    // and 8 samples.
    const uint8_t *origin() const {
        return reinterpret_cast<const uint8_t *>(samples.data() + pel * border * pitchSamples + pel * border);
    }
    ptrdiff_t pitch() const { return pitchSamples * 4; }
};

// A field whose vectors keep pel·x + v inside the picture (odd pitch).
struct Field {
    ptrdiff_t pitch;
    std::vector<int> v;
    Field(int width, int height, int pel, bool horizontal, std::mt19937_64 &rng)
        : pitch(width + 3), v(size_t(pitch) * size_t(height)) {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const int at = horizontal ? x : y, size = horizontal ? width : height;
                // Both ends of the range are reachable. With width 8, pel 2 and x = 3 the vector
                // lies in −6 … 9, so 2·3 + v covers 0 … 15, the whole row.
                v[size_t(y * pitch + x)] = std::uniform_int_distribution<int>(-at * pel, size * pel - 1 - at * pel)(rng);
            }
    }
};

struct Output {
    ptrdiff_t pitchSamples;
    std::vector<float> samples;
    Output(int width, int height, float fill)
        : pitchSamples(width + 2 * kPad + 1), samples(size_t(pitchSamples) * size_t(height + 2 * kPad), fill) {}
    uint8_t *origin() { return reinterpret_cast<uint8_t *>(samples.data() + kPad * pitchSamples + kPad); }
    ptrdiff_t pitch() const { return pitchSamples * 4; }
    // Comparing bytes tells 0.0 from −0.0 and takes in the padding. Both outputs must have been
    // built with the same size.
    bool operator==(const Output &o) const {
        return std::memcmp(samples.data(), o.samples.data(), samples.size() * 4) == 0;
    }
};

// An AVX2 register holds eight floats, so these widths leave 0, 1, 2 or 7 samples after the last
// full group, and 1, 2 and 7 never fill one.
const int kWidths[] = {1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65};
// The position in this array is also the index into the table's fetch, shift and blur entries, so
// the order matters.
const int kPels[] = {1, 2, 4};

std::string Name(const char *kernel, int pel, int width) {
    return std::string(kernel) + "_pel" + std::to_string(pel) + "_w" + std::to_string(width);
}

TEST(FlowKernels, EveryEntryMatchesTheReference) {
    std::mt19937_64 rng(TestSeed());
    const FlowKernelTable &fast = FlowKernels(), &reference = ReferenceFlowKernels();
    for (int i = 0; i < 3; i++) {
        const int pel = kPels[i];
        for (int width : kWidths)
            for (int height : {1, 5}) {
                const FinestPlane plane(pel, width, height, rng);
                const Field vx(width, height, pel, true, rng), vy(width, height, pel, false, rng);
                const Field wx(width, height, pel, true, rng), wy(width, height, pel, false, rng);
                // The ends and the middle are fixed; the fourth time is drawn anew for each
                // picture.
                for (int time256 : {0, 128, 256, std::uniform_int_distribution<int>(1, 255)(rng)}) {
                    const struct {
                        const char *name;
                        FlowFunction fast, reference;
                    } flows[] = {{"fetch", fast.fetch[i], reference.fetch[i]},
                                 {"shift", fast.shift[i], reference.shift[i]}};
                    for (const auto &k : flows) {
                        // Both outputs start from the same fill, so samples that neither kernel
                        // writes compare equal.
                        Output a(width, height, 1.0f), b(width, height, 1.0f);
                        k.fast(a.origin(), a.pitch(), plane.origin(), plane.pitch(), vx.v.data(), vx.pitch,
                               vy.v.data(), vy.pitch, width, height, time256);
                        k.reference(b.origin(), b.pitch(), plane.origin(), plane.pitch(), vx.v.data(), vx.pitch,
                                    vy.v.data(), vy.pitch, width, height, time256);
                        EXPECT_TRUE(a == b) << Name(k.name, pel, width) << " h" << height << " t" << time256;
                    }
                }
                // One pitch serves four fields, which works because they were built with the same
                // width.
                const BlurFields fields{vx.v.data(), wx.v.data(), vy.v.data(), wy.v.data(), vx.pitch};
                for (int blur256 : {0, 64, 256})
                    for (int prec : {1, 3}) {
                        Output a(width, height, 1.0f), b(width, height, 1.0f);
                        fast.blur[i](a.origin(), a.pitch(), plane.origin(), plane.pitch(), fields, width, height,
                                     blur256, prec);
                        reference.blur[i](b.origin(), b.pitch(), plane.origin(), plane.pitch(), fields, width, height,
                                          blur256, prec);
                        EXPECT_TRUE(a == b) << Name("blur", pel, width) << " h" << height << " prec " << prec;
                    }
            }
    }
}

// The fetch entries are gathered code of their own where the CPU has AVX2.
TEST(FlowKernels, FasterEntriesAreOtherCode) {
    // Without AVX2, or with scalar kernels forced, the table may hold the reference itself.
    // Elsewhere, different pointers show that the fetch comparison above does not test the
    // reference against itself.
    if (travex::ScalarKernelsForced() || !__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no faster entries";
    for (int i = 0; i < 3; i++) EXPECT_NE(FlowKernels().fetch[i], ReferenceFlowKernels().fetch[i]) << i;
}

} // namespace
