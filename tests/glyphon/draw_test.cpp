// Glyph cells written into planes: sample values per format, chroma areas,
// and no write outside a plane.
#include "draw.hpp"
#include "font_bitmap.hpp"
#include "text_layout.hpp"

#include "framehost/kit/test_seed.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using glyphon::Canvas;
using glyphon::PlaneView;
using glyphon::SampleCodes;

// A plane inside a larger buffer: writes into the margin show as changed
// sentinel samples.
class GuardedPlane {
public:
    // The storage holds the plane plus kMargin samples on all four sides: a 20 x 30 plane of
    // 1-byte samples takes 38 * 48 = 1824 bytes. storage_ is sized from row_samples_, so
    // row_samples_ must stay declared before it.
    GuardedPlane(int width, int height, int bytes, uint32_t sentinel = 0xA5A5A5A5u)
        : width_(width), height_(height), bytes_(bytes), sentinel_(sentinel),
          row_samples_(width + 2 * kMargin), storage_(size_t((height + 2 * kMargin) * row_samples_ * bytes)) {
        // The plane itself is filled too, so a sample inside it that was never drawn also reads as
        // the sentinel.
        for (int y = -kMargin; y < height + kMargin; ++y)
            for (int x = -kMargin; x < width + kMargin; ++x) put(x, y, sentinel);
    }

    // Shows only the inner plane, while the stride steps over both side margins: (20 + 18) * 2 =
    // 76 bytes for a 20-wide plane of 2-byte samples. The view points into storage_, so this
    // object must outlive it.
    PlaneView view() {
        PlaneView v;
        v.data = storage_.data() + offset(0, 0);
        v.stride = ptrdiff_t(row_samples_) * bytes_;
        v.width = width_;
        v.height = height_;
        v.bytes_per_sample = bytes_;
        return v;
    }
    // x and y may lie in the margin.
    uint32_t at(int x, int y) const {
        // Starts at zero because the copy fills only bytes_ of the four bytes.
        uint32_t v = 0;
        std::memcpy(&v, storage_.data() + offset(x, y), size_t(bytes_));
        return v;
    }
    // Cut to the sample width to compare equal with at(): 0xA5A5A5A5 reads back as 0xA5 from
    // 1-byte samples and as 0xA5A5 from 2-byte ones.
    uint32_t sentinel() const { return sentinel_ & mask(); }
    int width() const { return width_; }
    int height() const { return height_; }
    // One more than the 8-sample cell width, so a whole cell drawn just past the left or right
    // edge still lands in checked samples.
    static constexpr int kMargin = 9;

private:
    // Four bytes need their own branch, since shifting a 32-bit value by 32 is undefined.
    uint32_t mask() const { return bytes_ == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes_)) - 1; }
    // Does no range check: callers keep x and y from -kMargin up to the size plus kMargin,
    // exclusive. The corner (-9, -9) maps to byte 0.
    size_t offset(int x, int y) const { return size_t(((y + kMargin) * row_samples_ + x + kMargin) * bytes_); }
    void put(int x, int y, uint32_t v) { std::memcpy(storage_.data() + offset(x, y), &v, size_t(bytes_)); }

    int width_, height_, bytes_;
    uint32_t sentinel_;
    int row_samples_;
    std::vector<uint8_t> storage_;
};

// A glyph is 16 bytes, one per row, with the leftmost pixel in the top bit. Row 2 of 'A' (65) is
// byte 65 * 16 + 2 = 1042, and k = 0 shifts it by 7.
bool glyph_bit(int g, int k, int r) { return (glyphon::__font_bitmap__[g * 16 + r] >> (7 - k)) & 1; }

