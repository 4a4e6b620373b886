// Super and Finest driven through framehost: registration, output sizes and
// properties, argument handling, every refusal in order, and sample
// positions of the finest clip.
#include "host_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The order must match the expected values in the size test, which pairs the two arrays by index.
const char *const kSuperProps[] = {"Super_height", "Super_hpad", "Super_vpad",
                                   "Super_pel",    "Super_modeyuv", "Super_levels"};

// The list is compared as a whole, so a missing, added or reordered function fails as well as a
// changed argument string. Argument names, types and optional marks are what scripts depend on; a
// deliberate change to a signature has to be made here too.
TEST_F(ToolkitHostTest, RegistersThirteenFunctionsInOrder) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Super", "clip:clip;hpad:int:opt;vpad:int:opt;pel:int:opt;levels:int:opt;chroma:int:opt;sharp:int:opt;"
                  "rfilter:int:opt;pelclip:clip:opt;"},
        {"Analyze", "super:clip;radius:int:opt;blksize:int:opt;blksizev:int:opt;levels:int:opt;search:int:opt;"
                    "searchparam:int:opt;pelsearch:int:opt;isb:int:opt;lambda:float:opt;chroma:int:opt;delta:int:opt;"
                    "truemotion:int:opt;lsad:float:opt;plevel:int:opt;global:int:opt;pnew:int:opt;pzero:int:opt;"
                    "pglobal:int:opt;overlap:int:opt;overlapv:int:opt;divide:int:opt;badsad:float:opt;"
                    "badrange:int:opt;meander:int:opt;trymany:int:opt;fields:int:opt;tff:int:opt;"
                    "search_coarse:int:opt;dct:int:opt;"},
        {"Degrain", "clip:clip;super:clip;mvmulti:clip;thsad:float[]:opt;thsad2:float[]:opt;plane:int:opt;"
                    "limit:float[]:opt;thscd1:float:opt;thscd2:float:opt;"},
        {"Compensate", "clip:clip;super:clip;vectors:clip;cclip:clip:opt;scbehavior:int:opt;thsad:float:opt;"
                       "thsad2:float:opt;fields:int:opt;time:float:opt;thscd1:float:opt;thscd2:float:opt;tff:int:opt;"},
        {"Recalculate", "super:clip;vectors:clip;thsad:float:opt;smooth:int:opt;blksize:int:opt;blksizev:int:opt;"
                        "search:int:opt;searchparam:int:opt;lambda:float:opt;chroma:int:opt;truemotion:int:opt;"
                        "pnew:int:opt;overlap:int:opt;overlapv:int:opt;divide:int:opt;meander:int:opt;"
                        "fields:int:opt;tff:int:opt;dct:int:opt;"},
        {"Mask", "clip:clip;vectors:clip;ml:float:opt;gamma:float:opt;kind:int:opt;time:float:opt;ysc:float:opt;"
                 "thscd1:float:opt;thscd2:float:opt;"},
        {"Finest", "super:clip;"},
        {"Flow", "clip:clip;super:clip;vectors:clip;cclip:clip:opt;time:float:opt;mode:int:opt;fields:int:opt;"
                 "thscd1:float:opt;thscd2:float:opt;tff:int:opt;"},
        {"FlowBlur", "clip:clip;super:clip;mvbw:clip;mvfw:clip;blur:float:opt;prec:int:opt;thscd1:float:opt;"
                     "thscd2:float:opt;"},
        {"FlowInter", "clip:clip;super:clip;mvbw:clip;mvfw:clip;time:float:opt;ml:float:opt;blend:int:opt;"
                      "thscd1:float:opt;thscd2:float:opt;"},
        {"FlowFPS", "clip:clip;super:clip;mvbw:clip;mvfw:clip;num:int:opt;den:int:opt;mask:int:opt;ml:float:opt;"
                    "blend:int:opt;thscd1:float:opt;thscd2:float:opt;"},
        {"BlockFPS", "clip:clip;super:clip;mvbw:clip;mvfw:clip;num:int:opt;den:int:opt;mode:int:opt;ml:float:opt;"
                     "blend:int:opt;thscd1:float:opt;thscd2:float:opt;"},
        {"SCDetection", "clip:clip;vectors:clip;thscd1:float:opt;thscd2:float:opt;"},
    };
    VSPlugin *plugin = core().plugin("trvf");
    std::vector<std::pair<std::string, std::string>> registered;
    // Starts from null for the first function and passes each result back in for the next, until
    // null ends the list in registration order.
    for (VSPluginFunction *f = fh::api()->getNextPluginFunction(nullptr, plugin); f;
         f = fh::api()->getNextPluginFunction(f, plugin))
        registered.emplace_back(fh::api()->getPluginFunctionName(f), fh::api()->getPluginFunctionArguments(f));
    EXPECT_EQ(registered, expected);
}

