#include "vector_frame_builder.hpp"

#include "plugin/mv_exception.h"
#include "vectors/fake_group_of_planes.hpp"
#include "vectors/mv_clip_dicks.hpp"
#include "vectors/mv_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

const char *kInvalidFrame = "Travex: invalid motion vector clip. Who knows where this error came from exactly?";
const char *kIncompatible =
    "Travex: incompatible version of motion vector clip. Who knows where this error came from exactly?";

std::string MessageOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const MVException &e) {
        return e.what();
    }
    return "";
}

// Parsing exactly the given bytes (a copy, so that the sanitizer sees any
// read past them).
std::string ParseError(const MVClipDicks &d, const std::vector<uint8_t> &bytes) {
    return MessageOf([&] {
        std::vector<uint8_t> copy(bytes);
        FakeGroupOfPlanes g(d);
        g.Update(copy.empty() ? nullptr : copy.data(), int64_t(copy.size()));
    });
}

struct Corruption {
    const char *name;
    std::function<void(std::vector<uint8_t> &, const VectorClipHeader &)> apply;
    const char *message;  // "" when the frame still reads
};

TEST(VectorReader, CorruptedFramesAreRefusedWithoutReadingPastTheEnd) {
    VectorFrameSpec spec;
    spec.levels = 3;
    const VectorClipHeader h = HeaderOf(spec);
    const std::vector<uint8_t> good = BuildVectorFrame(h, {});
    const MVClipDicks d(good.data(), int64_t(good.size()), 400, 130);
    const auto word = [](std::vector<uint8_t> &f, int64_t offset, int32_t v) { StoreVectorWord(f.data() + offset, v); };
    const int64_t area = kVectorHeaderSize;
    const auto truncate = [](int64_t keep) {
        return [keep](std::vector<uint8_t> &f, const VectorClipHeader &) { f.resize(size_t(keep)); };
    };
    const int64_t finestSize = LevelSizeWordOffset(h, 0);
    const int64_t coarsestSize = LevelSizeWordOffset(h, 2);

    const Corruption cases[] = {
        {"untouched", [](auto &, auto &) {}, ""},
        {"wrong magic", [&](auto &f, auto &) { word(f, 4, 0x564E); }, kInvalidFrame},
        {"wrong version", [&](auto &f, auto &) { word(f, 8, 4); }, kIncompatible},
        {"empty", truncate(0), kInvalidFrame},
        {"inside the magic", truncate(6), kInvalidFrame},
        {"inside the header words", truncate(60), kInvalidFrame},
        {"inside the reserved header bytes", truncate(200), kInvalidFrame},
        {"before the total word", truncate(area + 2), kInvalidFrame},
        {"before the validity word", truncate(area + 6), kInvalidFrame},
        {"inside the first size word", truncate(coarsestSize + 2), kInvalidFrame},
        {"inside the coarsest records", truncate(coarsestSize + 20), kInvalidFrame},
        {"inside the finest size word", truncate(finestSize + 1), kInvalidFrame},
        {"one byte short", truncate(int64_t(good.size()) - 1), kInvalidFrame},
        {"a different block size", [&](auto &f, auto &) { word(f, 12, 16); }, kInvalidFrame},
        {"a different level count", [&](auto &f, auto &) { word(f, 24, 2); }, kInvalidFrame},
        {"a different direction", [&](auto &f, auto &) { word(f, 32, 1); }, kInvalidFrame},
        {"direction with upper bytes set", [&](auto &f, auto &) { word(f, 32, 0x100); }, ""},
        {"header size too small", [&](auto &f, auto &) { word(f, 0, 40); }, kInvalidFrame},
        {"header size beyond the frame", [&](auto &f, auto &) { word(f, 0, 1 << 30); }, kInvalidFrame},
        {"header size negative", [&](auto &f, auto &) { word(f, 0, -256); }, kInvalidFrame},
        {"header size rounded down to 256", [&](auto &f, auto &) { word(f, 0, 259); }, ""},
        {"total larger than the frame", [&](auto &f, auto &) { word(f, area, 1 << 28); }, kInvalidFrame},
        {"total negative", [&](auto &f, auto &) { word(f, area, -5); }, kInvalidFrame},
        {"total smaller than the arrays", [&](auto &f, const VectorClipHeader &hh) {
             word(f, area, int32_t(VectorAreaWords(hh) - 4)); }, kInvalidFrame},
        {"size word too small", [&](auto &f, auto &) { word(f, coarsestSize, 5); }, kInvalidFrame},
        {"size word past the area", [&](auto &f, auto &) { word(f, coarsestSize, 1 << 24); }, kInvalidFrame},
        {"size word negative", [&](auto &f, auto &) { word(f, finestSize, -1); }, kInvalidFrame},
        {"finest size word short by one", [&](auto &f, const VectorClipHeader &hh) {
             word(f, finestSize, int32_t(LevelArrayWords(VectorLevelGrid(hh, 0).count()) - 1)); }, kInvalidFrame},
        {"size word lying long, area consistent", [&](auto &f, const VectorClipHeader &hh) {
             // one spare word after the coarsest array, total and frame grown to match
             const int64_t s = LevelArrayWords(VectorLevelGrid(hh, 2).count());
             f.insert(f.begin() + (coarsestSize + 4 * s), 4, 0);
             word(f, coarsestSize, int32_t(s + 1));
             word(f, area, int32_t(VectorAreaWords(hh) + 1)); }, ""},
        {"validity 0", [&](auto &f, auto &) { word(f, area + 4, 0); }, ""},
    };
    for (const Corruption &c : cases) {
        std::vector<uint8_t> f = good;
        c.apply(f, h);
        EXPECT_EQ(ParseError(d, f), c.message) << c.name;
    }
}

