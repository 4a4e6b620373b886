// Interval strings: which frames they select, and every way they fail.
#include "frame_map.hpp"
#include "intervals.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using splicor::FrameMap;
using splicor::SplicorError;

// The range is half-open: range(0, 10) gives 0 to 9 and range(7, 7) is empty. to must not be below
// from, because the negative difference would become a huge size_t.
std::vector<int> range(int from, int to) {
    std::vector<int> v(size_t(to - from));
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Frame numbers a single replacement clip gets in a 100-frame clip, or the
// error text.
struct Selection {
    // Ascending, since select() collects the frames by counting n upwards.
    std::vector<int> frames;
    std::string error;
};

// Assigns the string as replacement clip 0 to a fresh map and reads back which frames now point to
// 0; frames no interval names hold -1. The frames are collected after assign() returns, so when it
// throws, the result has an error text and an empty frame list.
Selection select(const std::string &intervals, int numFrames = 100) {
    Selection s;
    try {
        FrameMap map(numFrames);
        map.assign(0, intervals);
        for (int n = 0; n < numFrames; ++n)
            if (map.sources()[size_t(n)] == 0) s.frames.push_back(n);
    } catch (const SplicorError &e) {
        // Only SplicorError is turned into text. Another exception type leaves the helper and
        // fails the test.
        s.error = e.what();
    }
    return s;
}

// These texts are compared for exact equality, so a change of wording in the parser must be
// repeated here. The plugin puts "Splicor: " in front of the same texts.
const char *const kParse = "intervals parsing error";
const char *const kOrder = "intervals start must be smaller than or equal to end";
const char *const kEvery = "intervals every must be larger than 0";
const char *const kWrong = "intervals specify wrong frame number";

struct IntervalCase {
    std::string intervals;
    std::vector<int> frames; // when error is empty
    std::string error;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of IntervalCase. It makes a failing parameter show up as its interval string.
void PrintTo(const IntervalCase &c, std::ostream *os) { *os << '"' << c.intervals << '"'; }

class SelectionTest : public testing::TestWithParam<IntervalCase> {};

TEST_P(SelectionTest, SelectsTheNamedFramesOrFails) {
    const IntervalCase &c = GetParam();
    Selection s = select(c.intervals);
    EXPECT_EQ(s.error, c.error) << "intervals \"" << c.intervals << "\"";
    // The frame list is compared only where success is expected; the failing cases leave it empty.
    if (c.error.empty()) {
        EXPECT_EQ(s.frames, c.frames) << "intervals \"" << c.intervals << "\"";
    }
}

// A group selects start + offset, then every further step of every, while the frame is below end.
// [10:20:5:2] begins at 12, takes 17 and stops because 22 is past 20. The offset moves the first
// frame but not the end, so [5:10:1:-5] covers 0 to 9. [0x10:3] reads as [0:3], because the number
// ends at the x. For [5:100:2147483647] the second step is 2147483652; wrapped to 32 bits it would
// be negative and count as below 100.
INSTANTIATE_TEST_SUITE_P(
    Grammar, SelectionTest,
    testing::Values(
        IntervalCase{"", {}, ""},
        IntervalCase{"[0:10]", range(0, 10), ""},
        IntervalCase{"[10:20:2]", {10, 12, 14, 16, 18}, ""},
        IntervalCase{"[10:20:5:2]", {12, 17}, ""},
        IntervalCase{"[0:5][10:12]", {0, 1, 2, 3, 4, 10, 11}, ""},
        IntervalCase{"[7:7]", {}, ""},
        IntervalCase{"[0:100]", range(0, 100), ""},
        IntervalCase{"[0:10:3:1]", {1, 4, 7}, ""},
        IntervalCase{"[5:10:1:-5]", range(0, 10), ""},
        // strtol-like numbers: white space, signs and trailing text inside a field.
        IntervalCase{"[ 0 : 10 ]", range(0, 10), ""},
        IntervalCase{"[\t+3:\n5]", {3, 4}, ""},
        IntervalCase{"[0x10:3]", {0, 1, 2}, ""},
        IntervalCase{"[0:3:1:1x]", {1, 2}, ""},
        IntervalCase{"[1:6:1:2:9]", {3, 4, 5}, ""}, // the offset text is "2:9"
        // Groups must follow each other directly and cover the whole string.
        IntervalCase{"[0:10] ", {}, kParse},
        IntervalCase{" [0:10]", {}, kParse},
        IntervalCase{"0:10", {}, kParse},
        IntervalCase{"[0:10]x", {}, kParse},
        IntervalCase{"[0:10]]", {}, kParse},
        IntervalCase{"[0:10", {}, kParse},
        IntervalCase{"[0:3][", {}, kParse},
        IntervalCase{"[]", {}, kParse},
        IntervalCase{"[5]", {}, kParse},
        // Fields without digits or outside 32 bits.
        IntervalCase{"[:5]", {}, kParse},
        IntervalCase{"[a:5]", {}, kParse},
        IntervalCase{"[0:]", {}, kParse},
        IntervalCase{"[0:+]", {}, kParse},
        IntervalCase{"[0:5:]", {}, kParse},
        IntervalCase{"[0:5:1:]", {}, kParse},
        IntervalCase{"[0:2147483648]", {}, kParse},
        IntervalCase{"[-2147483649:0]", {}, kParse},
        IntervalCase{"[0:99999999999999999999999]", {}, kParse},
        IntervalCase{"[0:5:1:2147483648]", {}, kParse},
        // Range checks, in the order they are made.
        IntervalCase{"[10:5]", {}, kOrder},
        IntervalCase{"[10:5:0]", {}, kOrder},
        IntervalCase{"[10:5:x]", {}, kOrder},
        IntervalCase{"[0:10:0]", {}, kEvery},
        IntervalCase{"[0:10:-1]", {}, kEvery},
        IntervalCase{"[0:101]", {}, kWrong},
        IntervalCase{"[100:101]", {}, kWrong},
        IntervalCase{"[-2:3]", {}, kWrong},
        IntervalCase{"[0:5:1:-1]", {}, kWrong},
        // A negative offset reaches below start; a record whose first frame is
        // not below its end is never checked.
        IntervalCase{"[60:100:1:-10]", range(50, 100), ""},
        IntervalCase{"[0:10:1:10]", {}, ""},
        IntervalCase{"[-5:-1]", {}, kWrong},
        // 64-bit arithmetic: no wrap of start + offset or n + every.
        IntervalCase{"[5:100:2147483647]", {5}, ""},
        IntervalCase{"[0:10:1:2147483647]", {}, ""},
        IntervalCase{"[2147483647:2147483647:1:2147483647]", {}, ""},
        IntervalCase{"[-2147483648:2147483647:2147483647:-2147483648]", {}, kWrong}));

// parseOneRange takes the text between the brackets. In "1:2:3:4:5" the last field is the text
// "4:5", whose number ends at the colon, which gives offset 4.
TEST(ParseOneRange, FillsEveryFieldAndDefaults) {
    splicor::RangeRecord r = splicor::parseOneRange("1:2:3:4:5");
    EXPECT_EQ(r.start, 1);
    EXPECT_EQ(r.end, 2);
    EXPECT_EQ(r.every, 3);
    EXPECT_EQ(r.offset, 4);
    r = splicor::parseOneRange("-7:-7");
    EXPECT_EQ(r.start, -7);
    EXPECT_EQ(r.end, -7);
    EXPECT_EQ(r.every, 1);
    EXPECT_EQ(r.offset, 0);
    // Both ends of the 32-bit range are still accepted; one step further on either side is a
    // parsing error in the cases above.
    r = splicor::parseOneRange("-2147483648:2147483647");
    EXPECT_EQ(r.start, INT32_MIN);
    EXPECT_EQ(r.end, INT32_MAX);
}

// "[5:12:3]" takes 5, 8 and 11, and the next step, 14, is past the end. The empty string for clip
// 2 is valid and claims no frame.
TEST(FrameMap, KeepsTheMainClipWhereNoIntervalPoints) {
    FrameMap map(12);
    map.assign(0, "[0:2]");
    map.assign(1, "[5:12:3]");
    map.assign(2, "");
    const std::vector<int> expected{0, 0, -1, -1, -1, 1, -1, -1, 1, -1, -1, 1};
    EXPECT_EQ(map.sources(), expected);
}

// A frame may have one owner, whether the second claim comes from another clip or from a later
// group of the same string, as in "[0:5][4:6]". The first frame that collides is the one reported:
// "[0:10:3]" takes the free frame 0 before it meets 3.
TEST(FrameMap, RefusesAFrameAssignedTwice) {
    struct Case {
        std::vector<std::string> intervals;
        std::string error;
    };
    const Case cases[] = {
        {{"[0:10]", "[5:6]"}, "frame number 5 specified twice"},
        {{"[0:5][4:6]"}, "frame number 4 specified twice"},
        {{"[0:100:2]", "[1:100:2]", "[99:100]"}, "frame number 99 specified twice"},
        {{"[3:4]", "", "[0:10:3]"}, "frame number 3 specified twice"},
    };
    for (const Case &c : cases) {
        // A new map for each case, as claims made before a failure would otherwise collide with
        // the next one.
        FrameMap map(100);
        std::string error;
        try {
            for (size_t i = 0; i < c.intervals.size(); ++i) map.assign(int(i), c.intervals[i]);
        } catch (const SplicorError &e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << "first intervals \"" << c.intervals[0] << "\"";
    }
}

} // namespace