// A pel or levels of 0 means that the argument is left out, which tests the default; pel 0 itself
// would be refused.
struct SizeCase {
    const char *label;
    int pel, levels;
    int width, height, expectedLevels;
};

// The width is 640 + 2 · 8 = 656 whatever the pel, as sub-planes are stacked downwards. At pel 2
// the height is 4 · 496 for level 0 plus 590 rows for the seven others, so 2574; at pel 1 it is
// 496 + 590 = 1086; with three levels it is 1984 + 256 + 136 = 2376.
TEST_F(ToolkitHostTest, SuperSizesAndPropertiesOf640x480) {
    const SizeCase cases[] = {
        {"defaults", 0, 0, 656, 2574, 8},
        {"pel 1", 1, 0, 656, 1086, 8},
        {"levels 3", 0, 3, 656, 2376, 3},
        {"levels above the maximum", 0, 20, 656, 2574, 8},
        {"negative levels mean all", 0, -4, 656, 2574, 8},
    };
    const fh::Clip source = Blank(YUV420PS(), 640, 480, 3);
    for (const SizeCase &c : cases) {
        fh::Map args;
        args.set("clip", source);
        if (c.pel) args.set("pel", c.pel);
        if (c.levels) args.set("levels", c.levels);
        const fh::Clip super = Super(args);
        EXPECT_EQ(super.width(), c.width) << c.label;
        EXPECT_EQ(super.height(), c.height) << c.label;
        EXPECT_EQ(super.num_frames(), 3) << c.label;
        const fh::Frame first = super.frame(0);
        // Height is that of the source, not of the super clip, and the last value is the number of
        // levels really built: 20 requested levels are recorded as 8.
        const int64_t values[] = {480, 8, 8, c.pel ? c.pel : 2, 7, c.expectedLevels};
        for (int i = 0; i < 6; i++) EXPECT_EQ(first.prop_int(kSuperProps[i]), values[i]) << c.label << " " << kSuperProps[i];
        const fh::Frame second = super.frame(1);
        // The properties are attached to frame 0 alone, which is why Finest refuses a super clip
        // whose first frame was trimmed away.
        for (const char *key : kSuperProps) EXPECT_FALSE(second.has_prop(key)) << c.label << " frame 1 " << key;
    }
    // The chroma planes are half as wide and high: 328 × 1287 at pel 2.
    const fh::Frame f = Super(fh::Map().set("clip", source)).frame(0);
    EXPECT_EQ(f.width(1), 328);
    EXPECT_EQ(f.height(1), 1287);
}

// Only YUV listens to chroma. Gray has one plane and stays at mode 1 even with chroma on, RGB uses
// mode 7 even with chroma off, and for YUV every non-zero value tested counts as on.
TEST_F(ToolkitHostTest, SuperPlaneSetFollowsTheColourFamily) {
    struct Case {
        const char *label;
        int family, ssw, ssh;
        int chroma;  // -1: not given
        int64_t modeyuv;
    } cases[] = {
        {"gray with chroma on", cfGray, 0, 0, 1, 1},
        {"rgb with chroma off", cfRGB, 0, 0, 0, 7},
        {"yuv default", cfYUV, 1, 1, -1, 7},
        {"yuv chroma 0", cfYUV, 1, 1, 0, 1},
        {"yuv chroma 2 counts as true", cfYUV, 0, 0, 2, 7},
        {"yuv chroma -1 counts as true", cfYUV, 0, 0, -1000, 7},
    };
    for (const auto &c : cases) {
        fh::Map args;
        args.set("clip", Blank(FormatId(c.family, stFloat, 32, c.ssw, c.ssh), 64, 48));
        // Since -1 already means that the argument is not given, the table writes -1000 for the
        // case that passes a real -1.
        if (c.chroma != -1) args.set("chroma", c.chroma == -1000 ? -1 : c.chroma);
        EXPECT_EQ(Super(args).frame(0).prop_int("Super_modeyuv"), c.modeyuv) << c.label;
    }
}

