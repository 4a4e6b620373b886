// The warning a denoising or compensating filter logs, once per instance,
// when most of its frames had no usable reference.
#include "toolkit_clips.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The warnings among the host's stderr lines: with no message handler
// installed, that is where a user running a script sees them.
std::vector<std::string> WarningLines(const std::string &captured) {
    std::vector<std::string> lines;
    const std::string mark = "framehost Warning: ";
    for (size_t at = captured.find(mark); at != std::string::npos; at = captured.find(mark, at + 1))
        lines.push_back(captured.substr(at + mark.size(), captured.find('\n', at) - at - mark.size()));
    return lines;
}

struct UnusableReferencesFixture : testing::Test {
    fh::Core core{4};
    ClipShape shape{.frames = 12};

    // Vector frames of one uniform SAD: radius 1 multi-vectors for Degrain, or
    // backward vectors of delta 1 for Compensate.
    fh::Clip Vectors(bool multi, double sad) {
        std::vector<std::vector<uint8_t>> frames;
        for (int n = 0; n < shape.frames; n++)
            for (int j = 0; j < (multi ? 2 : 1); j++) {
                VectorFrameSpec s;
                const MultiVectorEntry e = multi ? MultiVectorEntryAt(1, j) : MultiVectorEntry{true, 1};
                s.backward = e.isBackward;
                s.delta = e.delta;
                frames.push_back(UniformVectorFrame(HeaderOf(s), VectorStructure{0, 0, sad}, 1));
            }
        return MakeVectorClip(core, frames);
    }
};

TEST_F(UnusableReferencesFixture, WarnsOncePerInstanceWhenMostFramesHadNone) {
    const fh::Clip clip = MakeFloatClip(core, shape, [](int n, int p, int x, int y) {
        return PanningTexture(n, 0, 0, p, x, y);
    });
    const fh::Clip super = MakeSuper(core, clip);
    const struct {
        const char *name, *function;
        double sad, thscd1;
        size_t warnings;
    } cases[] = {
        {"Degrain, every block above thscd1", "Degrain", 401, 400, 1},
        {"Degrain, thscd1 above the noise", "Degrain", 401, 2000, 0},
        {"Degrain, matching blocks", "Degrain", 100, 400, 0},
        {"Compensate, every block above thscd1", "Compensate", 401, 400, 1},
        {"Compensate, matching blocks", "Compensate", 100, 400, 0},
    };
    for (const auto &c : cases) {
        const bool degrain = std::string(c.function) == "Degrain";
        testing::internal::CaptureStderr();
        {
            const fh::Clip out = core.clip("trvf", c.function,
                                           fh::Map().set("clip", clip).set("super", super)
                                               .set(degrain ? "mvmulti" : "vectors", Vectors(degrain, c.sad))
                                               .set("thscd1", c.thscd1));
            // Twice over: the second pass must not warn again.
            for (int pass = 0; pass < 2; pass++)
                for (int n = 0; n < shape.frames; n++) out.frame(n);
        }
        const std::vector<std::string> texts = WarningLines(testing::internal::GetCapturedStderr());
        ASSERT_EQ(texts.size(), c.warnings) << c.name;
        for (const std::string &t : texts) {
            EXPECT_EQ(t.rfind(std::string(c.function) + ": ", 0), 0u) << t;
            EXPECT_NE(t.find("thscd1 (400)"), std::string::npos) << t;
            EXPECT_NE(t.find("\"thscd1 and noise\" on the reference page of trvf." + std::string(c.function)), std::string::npos) << t;
        }
    }
}

} // namespace
