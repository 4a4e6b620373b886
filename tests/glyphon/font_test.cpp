// The font table: which glyphs are blank and that accented letters sit on
// their base letters (a shifted code-page order would break this).
#include "font_bitmap.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using glyphon::__font_bitmap__;

const uint8_t *glyph(int g) { return __font_bitmap__ + g * 16; }

bool blank(int g) {
    for (int r = 0; r < 16; ++r)
        if (glyph(g)[r]) return false;
    return true;
}

TEST(Font, OnlyReachableGlyphsOtherThanBlanksHavePixels) {
    const int nbsp = 155; // 0xA0 after the code-page mapping
    for (int g = 0; g < 256; ++g) {
        const bool drawn = g > 32 && g <= 250 && g != nbsp;
        EXPECT_EQ(!blank(g), drawn) << "glyph " << g;
    }
}

TEST(Font, ReachableGlyphsAreDistinct) {
    const int nbsp = 155, soft_hyphen = 168; // a blank, and a hyphen by design
    for (int a = 33; a <= 250; ++a) {
        for (int b = a + 1; b <= 250; ++b) {
            if (a == nbsp || b == nbsp || (a == '-' && b == soft_hyphen)) continue;
            EXPECT_NE(std::memcmp(glyph(a), glyph(b), 16), 0) << a << " vs " << b;
        }
    }
    EXPECT_EQ(std::memcmp(glyph('-'), glyph(soft_hyphen), 16), 0);
}

TEST(Font, LowercaseAccentsShareTheBaseLetterBody) {
    // Glyph numbers of Windows-1252 letters: byte - 5 from 0xE0 on.
    struct Pair {
        int accented;
        char base;
    };
    const Pair pairs[] = {{0xE0 - 5, 'a'}, {0xE1 - 5, 'a'}, {0xE8 - 5, 'e'}, {0xE9 - 5, 'e'}, {0xEA - 5, 'e'},
                          {0xF2 - 5, 'o'}, {0xF6 - 5, 'o'}, {0xF9 - 5, 'u'}, {0xFC - 5, 'u'}, {0xF1 - 5, 'n'}};
    for (const Pair &p : pairs) {
        const int body = 6; // rows below the accent
        EXPECT_EQ(std::memcmp(glyph(p.accented) + body, glyph(p.base) + body, 16 - body), 0)
            << "glyph " << p.accented << " on " << p.base;
        EXPECT_NE(std::memcmp(glyph(p.accented), glyph(p.base), 16), 0) << "glyph " << p.accented;
    }
}

} // namespace