TEST_F(ToolkitHostTest, SuperOfAnRgbClipBuildsAllThreePlanes) {
    // Within a plane the values run from 0 to 23 · 32 + 31 = 767, so the step of 1000 keeps the
    // planes apart and a sample identifies its plane and position.
    const fh::Clip source = Generated(cfRGB, 0, 0, 32, 24, 1, [](int p, int x, int y, int) {
        return float(p * 1000 + y * 32 + x);
    });
    const fh::Frame f = Super(fh::Map().set("clip", source).set("chroma", 0).set("pel", 1)).frame(0);
    // Column 8 + 5 and row 8 + 3 skip the border. RGB planes are not subsampled, so the same
    // offset fits the three of them, and the value is p · 1000 + 3 · 32 + 5.
    for (int p = 0; p < 3; p++) EXPECT_EQ(f.at<float>(p, 8 + 5, 8 + 3), float(p * 1000 + 3 * 32 + 5)) << "plane " << p;
}

// Level 0 is padded only after all reductions, levels above it before they
// are reduced: on a 101-wide 4:4:4 clip, level 1's last column mixes the
// source's last column with level 0's still-cleared border.
TEST_F(ToolkitHostTest, SuperPadsLevelZeroAfterReducing) {
    // With a source of ones, any value below 1 must come from border samples that were still zero
    // when they were read.
    const fh::Clip source = Generated(cfYUV, 0, 0, 101, 20, 1, [](int, int, int, int) { return 1.0f; });
    const fh::Frame f = Super(fh::Map().set("clip", source).set("pel", 1).set("rfilter", 0).set("levels", 3)).frame(0);
    const int level1Row = 20 + 16 + 8, level2Row = level1Row + 10 + 16 + 8;
    // Column 8 + 100 is the last source column, the next one is its border.
    EXPECT_EQ(f.at<float>(0, 8 + 100, 8), 1.0f);
    EXPECT_EQ(f.at<float>(0, 8 + 101, 8), 1.0f) << "level 0 border padded at the end";
    // Level 1 content starts at row 44: level 0 takes 20 + 16 rows and level 1 has 8 border rows
    // of its own. Column 49 reads source columns 98 and 99, both inside, so it stays 1.
    EXPECT_EQ(f.at<float>(0, 8 + 49, level1Row), 1.0f);
    EXPECT_EQ(f.at<float>(0, 8 + 50, level1Row), 0.5f) << "level 1 column 50: (1 + 0 + 0 + 1) / 4";
    EXPECT_EQ(f.at<float>(0, 8 + 51, level1Row), 0.5f) << "level 1 border";
    // Column 25 averages level 1 columns 50 and 51. Both are 0.5 only because level 1 was padded
    // before this reduction; a cleared border would give (0.5 + 0 + 0 + 0.5) / 4 = 0.25.
    EXPECT_EQ(f.at<float>(0, 8 + 25, level2Row), 0.5f) << "level 2 reads level 1's padded border";
}