TEST(VectorReader, RecordsLandInRasterOrderAndValidityIsKept) {
    VectorFrameSpec spec;
    spec.pel = 2;
    const VectorClipHeader h = HeaderOf(spec);
    std::vector<VectorStructure> finest;
    for (int k = 0; k < h.blockCountX * h.blockCountY; k++) finest.push_back({k, -k, 0.5 * k});
    const auto frame = BuildVectorFrame(h, finest);
    const MVClipDicks d(frame.data(), int64_t(frame.size()), 400, 130);
    FakeGroupOfPlanes g(d);
    // Before the first parse every vector is (0, 0) with SAD -1.
    EXPECT_EQ(g.block(0, 3).vector.sad, -1.0);
    EXPECT_EQ(g.block(1, 0).vector.x, 0);
    g.Update(frame.data(), int64_t(frame.size()));
    EXPECT_TRUE(g.isUsable());
    ASSERT_EQ(g.level(0).blocksX, 8);
    ASSERT_EQ(g.level(1).blocksX, 4);
    EXPECT_EQ(g.level(0).pel, 2);
    EXPECT_EQ(g.level(1).pel, 1);
    EXPECT_EQ(g.level(1).scale, 2);
    const BlockVector &b = g.block(0, 8 * 2 + 3);
    EXPECT_EQ(b.x, 24);
    EXPECT_EQ(b.y, 16);
    EXPECT_EQ(b.vector.x, 19);
    EXPECT_EQ(b.vector.y, -19);
    EXPECT_EQ(b.vector.sad, 9.5);
    EXPECT_EQ(g.block(1, 5).vector.sad, 64.0);  // default content of the coarse level

    auto invalid = BuildVectorFrame(h, finest, 0);
    g.Update(invalid.data(), int64_t(invalid.size()));
    EXPECT_FALSE(g.isUsable());
}

struct DescriptionProblem {
    const char *name;
    std::function<void(VectorClipHeader &)> apply;
};

TEST(VectorReader, DescriptionRefusesHeadersConsumersCannotUse) {
    const DescriptionProblem cases[] = {
        {"block size 0", [](VectorClipHeader &h) { h.blockSizeX = 0; }},
        {"block size 512", [](VectorClipHeader &h) { h.blockSizeY = 512; }},
        {"block size without a kernel", [](VectorClipHeader &h) { h.blockSizeX = 12; }},
        {"overlap equal to the block", [](VectorClipHeader &h) { h.overlapX = 8; }},
        {"negative overlap", [](VectorClipHeader &h) { h.overlapY = -2; }},
        {"pel 3", [](VectorClipHeader &h) { h.pel = 3; }},
        {"ratio 0", [](VectorClipHeader &h) { h.xRatioUV = 0; }},
        {"ratio 3", [](VectorClipHeader &h) { h.yRatioUV = 3; }},
        {"width 0", [](VectorClipHeader &h) { h.width = 0; }},
        {"block count disagrees", [](VectorClipHeader &h) { h.blockCountX = 7; }},
        {"levels 0", [](VectorClipHeader &h) { h.levelCount = 0; }},
        {"levels 33", [](VectorClipHeader &h) { h.levelCount = 33; }},
        {"a level without blocks", [](VectorClipHeader &h) { h.levelCount = 5; }},
    };
    for (const auto &c : cases) {
        VectorClipHeader h = HeaderOf({});
        c.apply(h);
        std::vector<uint8_t> f(kVectorHeaderSize + 8);
        WriteVectorHeader(f.data(), h);
        EXPECT_EQ(MessageOf([&] { MVClipDicks(f.data(), int64_t(f.size()), 400, 130); }),
                  "Invalid motion vector clip.")
            << c.name;
    }
    std::vector<uint8_t> shortFrame(79);
    WriteVectorHeader(std::vector<uint8_t>(256).data(), HeaderOf({}));
    EXPECT_EQ(MessageOf([&] { MVClipDicks(shortFrame.data(), 79, 400, 130); }), "Invalid motion vector clip.");
}

