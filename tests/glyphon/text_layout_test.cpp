// Sanitising, splitting and placing lines.
#include "text_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using glyphon::first_line_top;
using glyphon::line_left;
using glyphon::sanitise_text;
using glyphon::split_text;

// Checks three steps of drawing text: cleaning bytes into glyph codes, cutting the text into
// lines, and working out where lines go in a frame. The expected numbers rest on cells 8 wide and
// 16 high with a margin of 16 on each side. sanitise_text edits its argument in place, so this
// wrapper takes a copy and returns it, which lets table rows compare input with output. The
// placement tests pass line and character counts directly and need no text.
std::string sanitised(std::string s) {
    sanitise_text(s);
    return s;
}

// Takes numbers rather than a literal so that a 0 byte stays in the string instead of ending it.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

TEST(SanitiseText, MapsEachByteClass) {
    struct Case {
        std::string in, out;
    };
    // CR LF becomes one line feed and a lone CR becomes one too, so CR CR LF gives two. Above 128
    // the codes close up over the undefined bytes: 130 has one gap below it and becomes 129, 145
    // has four and becomes 141, 255 has five and becomes 250.
    const Case cases[] = {
        {"a\r\nb\rc\n", "a\nb\nc\n"},
        {"\r\r\n", "\n\n"},
        {"\r", "\n"},
        {bytes({9, 0, 1, 31, 27}), "_____"},
        {bytes({32, 65, 126, 127, 128}), bytes({32, 65, 126, 127, 128})},
        {bytes({129, 141, 143, 144, 157}), "_____"},
        {bytes({130, 140, 142, 145, 156, 158, 233, 255}), bytes({129, 139, 140, 141, 152, 153, 228, 250})},
    };
    for (const Case &c : cases) EXPECT_EQ(sanitised(c.in), c.out) << "input of " << c.in.size() << " bytes";
}

TEST(SanitiseText, DefinedUpperHalfFillsGlyphs128To250InOrder) {
    int expected = 128;
    for (int b = 128; b < 256; ++b) {
        std::string s = bytes({b});
        sanitise_text(s);
        ASSERT_EQ(s.size(), 1u);
        // Goes through unsigned char because plain char may be signed, which would make codes from
        // 128 up negative.
        const int g = static_cast<unsigned char>(s[0]);
        if (b == 129 || b == 141 || b == 143 || b == 144 || b == 157) {
            EXPECT_EQ(g, '_') << "byte " << b;
        } else {
            EXPECT_EQ(g, expected) << "byte " << b;
            // Advances for defined bytes only, so an undefined byte leaves no hole in the glyph
            // codes.
            ++expected;
        }
    }
    // 128 bytes less the five undefined ones leave 123 glyphs, 128 to 250, so the next free code
    // is 251.
    EXPECT_EQ(expected, 251);
}

// Takes the full frame size and removes the 16 margin on both sides, since split_text expects the
// usable area. The pieces come back as views, so they are copied into strings for comparison.
std::vector<std::string> lines_of(const std::string &text, int width, int height) {
    std::vector<std::string> out;
    for (std::string_view v : split_text(text, width - 32, height - 32)) out.emplace_back(v);
    return out;
}

TEST(SplitText, WrapsAndCutsToTheFrame) {
    const std::string l76(76, 'x'), l24(24, 'x'), l100(100, 'x');
    struct Case {
        const char *name;
        std::string text;
        int width, height;
        std::vector<std::string> lines;
    };
    // Columns are (width - 32) / 8 and rows (height - 32) / 16, rounded down. 48 x 80 gives 2
    // columns and 3 rows, so ten characters fill three rows and the last four are dropped. 39 wide
    // leaves 7, less than one column, and 8 x 8 leaves a negative area; both give no lines at all.
    const Case cases[] = {
        {"100 characters wrap at 76", l100, 640, 480, {l76, l24}},
        {"exactly 76 stay one line", l76, 640, 480, {l76}},
        {"152 give two lines, no empty third", l76 + l76, 640, 480, {l76, l76}},
        {"line breaks, empty last line", "a\nb\nc\n", 640, 480, {"a", "b", "c", ""}},
        {"empty text is one empty line", "", 640, 480, {""}},
        {"empty lines kept", "\n\nz", 640, 480, {"", "", "z"}},
        {"40 wide takes 1 per line", "abc", 40, 480, {"a", "b", "c"}},
        {"48 high takes one line", "a\nb", 640, 48, {"a"}},
        {"wrapped pieces count against the height", std::string(10, 'y'), 48, 80, {"yy", "yy", "yy"}},
        {"39 wide fits nothing", "abc", 39, 480, {}},
        {"47 high fits nothing", "abc", 640, 47, {}},
        {"tiny frame", "abc", 8, 8, {}},
        {"zero frame", "abc", 0, 0, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(lines_of(c.text, c.width, c.height), c.lines) << c.name;
}

TEST(SplitText, KeepsTheFirst28LinesOf640x480) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += std::to_string(i) + "\n";
    const auto lines = lines_of(text, 640, 480);
    ASSERT_EQ(lines.size(), 28u);
    EXPECT_EQ(lines.front(), "0");
    EXPECT_EQ(lines.back(), "27");
}

TEST(Placement, FollowsTheNumericKeypad) {
    // 640 x 480, two lines, the line placed has 10 characters.
    struct Case {
        int alignment, top, left;
    };
    const Case cases[] = {
        {1, 480 - 32 - 16, 16}, {2, 480 - 32 - 16, (640 - 80) / 2}, {3, 480 - 32 - 16, 640 - 80 - 16},
        {4, (480 - 32) / 2, 16}, {5, (480 - 32) / 2, (640 - 80) / 2}, {6, (480 - 32) / 2, 640 - 80 - 16},
        {7, 16, 16},            {8, 16, (640 - 80) / 2},            {9, 16, 640 - 80 - 16},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(first_line_top(c.alignment, 480, 2), c.top) << "alignment " << c.alignment;
        EXPECT_EQ(line_left(c.alignment, 640, 10), c.left) << "alignment " << c.alignment;
    }
}

TEST(Placement, WorkedExamples) {
    EXPECT_EQ(first_line_top(3, 480, 1), 448);
    EXPECT_EQ(line_left(3, 640, 1), 616);
    // Four lines take 64 and the bottom margin 16, hence 80.
    EXPECT_EQ(first_line_top(1, 480, 4), 480 - 80);
    // Odd leftovers round toward zero.
    EXPECT_EQ(line_left(5, 641, 3), 308);
    // (101 - 16) / 2 is 42.5 and gives 42.
    EXPECT_EQ(first_line_top(5, 101, 1), 42);
}

} // namespace