// Planes narrower or lower than the interpolation taps (no border) keep every
// read and write inside the plane; a constant stays constant wherever the
// kernels write.
TEST_F(ToolkitHostTest, SuperOfTinyClipsWithoutBorder) {
    // Sizes at which the longer filters have no interior, so the edge handling produces the whole
    // line.
    struct Case {
        const char *label;
        int family, ssw, ssh, width, height, pel, sharp;
    } cases[] = {
        {"gray 2x2 pel 4 wiener", cfGray, 0, 0, 2, 2, 4, 2},
        {"gray 3x2 pel 2 bicubic", cfGray, 0, 0, 3, 2, 2, 1},
        {"gray 2x5 pel 2 wiener", cfGray, 0, 0, 2, 5, 2, 2},
        {"4:2:0 4x4 pel 4 bilinear", cfYUV, 1, 1, 4, 4, 4, 0},
    };
    for (const auto &c : cases) {
        const fh::Clip source = Generated(c.family, c.ssw, c.ssh, c.width, c.height, 1,
                                          [](int, int, int, int) { return 3.0f; });
        const fh::Clip super = Super(fh::Map()
                                         .set("clip", source)
                                         .set("hpad", 0)
                                         .set("vpad", 0)
                                         .set("pel", c.pel)
                                         .set("sharp", c.sharp));
        const fh::Frame f = super.frame(0);
        const int subPlanes = c.pel * c.pel;
        // Without a border sub-plane k starts at row k · height and column 0. Only plane 0 is
        // compared, also in the 4:2:0 case.
        for (int k = 0; k < subPlanes; k++) {
            // At pel 4 the sub-planes with a horizontal fraction of 3 leave their last column
            // unwritten, and those with a vertical fraction of 3, from 12 on, their last row. At
            // pel 2 no cell is skipped.
            const bool lastColumnKept = c.pel == 4 && k % 4 == 3;
            const bool lastRowKept = c.pel == 4 && k >= 12;
            for (int y = 0; y < c.height; y++)
                for (int x = 0; x < c.width; x++) {
                    if ((lastColumnKept && x == c.width - 1) || (lastRowKept && y == c.height - 1)) continue;
                    EXPECT_EQ(f.at<float>(0, x, k * c.height + y), 3.0f)
                        << c.label << " sub-plane " << k << " (" << x << ", " << y << ")";
                }
        }
    }
}

TEST_F(ToolkitHostTest, SuperIntegersAreSaturatedNotTruncated) {
    const fh::Clip source = Blank(YUV420PS(), 64, 48);
    // 2³² + 2 truncated would be a valid pel 2; saturated it is refused.
    EXPECT_EQ(SuperError(fh::Map().set("clip", source).set("pel", int64_t(4294967298LL))),
              "Super: pel must be 1, 2, or 4.");
    // -2³² + 2 truncated would be a valid sharp 2; saturated it stays negative and is refused.
    EXPECT_EQ(SuperError(fh::Map().set("clip", source).set("sharp", int64_t(-4294967294LL))),
              "Super: sharp must be between 0 and 2 (inclusive).");
    // 2⁴⁰ truncated would be a border of 0.
    EXPECT_EQ(SuperError(fh::Map().set("clip", source).set("hpad", int64_t(1) << 40)),
              "Super: hpad, vpad and the clip size give a super frame too large for 32-bit sizes.");
}

// The arguments are built by a function of the fixture, so the clips of a case are created only
// when that case runs.
struct ErrorCase {
    const char *label;
    std::function<fh::Map(ToolkitHostTest &)> args;
    const char *message;
};

