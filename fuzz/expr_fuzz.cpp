// std.Expr compiled and run: the first byte picks the sample format of the
// two input clips, the rest is the expression.  The compiler alone also
// sees the expression, with more clips than the filter gets.
#include "expr_program.hpp"
#include "fuzz_host.hpp"
#include "half_float.hpp"

#include <string>

namespace {

// Two clips per format (Gray8, Gray16, GrayH, GrayS), 19x5, with varied samples.
struct Fixture {
    std::vector<fh::Clip> clips[4];
};

fh::Clip patternClip(const VSVideoFormat &format, int seed) {
    const fh::Core &c = fuzz::core();
    fh::Frame fr = c.new_frame(format, 19, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 19; ++x) {
            int v = (x * 37 + y * 11 + seed * 101) % 256;
            if (format.sampleType == stFloat && format.bitsPerSample == 32)
                fr.write_row<float>(0, y)[x] = float(v) / 255.0f - 0.25f;
            else if (format.sampleType == stFloat)
                fr.write_row<uint16_t>(0, y)[x] = fh::floatToHalf(float(v) / 255.0f);
            else if (format.bytesPerSample == 2)
                fr.write_row<uint16_t>(0, y)[x] = uint16_t(v * 257);
            else
                fr.write_row<uint8_t>(0, y)[x] = uint8_t(v);
        }
    return c.clip_from_frames({fr, fr});
}

const Fixture &fixture() {
    static const Fixture *f = [] {
        auto *fx = new Fixture;
        const fh::Core &c = fuzz::core();
        const VSVideoFormat formats[4] = {c.query_format(cfGray, stInteger, 8), c.query_format(cfGray, stInteger, 16),
                                          c.query_format(cfGray, stFloat, 16), c.query_format(cfGray, stFloat, 32)};
        for (int i = 0; i < 4; ++i) fx->clips[i] = {patternClip(formats[i], 1), patternClip(formats[i], 2)};
        return fx;
    }();
    return *f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    try {
        fh::expr::compile(text, 26);
    } catch (const fh::expr::CompileError &) {
    }
    fuzz::invokeAndDrain("std", "Expr", fh::Map().set("clips", fixture().clips[data[0] % 4]).set("expr", text), 2);
    return 0;
}
