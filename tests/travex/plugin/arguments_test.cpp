// The argument conventions shared by every create function, and the
// exception boundary of the callbacks.
#include "api3_fixture.h"
#include "plugin/arguments.h"
#include "plugin/callback_guard.h"

#include <limits>
#include <new>

namespace {

// Pins down how create functions read their arguments, judge an input clip and report failures.
// The saturation test needs no host; the others take the API table and core from the fixture and
// are skipped when the host library has none. Maps made here are freed by the test that made them,
// while the clip in the exception test passes to a NodeHandle.
TEST(Saturation, IntegersOutsideThe32BitRangeTakeItsEnds) {
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int
    // before the minus sign applies.
    struct Case {
        int64_t in;
        int32_t out;
    } cases[] = {
        {0, 0},
        {2147483647, 2147483647},
        {2147483648LL, 2147483647},
        {std::numeric_limits<int64_t>::max(), 2147483647},
        {-2147483648LL, -2147483647 - 1},
        {-2147483649LL, -2147483647 - 1},
        {std::numeric_limits<int64_t>::min(), -2147483647 - 1},
        {4294967298LL, 2147483647},  // not 2, as truncation would give
    };
    for (const auto &c : cases) EXPECT_EQ(SaturateToInt32(c.in), c.out) << c.in;
}

using ArgumentsTest = Api3Test;

TEST_F(ArgumentsTest, AbsentArgumentsTakeTheirDefaults) {
    VSMap *in = api_->createMap();
    api_->propSetInt(in, "big", int64_t(1) << 40, paReplace);
    api_->propSetInt(in, "two", 2, paReplace);
    api_->propSetInt(in, "minus", -1, paReplace);
    api_->propSetInt(in, "zero", 0, paReplace);
    api_->propSetFloat(in, "f", 0.25, paReplace);
    // The low 32 bits of 2^40 are all zero, so truncation would give 0 here; saturation gives the
    // upper end.
    EXPECT_EQ(ReadInt(api_, in, "big", 5), 2147483647);
    EXPECT_EQ(ReadInt(api_, in, "absent", 5), 5);
    EXPECT_FALSE(ReadOptionalInt(api_, in, "absent").has_value());
    EXPECT_EQ(ReadInt64(api_, in, "big", 0), int64_t(1) << 40);
    // Nonzero values of either sign read as true. Each default is the opposite of the expected
    // result, so a reader that ignored the stored value would fail.
    EXPECT_TRUE(ReadBool(api_, in, "two", false));
    EXPECT_TRUE(ReadBool(api_, in, "minus", false));
    EXPECT_FALSE(ReadBool(api_, in, "zero", true));
    EXPECT_TRUE(ReadBool(api_, in, "absent", true));
    EXPECT_EQ(ReadFloat(api_, in, "f", 1.0), 0.25);
    EXPECT_EQ(ReadFloat(api_, in, "absent", 1.5), 1.5);
    EXPECT_FALSE(ReadOptionalClip(api_, in, "absent"));
    api_->freeMap(in);
}

TEST_F(ArgumentsTest, InputFormatCheck) {
    // Zero initialization leaves format null, which is how a clip of variable format is described.
    VSVideoInfo vi{};
    EXPECT_FALSE(IsSinglePrecisionConstant(&vi)) << "variable format";
    vi.format = api_->getFormatPreset(pfYUV444PS, core_);
    vi.width = 16;
    // A single zero dimension is enough to make the size variable.
    vi.height = 0;
    EXPECT_FALSE(IsSinglePrecisionConstant(&vi)) << "variable size";
    vi.height = 16;
    EXPECT_TRUE(IsSinglePrecisionConstant(&vi));
    // Integer samples of 8 and 16 bits and half precision floats are all refused, so being
    // floating point is not sufficient.
    for (int preset : {int(pfYUV420P8), int(pfYUV444PH), int(pfGray16), int(pfRGBH)}) {
        vi.format = api_->getFormatPreset(preset, core_);
        EXPECT_FALSE(IsSinglePrecisionConstant(&vi)) << vi.format->name;
    }
    EXPECT_EQ(InputFormatMessage("Degrain"), "Degrain: input clip must be single precision fp, with constant dimensions.");
}

TEST_F(ArgumentsTest, CreateGuardReportsEveryExceptionWithTheName) {
    struct Case {
        const char *label;
        std::function<void()> body;
        const char *message;
    } cases[] = {
        {"refusal", [] { throw FilterError("pel must be 1, 2, or 4."); }, "Super: pel must be 1, 2, or 4."},
        {"reader exception", [] { throw MVException("Invalid motion vector clip."); }, "Super: Invalid motion vector clip."},
        {"allocation failure", [] { throw std::bad_alloc(); }, "Super: std::bad_alloc"},
        {"anything else", [] { throw 42; }, "Super: unknown error"},
    };
    for (const auto &c : cases) {
        VSMap *out = api_->createMap();
        VSNodeRef *held = Blank(8, 8, 0.0);
        GuardCreate("Super", out, api_, [&] {
            // Ownership moves inside the guarded body and before the throw, so the handle releases
            // the clip and the test must not free it as well.
            NodeHandle owned(held, api_);  // released by unwinding
            c.body();
        });
        // Stops the test on a null message, which the string comparison below could not match.
        ASSERT_NE(api_->getError(out), nullptr) << c.label;
        EXPECT_STREQ(api_->getError(out), c.message) << c.label;
        api_->freeMap(out);
    }
    VSMap *out = api_->createMap();
    // A body that returns normally must leave the output map without an error.
    GuardCreate("Super", out, api_, [] {});
    EXPECT_EQ(api_->getError(out), nullptr);
    api_->freeMap(out);
}

} // namespace