// Several cases carry two faults, and the message shows which check comes first: pel, rfilter and
// the borders are reported although the clip is 8-bit, so the parameter checks precede the format
// check. Moving a check in the filter changes which message a user sees.
TEST_F(ToolkitHostTest, SuperRefusalsInOrder) {
    const uint32_t yuv = YUV420PS();
    // Four frames, so that the pelclip of 3 frames is too short while the one of a wrong size,
    // with 4 frames, can fail on its size alone.
    auto clip = [yuv](ToolkitHostTest &t) { return t.Blank(yuv, 64, 48, 4); };
    auto bytes = [](ToolkitHostTest &t) { return t.Blank(FormatId(cfYUV, stInteger, 8, 1, 1), 64, 48); };
    const ErrorCase cases[] = {
        {"pel 3", [&](ToolkitHostTest &t) { return fh::Map().set("clip", clip(t)).set("pel", 3); },
         "Super: pel must be 1, 2, or 4."},
        {"pel before the clip format", [&](ToolkitHostTest &t) { return fh::Map().set("clip", bytes(t)).set("pel", 0); },
         "Super: pel must be 1, 2, or 4."},
        {"sharp -1 with pel absent", [&](ToolkitHostTest &t) { return fh::Map().set("clip", clip(t)).set("sharp", -1); },
         "Super: sharp must be between 0 and 2 (inclusive)."},
        {"rfilter 5", [&](ToolkitHostTest &t) { return fh::Map().set("clip", bytes(t)).set("rfilter", 5); },
         "Super: rfilter must be between 0 and 4 (inclusive)."},
        {"negative vpad", [&](ToolkitHostTest &t) { return fh::Map().set("clip", bytes(t)).set("vpad", -1); },
         "Super: hpad and vpad must not be negative."},
        {"8-bit clip", [&](ToolkitHostTest &t) { return fh::Map().set("clip", bytes(t)); },
         "Super: input clip must be single precision fp, with constant dimensions."},
        {"half-float clip",
         [&](ToolkitHostTest &t) { return fh::Map().set("clip", t.Blank(FormatId(cfYUV, stFloat, 16, 0, 0), 64, 48)); },
         "Super: input clip must be single precision fp, with constant dimensions."},
        {"variable format", [&](ToolkitHostTest &t) { return fh::Map().set("clip", t.Undescribed(0, 64, 48)); },
         "Super: input clip must be single precision fp, with constant dimensions."},
        {"variable size", [&](ToolkitHostTest &t) { return fh::Map().set("clip", t.Undescribed(yuv, 0, 0)); },
         "Super: input clip must be single precision fp, with constant dimensions."},
        {"too small for one level",
         [&](ToolkitHostTest &t) { return fh::Map().set("clip", t.Blank(FormatId(cfGray, stFloat, 32, 0, 0), 1, 40)); },
         "Super: the input clip is too small (no pyramid level fits)."},
        {"pelclip of another format, even with pel 1",
         [&](ToolkitHostTest &t) {
             // The format of a pelclip is checked even where pel 1 makes it useless; its size is
             // not, as the pelclip size test shows.
             return fh::Map().set("clip", clip(t)).set("pel", 1).set(
                 "pelclip", t.Blank(FormatId(cfYUV, stFloat, 32, 0, 0), 64, 48));
         },
         "Super: pelclip must have the same format as the input clip, and it must have constant dimensions."},
        {"pelclip of variable size",
         [&](ToolkitHostTest &t) { return fh::Map().set("clip", clip(t)).set("pelclip", t.Undescribed(yuv, 0, 0)); },
         "Super: pelclip must have the same format as the input clip, and it must have constant dimensions."},
        {"pelclip of a wrong size",
         [&](ToolkitHostTest &t) { return fh::Map().set("clip", clip(t)).set("pelclip", t.Blank(yuv, 128, 98, 4)); },
         "Super: pelclip's dimensions must be multiples of the input clip's dimensions."},
        {"pelclip shorter than the clip",
         [&](ToolkitHostTest &t) { return fh::Map().set("clip", clip(t)).set("pelclip", t.Blank(yuv, 128, 96, 3)); },
         "Super: pelclip must have at least as many frames as the input clip."},
        {"huge vpad", [&](ToolkitHostTest &t) { return fh::Map().set("clip", clip(t)).set("vpad", 1 << 30).set("pel", 4); },
         "Super: hpad, vpad and the clip size give a super frame too large for 32-bit sizes."},
    };
    for (const ErrorCase &c : cases) EXPECT_EQ(SuperError(c.args(*this)), c.message) << c.label;
}

// Two sizes are accepted for a pelclip: pel times the clip, or pel times the clip with its border.
// For 64 × 48 at pel 2 those are 128 × 96 and 160 × 128, so 128 × 98 in the refusals matches
// neither.
TEST_F(ToolkitHostTest, SuperPelclipSizes) {
    const uint32_t yuv = YUV420PS();
    const fh::Clip source = Blank(yuv, 64, 48, 2);
    // With pel 1 a pelclip of any size of the same format is ignored.
    EXPECT_EQ(SuperError(fh::Map().set("clip", source).set("pel", 1).set("pelclip", Blank(yuv, 10, 10, 1))), "");
    EXPECT_EQ(SuperError(fh::Map().set("clip", source).set("pel", 2).set("pelclip", Blank(yuv, 160, 128, 2))), "")
        << "padded: 2 · (64 + 16) × 2 · (48 + 16)";
    // The unpadded form, 4 · 64 by 4 · 48. More frames than the source has are allowed.
    EXPECT_EQ(SuperError(fh::Map().set("clip", source).set("pel", 4).set("pelclip", Blank(yuv, 256, 192, 5))), "");
}

