// Every vector consumer (SCDetection, Compensate, Degrain, Recalculate,
// Mask, Flow, FlowBlur, FlowInter, FlowFPS, BlockFPS) with the input as
// every frame of its vector clips, on a small float clip and a super clip
// of the pel the input's header names.
#include "fuzz_host.hpp"

#include <cmath>

namespace {

struct Fixture {
    fh::Clip clip;
    fh::Clip supers[3];  // pel 1, 2, 4
};

// Made on the first call and kept for the process, so each input pays only for the filters under
// test.
const Fixture &fixture() {
    static const Fixture *f = [] {
        auto *fx = new Fixture;
        const fh::Core &c = fuzz::core();
        const VSVideoFormat yuv = c.query_format(cfYUV, stFloat, 32, 1, 1);
        std::vector<fh::Frame> frames;
        // Each frame shows the same wave moved two samples further right, in every plane, with
        // values between 0.2 and 0.8, so the clip has real motion to compensate.
        for (int n = 0; n < 3; ++n) {
            fh::Frame fr = c.new_frame(yuv, 64, 48);
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < fr.height(p); ++y)
                    for (int x = 0; x < fr.width(p); ++x)
                        fr.write_row<float>(p, y)[x] = float(0.5 + 0.3 * std::sin(0.3 * (x - 2 * n) + 0.2 * y));
            frames.push_back(fr);
        }
        fx->clip = c.clip_from_frames(frames);
        const int pels[3] = {1, 2, 4};
        // The order of pels decides the indices that the harness picks from: 0, 1 and 2 for pel 1,
        // 2 and 4.
        for (int i = 0; i < 3; ++i)
            fx->supers[i] = c.clip("trvf", "Super", fh::Map().set("clip", fx->clip).set("pel", pels[i]));
        return fx;
    }();
    return *f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An empty input is refused because bytesClip needs at least one byte; the size also becomes
    // the frame width, hence the upper bound.
    if (size == 0 || size > (1 << 16)) return 0;
    const Fixture &f = fixture();
    int32_t pel = 1;
    // The field occupies bytes 16 to 19, so shorter inputs keep pel 1. Copying avoids an unaligned
    // read.
    if (size >= 20) std::memcpy(&pel, data + 16, 4);
    // Any other value, such as 0, 3 or a negative one, falls back to the pel 1 super clip, while
    // the vector frames still carry the odd value.
    const fh::Clip &super = f.supers[pel == 4 ? 2 : pel == 2 ? 1 : 0];
    fh::Clip vectors = fuzz::bytesClip(data, size, 3);
    // Six identical frames, two for each of the clip's three.
    fh::Clip multi = fuzz::bytesClip(data, size, 6);
    fuzz::invokeAndDrain("trvf", "SCDetection", fh::Map().set("clip", f.clip).set("vectors", vectors));
    fuzz::invokeAndDrain("trvf", "Compensate",
                         fh::Map().set("clip", f.clip).set("super", super).set("vectors", vectors));
    fuzz::invokeAndDrain("trvf", "Degrain", fh::Map().set("clip", f.clip).set("super", super).set("mvmulti", multi));
    fuzz::invokeAndDrain("trvf", "Recalculate", fh::Map().set("super", super).set("vectors", vectors));
    fuzz::invokeAndDrain("trvf", "Mask", fh::Map().set("clip", f.clip).set("vectors", vectors));
    fuzz::invokeAndDrain("trvf", "Flow", fh::Map().set("clip", f.clip).set("super", super).set("vectors", vectors));
    // The same clip serves as both backward and forward vectors; the limit of 6 bounds the work
    // however many frames the output has.
    for (const char *pair : {"FlowBlur", "FlowInter", "FlowFPS", "BlockFPS"})
        fuzz::invokeAndDrain("trvf", pair,
                             fh::Map().set("clip", f.clip).set("super", super).set("mvbw", vectors).set("mvfw", vectors), 6);
    return 0;
}