// Every sample of the plane and its margin: glyph g's cell at (cx, cy)
// inside the plane, the sentinel everywhere else.
void expect_single_cell(const GuardedPlane &p, int g, int cx, int cy, uint32_t set, uint32_t clear, const std::string &what) {
    // Counts mismatches so that a badly drawn plane reports its first five samples instead of all
    // of them.
    int wrong = 0;
    for (int y = -GuardedPlane::kMargin; y < p.height() + GuardedPlane::kMargin; ++y) {
        for (int x = -GuardedPlane::kMargin; x < p.width() + GuardedPlane::kMargin; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < p.width() && y < p.height();
            const bool in_cell = x >= cx && x < cx + 8 && y >= cy && y < cy + 16;
            // Both tests are needed: a cell hanging over an edge covers margin samples, and those
            // must still hold the sentinel. glyph_bit runs only within the cell, which keeps its
            // column in 0..7 and its row in 0..15.
            const uint32_t want = inside && in_cell ? (glyph_bit(g, x - cx, y - cy) ? set : clear) : p.sentinel();
            if (p.at(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << what << ": sample (" << x << ", " << y << ") is " << p.at(x, y) << ", want " << want;
        }
    }
}

// The last three values are raw sample bits, so float formats compare as integers just like the
// others.
struct FormatCase {
    const char *name;
    bool is_float;
    int bits, bytes;
    uint32_t set, clear, neutral;
};

// Integer values are the 8-bit 235, 16 and 128 shifted up by the extra bits: 235 << 2 = 940 and
// 235 << 8 = 60160. Floats are the same levels over 255, with chroma neutral at 0. Tests pick
// entries by index, so a new format belongs at the end.
const FormatCase kFormats[] = {
    {"8-bit", false, 8, 1, 235, 16, 128},
    {"10-bit", false, 10, 2, 940, 64, 512},
    {"16-bit", false, 16, 2, 60160, 4096, 32768},
    {"32-bit integer", false, 32, 4, 235u << 24, 16u << 24, 128u << 24},
    {"single float", true, 32, 4, std::bit_cast<uint32_t>(235.0f / 255.0f), std::bit_cast<uint32_t>(16.0f / 255.0f), 0},
    {"half float", true, 16, 2, 0x3B5F, 0x2C04, 0},
};

TEST(SampleCodes, PerFormat) {
    for (const FormatCase &f : kFormats) {
        // TestFrame draws with the result of this call while its tests expect the table's values,
        // so an error here also shows up in the DrawCell tests.
        const SampleCodes c = glyphon::sample_codes(f.is_float, f.bits, f.bytes);
        EXPECT_EQ(c.set, f.set) << f.name;
        EXPECT_EQ(c.clear, f.clear) << f.name;
        EXPECT_EQ(c.neutral, f.neutral) << f.name;
    }
}

TEST(HalfBits, RoundsToNearestEven) {
    struct Case {
        float value;
        uint16_t bits;
    };
    // 65504 is the largest finite half and 1.0e6 becomes infinity, while 1.0e-8 is under half the
    // smallest subnormal and becomes zero. 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and
    // goes to the even 0x3C00; 1 + 3 * 2^-11 goes up to 0x3C02 by the same rule. 2047.75 rounds up
    // to 2048, which carries into the exponent.
    const Case cases[] = {
        {0.0f, 0x0000},     {1.0f, 0x3C00},          {0.5f, 0x3800},
        {-2.0f, 0xC000},    {65504.0f, 0x7BFF},      {1.0e6f, 0x7C00},
        {1.0e-8f, 0x0000},  {1.0f + 0x1p-11f, 0x3C00}, {1.0f + 3 * 0x1p-11f, 0x3C02},
        {1.0f + 0x1p-10f + 0x1p-12f, 0x3C01}, {2047.75f, 0x6800},
    };
    for (const Case &c : cases) EXPECT_EQ(glyphon::half_bits(c.value), c.bits) << c.value;
}

TEST(GlyphonCharacter, WritesTheCellInEveryFormat) {
    for (const FormatCase &f : kFormats) {
        GuardedPlane p(20, 30, f.bytes);
        glyphon::glyphon_character('A', p.view(), 5, 7, f.set, f.clear);
        expect_single_cell(p, 'A', 5, 7, f.set, f.clear, f.name);
    }
}

TEST(GlyphonCharacter, StaysInsideThePlane) {
    struct Case {
        int x, y;
    };
    // Cells hanging over each edge and corner, and cells wholly outside.
    const Case cases[] = {{-3, 4}, {4, -5}, {-7, -15}, {9, 3}, {2, 20}, {10, 22}, {16, 0},
                          {-8, 0}, {0, 26}, {40, 40}, {-100000, 5}, {2000000000, 2000000000}};
    // On the 16 x 26 plane, (-7, -15) leaves one visible sample, the glyph's last column and row
    // at (0, 0). The cells at x = 16, x = -8 and y = 26 touch an edge from outside and must draw
    // nothing. The largest position still leaves room in an int for adding the cell size.
    for (const Case &c : cases) {
        GuardedPlane p(16, 26, 2);
        glyphon::glyphon_character('W', p.view(), c.x, c.y, 940, 64);
        expect_single_cell(p, 'W', c.x, c.y, 940, 64, "cell at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    }
}

TEST(GlyphonCharacter, IgnoresPlanesOfUnsupportedSampleWidths) {
    GuardedPlane p(16, 16, 1);
    PlaneView v = p.view();
    // Only the view claims 3 bytes; the storage keeps its 1-byte samples, which lets the check
    // below read it normally.
    v.bytes_per_sample = 3;
    glyphon::glyphon_character('A', v, 0, 0, 235, 16);
    // A cell at (100, 100) lies outside the 16 x 16 plane, so this call demands the sentinel
    // everywhere and its set and clear values are not used.
    expect_single_cell(p, 'A', 100, 100, 0, 0, "3-byte samples");
}

// A canvas of three guarded planes with the given chroma subsampling.
struct TestFrame {
    // Chroma sizes round down, so callers pass sizes that are multiples of the subsampling step.
    TestFrame(int width, int height, int ssw, int ssh, bool rgb, const FormatCase &f)
        : planes{GuardedPlane(width, height, f.bytes), GuardedPlane(width >> ssw, height >> ssh, f.bytes),
                 GuardedPlane(width >> ssw, height >> ssh, f.bytes)} {
        canvas.num_planes = 3;
        canvas.rgb = rgb;
        canvas.sub_sampling_w = ssw;
        canvas.sub_sampling_h = ssh;
        canvas.codes = glyphon::sample_codes(f.is_float, f.bits, f.bytes);
        // The views are taken from the vector's elements, after the planes were copied in from the
        // initializer list. A copied TestFrame would still draw into the planes of the one it was
        // copied from.
        for (size_t i = 0; i < 3; ++i) canvas.planes[i] = planes[i].view();
    }
    std::vector<GuardedPlane> planes;
    Canvas canvas;
};

// Chroma plane p holds the neutral value exactly in the w x h area at (x, y).
void expect_chroma_area(const GuardedPlane &p, int x0, int y0, int w, int h, uint32_t neutral, const std::string &what) {
    int wrong = 0;
    for (int y = -GuardedPlane::kMargin; y < p.height() + GuardedPlane::kMargin; ++y)
        for (int x = -GuardedPlane::kMargin; x < p.width() + GuardedPlane::kMargin; ++x) {
            // With w or h at 0 no sample is in the area, and the whole plane must be untouched.
            // The area isn't clipped, so it has to lie inside the plane.
            const bool in_area = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            const uint32_t want = in_area ? neutral : p.sentinel();
            if (p.at(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << what << ": chroma (" << x << ", " << y << ") is " << p.at(x, y) << ", want " << want;
        }
}

TEST(DrawCell, ChromaAreaScalesWithSubsampling) {
    struct Case {
        const char *name;
        int ssw, ssh;
        int format; // index into kFormats
        // The expected area is the cell's position and size shifted by the subsampling. For 4:1:0
        // that is 16 >> 2 = 4, 24 >> 2 = 6, 8 >> 2 = 2 and 16 >> 2 = 4.
        int cx, cy, w, h;
    };
    // The cell is drawn at (16, 24) of a 48 x 64 frame.
    const Case cases[] = {
        {"4:2:0 8-bit", 1, 1, 0, 8, 12, 4, 8},   {"4:2:0 10-bit", 1, 1, 1, 8, 12, 4, 8},
        {"4:4:4 16-bit", 0, 0, 2, 16, 24, 8, 16}, {"4:2:2 float", 1, 0, 4, 8, 24, 4, 16},
        {"4:1:1 8-bit", 2, 0, 0, 4, 24, 2, 16},   {"4:1:0 half", 2, 2, 5, 4, 6, 2, 4},
    };
    for (const Case &c : cases) {
        const FormatCase &f = kFormats[c.format];
        TestFrame t(48, 64, c.ssw, c.ssh, false, f);
        glyphon::draw_cell(t.canvas, '#', 16, 24);
        expect_single_cell(t.planes[0], '#', 16, 24, f.set, f.clear, c.name);
        for (int p = 1; p < 3; ++p) expect_chroma_area(t.planes[size_t(p)], c.cx, c.cy, c.w, c.h, f.neutral, c.name);
    }
}

TEST(DrawCell, RgbGetsTheGlyphOnEveryPlane) {
    const FormatCase &f = kFormats[1];
    TestFrame t(32, 32, 0, 0, true, f);
    glyphon::draw_cell(t.canvas, '@', 8, 4);
    for (int p = 0; p < 3; ++p) expect_single_cell(t.planes[size_t(p)], '@', 8, 4, f.set, f.clear, "RGB plane " + std::to_string(p));
}

TEST(DrawCell, GrayTouchesOnlyItsPlane) {
    TestFrame t(32, 32, 0, 0, false, kFormats[0]);
    // The two other planes stay allocated with valid views, so a stray write to them would be seen
    // below.
    t.canvas.num_planes = 1;
    glyphon::draw_cell(t.canvas, 'g', 8, 4);
    expect_single_cell(t.planes[0], 'g', 8, 4, 235, 16, "gray");
    for (int p = 1; p < 3; ++p) expect_chroma_area(t.planes[size_t(p)], 0, 0, 0, 0, 0, "unused plane");
}

TEST(DrawLines, PlacesEachCharacterOfEachLine) {
    // "ab" over "c" at alignment 9 on 64 x 80: lines start at y 16 and 32,
    // right-aligned at x 64 - 16 - 8 * length.
    TestFrame t(64, 80, 0, 0, false, kFormats[0]);
    t.canvas.num_planes = 1;
    glyphon::draw_lines(t.canvas, {"ab", "c"}, 9);
    const GuardedPlane &p = t.planes[0];
    struct Cell {
        int g, x, y;
    };
    // 'a' starts at 64 - 16 - 2 * 8 = 32 and 'c' at 64 - 16 - 8 = 40, which puts 'c' directly
    // under 'b'.
    const Cell cells[] = {{'a', 32, 16}, {'b', 40, 16}, {'c', 40, 32}};
    int wrong = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            uint32_t want = p.sentinel();
            // The cells don't overlap, so at most one of them sets the wanted value.
            for (const Cell &c : cells)
                if (x >= c.x && x < c.x + 8 && y >= c.y && y < c.y + 16) want = glyph_bit(c.g, x - c.x, y - c.y) ? 235 : 16;
            if (p.at(x, y) != want && wrong++ < 5) ADD_FAILURE() << "(" << x << ", " << y << ") is " << p.at(x, y);
        }
}

} // namespace

namespace {

// Line-at-a-time drawing against the cell-by-cell definition, on random
// texts, formats, sizes and alignments.  FH_TEST_SEED=<n> repeats a run.
TEST(DrawLines, MatchesDrawingCellByCell) {
    const uint32_t seed = uint32_t(fh::kit::TestSeed(std::random_device{}()));
    SCOPED_TRACE("FH_TEST_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    // Each choice below comes from this one generator, so adding or reordering a pick changes what
    // a known seed produces.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    for (int round = 0; round < 300; ++round) {
        const FormatCase &f = kFormats[size_t(pick(0, int(std::size(kFormats)) - 1))];
        const bool rgb = pick(0, 3) == 0;
        const int ssw = rgb ? 0 : pick(0, 2), ssh = rgb ? 0 : pick(0, 2);
        // Shifting after the pick keeps the size a multiple of the subsampling step, so the chroma
        // planes divide evenly.
        const int width = pick(1, 120) << ssw, height = pick(1, 100) << ssh;
        const int alignment = pick(1, 9);
        // Lines of any length: some fit, some run past the frame.
        std::vector<std::string> owned(size_t(pick(1, 6)));
        for (std::string &line : owned) {
            // Zero is allowed, to cover empty lines. 18 characters take 144 pixels, more than many
            // of the widths picked above.
            line.resize(size_t(pick(0, 18)));
            for (char &ch : line) ch = static_cast<char>(pick(32, 250));
        }
        // These views point into the strings of owned, which must not change from here on.
        const std::vector<std::string_view> lines(owned.begin(), owned.end());

        TestFrame fast(width, height, ssw, ssh, rgb, f), reference(width, height, ssw, ssh, rgb, f);
        glyphon::draw_lines(fast.canvas, lines, alignment);
        // The reference takes its positions from the layout functions, so this test is about the
        // drawing. Fixed positions are checked in PlacesEachCharacterOfEachLine.
        int y = glyphon::first_line_top(alignment, height, int(lines.size()));
        for (std::string_view line : lines) {
            int x = glyphon::line_left(alignment, width, int(line.size()));
            for (char ch : line) {
                // Where char is signed, byte 250 would otherwise arrive as glyph -6.
                glyphon::draw_cell(reference.canvas, static_cast<unsigned char>(ch), x, y);
                x += 8;
            }
            y += 16;
        }
        // Margins are compared as well, so a write past an edge by only one of the two paths
        // fails. The assertion ends the test at the first difference.
        for (int p = 0; p < 3; ++p) {
            const GuardedPlane &a = fast.planes[size_t(p)], &b = reference.planes[size_t(p)];
            for (int yy = -GuardedPlane::kMargin; yy < a.height() + GuardedPlane::kMargin; ++yy)
                for (int xx = -GuardedPlane::kMargin; xx < a.width() + GuardedPlane::kMargin; ++xx)
                    ASSERT_EQ(a.at(xx, yy), b.at(xx, yy))
                        << f.name << (rgb ? " RGB" : "") << " " << width << "x" << height << " ss " << ssw << ssh
                        << " alignment " << alignment << " plane " << p << " (" << xx << ", " << yy << ")";
        }
    }
}

} // namespace