// With no border, a pelclip of exactly pel times the clip counts as unpadded:
// sub-plane qy·pel + qx at (x, y) is its sample (pel·x + qx, pel·y + qy).
TEST_F(ToolkitHostTest, SuperTakesSubPixelCopiesFromThePelclip) {
    // One value per position: x stays below 1000 and 1000 · y + x below 100000, so the digits tell
    // plane, row and column. The largest value is far below 2²⁴, so floats hold them exactly.
    auto value = [](int p, int x, int y, int) { return float(p * 100000 + y * 1000 + x); };
    const fh::Clip source = Generated(cfYUV, 1, 1, 32, 16, 1, value);
    // Twice the size of the source at the default pel 2. It uses the same function, so the
    // expected sample can be computed from its position in this clip.
    const fh::Clip up = Generated(cfYUV, 1, 1, 64, 32, 1, value);
    const fh::Frame f = Super(fh::Map()
                                  .set("clip", source)
                                  .set("pelclip", up)
                                  .set("hpad", 0)
                                  .set("vpad", 0)
                                  .set("levels", 1))
                            .frame(0);
    // Starts at 1 because sub-plane 0 is the source itself.
    for (int k = 1; k < 4; k++) {
        const int qy = k / 2, qx = k % 2;
        // For sub-plane 3 both fractions are 1, so column 5, row 3 must hold pelclip sample (11,
        // 7), value 7011, found in the super frame at row 3 · 16 + 3 = 51.
        EXPECT_EQ(f.at<float>(0, 5, k * 16 + 3), value(0, 2 * 5 + qx, 2 * 3 + qy, 0)) << "luma sub-plane " << k;
        // Chroma planes are 16 × 8 here, so their sub-planes are stacked every 8 rows.
        EXPECT_EQ(f.at<float>(1, 7, k * 8 + 2), value(1, 2 * 7 + qx, 2 * 2 + qy, 0)) << "chroma sub-plane " << k;
    }
}

// Finest ---------------------------------------------------------------

struct FinestCase {
    const char *label;
    int family, ssw, ssh, width, height, hpad, vpad, pel, chroma;
};

