/*
 * Runs the SCDetection filter through the host on a blank clip and hand-built vector clips. The
 * fixture supplies three identical vector frames whose SADs and validity word decide whether a
 * scene change is reported. One test reads the resulting frame property, one the messages of
 * refused creations, and one shows that a damaged later frame fails on its own request and not at
 * creation.
 */
#include "toolkit_clips.hpp"

#include <gtest/gtest.h>

namespace {

struct SCDetectionFixture : testing::Test {
    fh::Core core{2};
    const fh::Clip clip = MakeFloatClip(core, ClipShape{.frames = 3}, [](int, int, int, int) { return 0.f; });

    // Frame n of the vector clip: `above` blocks with SAD 1000, validity as given.
    fh::Clip Vectors(bool backward, int above, int validity) {
        // The default spec is a 64 x 48 picture in 8 x 8 blocks, so 8 * 6 = 48 blocks. `above`
        // must not exceed that, since the loop below writes without a bounds check.
        VectorFrameSpec s;
        s.backward = backward;
        const VectorClipHeader h = HeaderOf(s);
        // Quiet blocks get SAD 10 and raised ones 1000. The cases leave thscd1 at its default,
        // which has to lie between the two for them to hold.
        std::vector<VectorStructure> blocks(size_t(h.blockCountX) * h.blockCountY, VectorStructure{0, 0, 10.0});
        for (int k = 0; k < above; k++) blocks[k].sad = 1000;
        return MakeVectorClip(core, std::vector<std::vector<uint8_t>>(3, BuildVectorFrame(h, blocks, validity)));
    }
};

TEST_F(SCDetectionFixture, MarksTheDirectionsProperty) {
    // A scene change needs strictly more than 48 * thscd2 / 256 blocks above thscd1. At 130 the
    // limit is 24.375, so 48 blocks pass it; at 256 it is 48, which 48 blocks do not exceed; at 0
    // a single block is enough. Validity 0 reports a change whatever the SADs are.
    const struct {
        const char *name;
        bool backward;
        int above, validity;
        double thscd2;
        int expected;
    } cases[] = {
        {"quiet forward frame", false, 0, 1, 130, 0},
        {"validity 0", false, 0, 0, 130, 1},
        {"backward validity 0", true, 0, 0, 130, 1},
        {"one block above with thscd2 0", false, 1, 1, 0, 1},
        {"every block above with thscd2 256", true, 48, 1, 256, 0},
        {"every block above", true, 48, 1, 130, 1},
    };
    for (const auto &c : cases) {
        const fh::Clip out = core.clip("trvf", "SCDetection",
                                       fh::Map().set("clip", clip).set("vectors", Vectors(c.backward, c.above, c.validity))
                                           .set("thscd2", c.thscd2));
        const fh::Frame f = out.frame(1);
        // Backward vectors point at a later frame and so describe the change to the next one;
        // forward vectors describe the change from the previous one. The property of the other
        // direction must stay absent, not be set to 0.
        const char *set = c.backward ? "_SceneChangeNext" : "_SceneChangePrev";
        const char *unset = c.backward ? "_SceneChangePrev" : "_SceneChangeNext";
        EXPECT_EQ(f.prop_int(set), c.expected) << c.name;
        EXPECT_FALSE(f.has_prop(unset)) << c.name;
    }
}

TEST_F(SCDetectionFixture, CreateErrors) {
    // One frame more than the three that Vectors makes, to trigger the length check.
    const fh::Clip longer = MakeFloatClip(core, ClipShape{.frames = 4}, [](int, int, int, int) { return 0.f; });
    const struct {
        const char *name;
        fh::Map args;
        std::string message;
    } cases[] = {
        {"thscd1 20000", fh::Map().set("clip", clip).set("vectors", Vectors(false, 0, 1)).set("thscd1", 20000.0),
         "SCDetection: thscd1 can be at most 16320.000000."},
        {"not a vector clip", fh::Map().set("clip", clip).set("vectors", clip), "SCDetection: Invalid motion vector clip."},
        {"vectors shorter than the clip", fh::Map().set("clip", longer).set("vectors", Vectors(false, 0, 1)),
         "SCDetection: vectors clip has fewer frames than clip."},
    };
    for (const auto &c : cases) EXPECT_EQ(core.error_of("trvf", "SCDetection", c.args), c.message) << c.name;
}

TEST_F(SCDetectionFixture, CorruptFrameIsAFrameError) {
    VectorFrameSpec s;
    auto good = BuildVectorFrame(HeaderOf(s), {});
    auto bad = good;
    // The word at byte 8 is the format version. Only the middle frame is altered, so creation
    // succeeds and the error surfaces when frame 1 is requested, with the host's frame and filter
    // name in front.
    StoreVectorWord(bad.data() + 8, 4);
    const fh::Clip vectors = MakeVectorClip(core, {good, bad, good});
    const fh::Clip out = core.clip("trvf", "SCDetection", fh::Map().set("clip", clip).set("vectors", vectors));
    EXPECT_EQ(out.frame_error(0), "");
    EXPECT_EQ(out.frame_error(1),
              "frame 1 of trvf.SCDetection: Travex: incompatible version of motion vector clip. Who knows where this error came from exactly?");
}

} // namespace