TEST(VectorReader, Thscd1Bound) {
    const auto f = BuildVectorFrame(HeaderOf({}), {});
    const std::string bound = "thscd1 can be at most 16320.000000.";
    const struct {
        double thscd1;
        std::string message;
    } cases[] = {{16320, ""}, {16320.5, bound}, {20000, bound}, {std::nan(""), bound}, {0, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(MessageOf([&] { MVClipDicks(f.data(), int64_t(f.size()), c.thscd1, 130); }), c.message)
            << c.thscd1;
    // The magic is checked before the bound.
    auto bad = f;
    StoreVectorWord(bad.data() + 4, 1);
    EXPECT_EQ(MessageOf([&] { MVClipDicks(bad.data(), int64_t(bad.size()), 20000, 130); }),
              "Invalid motion vector clip.");
}

struct SceneCase {
    const char *name;
    int width, height, blockSize;
    bool chroma;
    double thSCD1, thSCD2;
};

TEST(SceneChange, ThresholdsScaleWithBlocksAndChroma) {
    const SceneCase cases[] = {
        {"8x8 luma, 80x60 blocks", 640, 480, 8, false, 400, 2437.5},
        {"8x8 with chroma 4:2:0", 640, 480, 8, true, 600, 2437.5},
        {"16x16", 640, 480, 16, false, 1600, 1200 * 130 / 256.0},
    };
    for (const auto &c : cases) {
        VectorFrameSpec s;
        s.width = c.width;
        s.height = c.height;
        s.blockSize = c.blockSize;
        s.chroma = c.chroma;
        const auto f = BuildVectorFrame(HeaderOf(s), {});
        const MVClipDicks d(f.data(), int64_t(f.size()), 400, 130);
        EXPECT_EQ(d.thSCD1, c.thSCD1) << c.name;
        EXPECT_EQ(d.thSCD2, c.thSCD2) << c.name;
    }
}

TEST(SceneChange, CountsFinestBlocksStrictlyAboveTheThreshold) {
    VectorFrameSpec s;
    s.width = 640;
    s.height = 480;
    const VectorClipHeader h = HeaderOf(s);
    const auto probe = BuildVectorFrame(h, {});
    const MVClipDicks d(probe.data(), int64_t(probe.size()), 400, 130);
    const struct {
        const char *name;
        int above;       // blocks with SAD 401
        int atThreshold; // blocks with SAD exactly 400
        int validity;
        bool scene;
    } cases[] = {
        {"2437 above", 2437, 0, 1, false},
        {"2438 above", 2438, 0, 1, true},
        {"equal SADs are not counted", 2437, 2000, 1, false},
        {"validity 0 with every SAD 0", 0, 0, 0, true},
    };
    for (const auto &c : cases) {
        std::vector<VectorStructure> finest(4800, VectorStructure{0, 0, 0.0});
        for (int k = 0; k < c.above; k++) finest[k].sad = 401;
        for (int k = 0; k < c.atThreshold; k++) finest[4799 - k].sad = 400;
        const auto f = BuildVectorFrame(h, finest, c.validity);
        FakeGroupOfPlanes g(d);
        g.Update(f.data(), int64_t(f.size()));
        EXPECT_EQ(g.isSceneChange(d.thSCD1, d.thSCD2), c.scene) << c.name;
    }
}

TEST(MVFilterTest, CheckSimilarityReportsTheFirstDifference) {
    const VectorClipHeader base = HeaderOf({});
    const auto bf = BuildVectorFrame(base, {});
    const MVFilter filter(MVClipDicks(bf.data(), int64_t(bf.size()), 0, 0), "Degrain");
    const struct {
        const char *name;
        std::function<void(VectorFrameSpec &)> apply;
        std::string message;
    } cases[] = {
        {"same", [](VectorFrameSpec &) {}, ""},
        {"other delta and direction", [](VectorFrameSpec &s) { s.delta = 3; s.backward = true; }, ""},
        {"width", [](VectorFrameSpec &s) { s.width = 72; }, "mvmulti's width is incorrect."},
        {"height", [](VectorFrameSpec &s) { s.height = 40; }, "mvmulti's height is incorrect."},
        {"block size", [](VectorFrameSpec &s) { s.blockSize = 16; }, "mvmulti's block size is incorrect."},
        {"pel and overlap", [](VectorFrameSpec &s) { s.pel = 2; s.overlap = 4; },
         "mvmulti's pel precision is incorrect."},
        {"overlap", [](VectorFrameSpec &s) { s.overlap = 2; }, "mvmulti's overlap size is incorrect."},
        {"horizontal ratio", [](VectorFrameSpec &s) { s.xRatio = 1; }, "mvmulti's horizontal subsampling is incorrect."},
        {"vertical ratio", [](VectorFrameSpec &s) { s.yRatio = 1; }, "mvmulti's vertical subsampling is incorrect."},
    };
    for (const auto &c : cases) {
        VectorFrameSpec s;
        c.apply(s);
        const auto f = BuildVectorFrame(HeaderOf(s), {});
        const MVClipDicks other(f.data(), int64_t(f.size()), 0, 0);
        EXPECT_EQ(MessageOf([&] { filter.CheckSimilarity(other, "mvmulti"); }), c.message) << c.name;
    }
}

} // namespace