// The expected samples are read from the super frame, not computed from the source, so the test
// concerns the placement alone and does not depend on the interpolation.
TEST_F(ToolkitHostTest, FinestInterleavesEverySubPlane) {
    const FinestCase cases[] = {
        {"4:2:0 pel 2", cfYUV, 1, 1, 40, 24, 8, 8, 2, 1},
        {"4:2:0 pel 4 odd pads", cfYUV, 1, 1, 40, 24, 5, 3, 4, 1},
        {"4:2:0 pel 1", cfYUV, 1, 1, 40, 24, 8, 8, 1, 1},
        {"luma only super pel 2", cfYUV, 1, 1, 40, 24, 8, 8, 2, 0},
        {"gray pel 4", cfGray, 0, 0, 30, 20, 4, 4, 4, 1},
    };
    for (const FinestCase &c : cases) {
        const fh::Clip source = Random(c.family, c.ssw, c.ssh, c.width, c.height, 2);
        const fh::Clip super = Super(fh::Map()
                                         .set("clip", source)
                                         .set("hpad", c.hpad)
                                         .set("vpad", c.vpad)
                                         .set("pel", c.pel)
                                         .set("chroma", c.chroma));
        const fh::Clip finest = core().clip("trvf", "Finest", fh::Map().set("super", super));
        // Finest covers level 0 with its border at pel times the size; the pyramid levels below it
        // do not add to the height.
        ASSERT_EQ(finest.width(), super.width() * c.pel) << c.label;
        ASSERT_EQ(finest.height(), c.pel * (c.height + 2 * c.vpad)) << c.label;
        for (int n = 0; n < 2; n++) {
            const fh::Frame s = super.frame(n), f = finest.frame(n);
            for (int p = 0; p < f.format().numPlanes; p++) {
                // RGB planes are full size and count as luma, so neither subsampling nor the
                // chroma switch applies to them.
                const bool chromaPlane = p > 0 && c.family != cfRGB;
                // A super clip made without chroma has no refined chroma to merge, so above pel 1
                // those planes must come out zero.
                const bool covered = !chromaPlane || c.chroma;
                const int xr = chromaPlane ? 1 << c.ssw : 1, yr = chromaPlane ? 1 << c.ssh : 1;
                // The border is divided per side and truncates, so a chroma plane can be wider
                // than its merged part. With hpad 5 and vpad 3 in 4:2:0 the padded chroma is 20 +
                // 2 · 2 = 24 by 12 + 2 · 1 = 14. At pel 4 that fills 96 × 56 of a 100 × 60 plane,
                // and the rest must be zero.
                const int paddedW = c.width / xr + 2 * (c.hpad / xr), paddedH = c.height / yr + 2 * (c.vpad / yr);
                // Stops after three wrong samples per plane, as one misplaced row would otherwise
                // print thousands of failures.
                int mismatches = 0;
                for (int y = 0; y < f.height(p) && mismatches < 3; y++)
                    for (int x = 0; x < f.width(p) && mismatches < 3; x++) {
                        float expected = 0.0f;
                        // With one sub-plane there is nothing to interleave, so the output must
                        // equal the top rows of the super frame over the full plane, uncovered
                        // parts included.
                        if (c.pel == 1) {
                            expected = s.at<float>(p, x, y);
                        } else if (covered && x < c.pel * paddedW && y < c.pel * paddedH) {
                            // At pel 2, output (5, 3) is sub-plane 1 · 2 + 1 = 3, column 2, row 1,
                            // which lies at row 3 · paddedH + 1 of the super frame.
                            const int k = (y % c.pel) * c.pel + x % c.pel;
                            expected = s.at<float>(p, x / c.pel, k * paddedH + y / c.pel);
                        }
                        if (f.at<float>(p, x, y) != expected) {
                            ADD_FAILURE() << c.label << " frame " << n << " plane " << p << " (" << x << ", " << y
                                          << ") is " << f.at<float>(p, x, y) << ", expected " << expected;
                            mismatches++;
                        }
                    }
            }
        }
    }
}

// Both dimensions are pel times the padded 656 × 496: 1312 × 992 at pel 2 and 2624 × 1984 at pel
// 4.
TEST_F(ToolkitHostTest, FinestOf640x480) {
    const fh::Clip source = Random(cfYUV, 1, 1, 640, 480, 1);
    const fh::Clip super2 = Super(fh::Map().set("clip", source));
    const fh::Clip finest = core().clip("trvf", "Finest", fh::Map().set("super", super2));
    EXPECT_EQ(finest.width(), 1312);
    EXPECT_EQ(finest.height(), 992);
    const fh::Frame s = super2.frame(0), f = finest.frame(0), src = source.frame(0);
    // Output column 1 belongs to sub-plane 1, which starts one padded height, 496 rows, down the
    // super frame.
    EXPECT_EQ(f.at<float>(0, 1, 0), s.at<float>(0, 0, 496)) << "sub-plane 1 at padded (0, 0)";
    // The source's first sample sits at padded (8, 8), and pel 2 doubles that to (16, 16).
    EXPECT_EQ(f.at<float>(0, 16, 16), src.at<float>(0, 0, 0)) << "sub-plane 0 at padded (8, 8)";

    const fh::Clip finest1 =
        core().clip("trvf", "Finest", fh::Map().set("super", Super(fh::Map().set("clip", source).set("pel", 1))));
    EXPECT_EQ(finest1.width(), 656);
    EXPECT_EQ(finest1.height(), 496);
    const fh::Clip finest4 =
        core().clip("trvf", "Finest", fh::Map().set("super", Super(fh::Map().set("clip", source).set("pel", 4))));
    EXPECT_EQ(finest4.width(), 2624);
    EXPECT_EQ(finest4.height(), 1984);
}

