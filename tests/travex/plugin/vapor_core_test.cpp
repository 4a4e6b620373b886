// The wrapper layer against the host: arguments forwarded by type and in
// order, results and errors taken from the result map, references owned.
#include "api3_fixture.h"
#include "plugin/vapor_core.h"

#include <stdexcept>
#include <string>

namespace {

using VaporCoreTest = Api3Test;

// The lookup of the namespace itself has to throw; no function is named or called here.
TEST_F(VaporCoreTest, MissingNamespaceIsReportedByName) {
    VaporCore core(core_);
    try {
        core["nothere"];
        FAIL() << "no error raised";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "No attribute with the name nothere exists. Missing plugin?");
    }
}

TEST_F(VaporCoreTest, IntegersAndClipsAreForwardedAndTheClipDescribed) {
    VaporCore core(core_);
    // Width comes as int, height as int64_t and format as an enum value cast to int, so different
    // integer types go through the same call and must all arrive as integers.
    Clip blank = core["std"]["BlankClip"]("width", 24, "height", int64_t(10), "format", int(pfGrayS), "length", 3);
    EXPECT_EQ(blank.vi.width, 24);
    EXPECT_EQ(blank.vi.height, 10);
    EXPECT_EQ(blank.vi.numFrames, 3);
    EXPECT_EQ(blank.format.sampleType, stFloat);
    EXPECT_EQ(blank.format.bitsPerSample, 32);

    Clip trimmed = core["std"]["Trim"]("clip", blank, "first", 1);
    // Trim from frame 1 of a three-frame clip leaves frames 1 and 2. The input is the wrapped
    // result of the call before, so a returned Clip must be usable as an argument.
    EXPECT_EQ(trimmed.vi.numFrames, 2);
}

TEST_F(VaporCoreTest, ClipListsKeepTheirOrder) {
    ClipList clips;
    // The raw node from Blank is handed over to the Clip, which releases it; nothing here frees
    // it. Each source has one frame, so interleaved frame n comes from list entry n and holds n +
    // 1.
    for (double v : {1.0, 2.0, 3.0}) clips.emplace_back(Blank(8, 8, v));
    Clip interleaved = VaporCore(core_)["std"]["Interleave"]("clips", clips);
    ASSERT_EQ(interleaved.vi.numFrames, 3);
    for (int n = 0; n < 3; n++) EXPECT_EQ(FirstSample(interleaved.node(), n), float(n + 1)) << "frame " << n;
}

TEST_F(VaporCoreTest, TextIsPassedUpToItsTerminatingZero) {
    Clip source(Blank(8, 8, 0.5));
    // The value 0.5 * 255 = 127.5 has an exact float form, so equality can be tested without a
    // tolerance.
    Clip scaled = VaporCore(core_)["std"]["Expr"]("clips", source, "expr", "x 255 *");
    EXPECT_EQ(FirstSample(scaled.node(), 0), 127.5f);
}

TEST_F(VaporCoreTest, HostErrorsAreRaisedWithTheHostText) {
    try {
        Clip source(Blank(8, 8, 0.0));
        // Blank makes a single frame, so a first frame of 5 lies past the end. The wording belongs
        // to the host, and the handler therefore asks only that some text arrives.
        Clip trimmed = VaporCore(core_)["std"]["Trim"]("clip", source, "first", 5);
        FAIL() << "no error raised";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()), "");
    }
}

TEST_F(VaporCoreTest, MoveAssignmentExchangesTheReferences) {
    Clip a(Blank(8, 8, 1.0));
    Clip b(Blank(16, 4, 2.0));
    // Kept as a plain pointer for comparison only; ownership stays with the clips, so it must not
    // be freed here.
    VSNodeRef *nodeB = b.node();
    a = std::move(b);
    EXPECT_EQ(a.node(), nodeB);
    EXPECT_EQ(a.vi.width, 16);
    EXPECT_NE(b.node(), nullptr);  // b now holds a's old reference and releases it
}

TEST_F(VaporCoreTest, ReadonlyItemReadsANodeFromAMap) {
    VSMap *map = api_->createMap();
    VSNodeRef *node = Blank(12, 6, 4.0);
    api_->propSetNode(map, "clip", node, paReplace);
    // The map holds a reference of its own, so the local one can go at once. Below, the map is
    // freed before the clip is read, which works only if ReadonlyItem gave the Clip its own
    // reference.
    api_->freeNode(node);
    Clip clip = ReadonlyItem(map, "clip", 0);
    api_->freeMap(map);
    EXPECT_EQ(clip.vi.width, 12);
    EXPECT_EQ(FirstSample(clip.node(), 0), 4.0f);
}

TEST_F(VaporCoreTest, DirectInvocationByIdentifier) {
    VSMap *args = api_->createMap();
    VSNodeRef *node = Blank(8, 8, 3.0);
    api_->propSetNode(args, "clip", node, paReplace);
    api_->freeNode(node);
    std::string error;
    VSNodeRef *cached = InvokeByIdentifier(core_, VaporGlobals::StdIdentifier, "Cache", args, error);
    // On success the caller owns the returned node and frees it below. The argument map stays with
    // the caller as well: it serves all three calls and is freed once at the end.
    ASSERT_NE(cached, nullptr) << error;
    EXPECT_EQ(FirstSample(cached, 0), 3.0f);
    api_->freeNode(cached);

    EXPECT_EQ(InvokeByIdentifier(core_, "org.nowhere.none", "Cache", args, error), nullptr);
    EXPECT_EQ(error, "No plugin with the identifier org.nowhere.none exists.");
    api_->propSetInt(args, "first", 5, paReplace);  // past the one frame
    EXPECT_EQ(InvokeByIdentifier(core_, VaporGlobals::StdIdentifier, "Trim", args, error), nullptr);
    EXPECT_NE(error, "");
    api_->freeMap(args);
}

} // namespace