// A source whose every frame request fails with a fixed text.
fh::Clip FailingClip(ToolkitHostTest &t, const fh::Clip &like) {
    struct Failing {
        // Sets the error on the initial call and returns no frame for any reason, so a request
        // ends there; the filter has no source clips to wait for.
        static const VSFrame *VS_CC get(int, int reason, void *, void **, VSFrameContext *ctx, VSCore *, const VSAPI *api) {
            if (reason == arInitial) api->setFilterError("no frames here", ctx);
            return nullptr;
        }
        // The filter is created with null instance data, so there is nothing to release.
        static void VS_CC free(void *, VSCore *, const VSAPI *) {}
    };
    VSNode *node = fh::api()->createVideoFilter2("Failing", &like.info(), Failing::get, Failing::free, fmParallel,
                                                 nullptr, 0, nullptr, t.core().get());
    return fh::Clip::adopt(node);
}

TEST_F(ToolkitHostTest, FinestRefusalsInOrder) {
    const uint32_t yuv = YUV420PS();
    const fh::Clip super = Super(fh::Map().set("clip", Blank(yuv, 64, 48, 3)));
    // Overwrites one property of a valid super clip and leaves the others as they were, so the
    // refusal can be traced to that value.
    auto withProp = [&](const char *key, int64_t v) {
        return core().clip("std", "SetFrameProp", fh::Map().set("clip", super).set("prop", key).set("intval", std::vector<int64_t>{v}));
    };
    auto finestError = [&](const fh::Clip &clip) { return core().error_of("trvf", "Finest", fh::Map().set("super", clip)); };
    // The same text serves for a clip that did not come from Super and for one whose frame 0, the
    // only frame with the properties, was cut off.
    const std::string missing = "Finest: required properties not found in first frame of super clip. Maybe clip "
                                "didn't come from trv.Super? Was the first frame trimmed away?";
    const std::string wrong = "Finest: parameters from super clip appear to be wrong.";
    // The base clip is 80 samples wide, 366 rows high and has 5 levels. An hpad of 40 leaves 80 -
    // 2 · 40 = 0 samples of content, 7 levels exceed the 5 that fit, and pel 4 would need 16 · 64
    // = 1024 rows. The last case, 2³² + 2, would pass as 2 levels if it were cut to 32 bits.
    struct Case {
        const char *label;
        fh::Clip clip;
        std::string message;
    } cases[] = {
        {"8-bit clip", Blank(FormatId(cfYUV, stInteger, 8, 1, 1), 64, 48),
         "Finest: input clip must be single precision fp, with constant dimensions."},
        {"frame 0 fails", FailingClip(*this, super),
         "Finest: failed to retrieve first frame from super clip. Error message: frame 0 of Failing: no frames here"},
        {"variable size", Undescribed(yuv, 0, 0),
         "Finest: input clip must be single precision fp, with constant dimensions."},
        {"not a super clip", Blank(yuv, 64, 48), missing},
        {"trimmed super clip", core().clip("std", "Trim", fh::Map().set("clip", super).set("first", 1)), missing},
        {"pel 3", withProp("Super_pel", 3), wrong},
        {"negative hpad", withProp("Super_hpad", -2), wrong},
        {"hpad of half the width", withProp("Super_hpad", 40), wrong},
        {"height 0", withProp("Super_height", 0), wrong},
        {"height beyond the frame", withProp("Super_height", 4000), wrong},
        {"vpad beyond the frame", withProp("Super_vpad", 1 << 20), wrong},
        {"levels 0", withProp("Super_levels", 0), wrong},
        {"more levels than fit", withProp("Super_levels", 7), wrong},
        {"modeyuv 3", withProp("Super_modeyuv", 3), wrong},
        {"pel 4 rows beyond the frame", withProp("Super_pel", 4), wrong},
        {"value beyond 32 bits", withProp("Super_levels", int64_t(1) << 32 | 2), wrong},
    };
    for (const Case &c : cases) EXPECT_EQ(finestError(c.clip), c.message) << c.label;

    // modeyuv 7 needs three planes.
    const fh::Clip gray = Super(fh::Map().set("clip", Blank(FormatId(cfGray, stFloat, 32, 0, 0), 64, 48)));
    EXPECT_EQ(finestError(core().clip("std", "SetFrameProp", fh::Map().set("clip", gray).set("prop", "Super_modeyuv").set(
                  "intval", std::vector<int64_t>{7}))),
              wrong);
    // The unmodified super clip is accepted, which shows that the refusals above come from the
    // changed property and not from the base clip.
    EXPECT_EQ(finestError(super), "");
}

} // namespace
