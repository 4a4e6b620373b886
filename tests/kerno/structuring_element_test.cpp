/*
 * Pins down the structuring elements that the filters work with. A zeroed buffer sized by
 * element_bytes is filled by an entry of SElemFuncs and read back through element_has, at offsets
 * from the centre; the result is compared with windows drawn as text. Further tests hold the
 * generators to their buffer and element_bytes to its limit.
 */
#include "structuring_element.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// The window an element presents to the filters, one string per row.
std::vector<std::string> window_rows(int shape, int size) {
    const auto bytes = kerno::element_bytes(size);
    std::vector<uint8_t> buffer(*bytes, 0);
    kerno::SElemFuncs[shape](buffer.data(), size);
    const int r = size / 2;
    std::vector<std::string> rows;
    for (int j = -r; j <= r; ++j) {
        std::string row;
        for (int i = -r; i <= r; ++i) row += kerno::element_has(buffer.data(), size, i, j) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

struct ElementCase {
    const char *name;
    int shape;
    int size;
    std::vector<std::string> rows;
};

// For square_4 the generator sets 16 bytes, and window row j starts at byte 4 * j: row 3 reads
// bytes 12-16 and finds the last one 0, and row 4 starts at 16 and is empty.
const ElementCase kElements[] = {
    {"square_5", 0, 5, {"#####", "#####", "#####", "#####", "#####"}},
    // Even sizes: rows generated with stride 4 and read as a 5 x 5 window.
    {"square_4", 0, 4, {"#####", "#####", "#####", "####.", "....."}},
    {"square_2", 0, 2, {"###", "##.", "..."}},
    {"diamond_5", 1, 5, {"..#..", ".###.", "#####", ".###.", "..#.."}},
    {"diamond_3", 1, 3, {".#.", "###", ".#."}},
    {"circle_3", 2, 3, {"...", "##.", "..."}},
    {"circle_5", 2, 5, {".##..", "####.", "####.", "####.", ".##.."}},
    {"circle_7", 2, 7, {"..##...", ".####..", "######.", "######.", "######.", ".####..", "..##..."}},
};

class ElementRows : public testing::TestWithParam<ElementCase> {};

TEST_P(ElementRows, WindowMatches) {
    const ElementCase &c = GetParam();
    EXPECT_EQ(window_rows(c.shape, c.size), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ElementRows, testing::ValuesIn(kElements),
                         [](const auto &info) { return std::string(info.param.name); });

// Generators stay inside the buffer for every size (even-size circles
// reach row `size`, the extra row of the buffer).
TEST(ElementGenerators, WriteOnlyTheirRowsAndStayInside) {
    for (int shape = 0; shape < kerno::kShapeCount; ++shape)
        for (int size = 2; size <= 40; ++size) {
            const size_t bytes = *kerno::element_bytes(size);
            std::vector<uint8_t> buffer(bytes + 16, 0xEE);
            // Only the element's own bytes are zeroed; the 16 after them keep 0xEE, so a write
            // past the end shows.
            std::fill(buffer.begin(), buffer.begin() + long(bytes), 0);
            kerno::SElemFuncs[shape](buffer.data(), size);
            for (size_t k = bytes; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0xEE) << shape << " " << size;
            // The centre always belongs to the element.
            EXPECT_TRUE(kerno::element_has(buffer.data(), size, 0, 0))
                << shape << " " << size;
        }
    // The entry after the last shape is null and ends the table.
    EXPECT_EQ(kerno::SElemFuncs[kerno::kShapeCount], nullptr);
}

TEST(ElementBytes, RefusesSizesBeyondTheLimit) {
    // An even size is read through a window one wider: size 2 needs 3 * 3 = 9 bytes. The largest
    // accepted size, 1023, needs 1046529, just under 2^20 = 1048576.
    EXPECT_EQ(kerno::element_bytes(2), 9u);
    EXPECT_EQ(kerno::element_bytes(5), 25u);
    EXPECT_EQ(kerno::element_bytes(1023), 1023u * 1023u);
    EXPECT_FALSE(kerno::element_bytes(1024)); // 1025^2 > 2^20
    EXPECT_FALSE(kerno::element_bytes(46341)); // e*e would overflow 32 bits
    EXPECT_FALSE(kerno::element_bytes(INT_MAX));
    EXPECT_FALSE(kerno::element_bytes(1));
}

} // namespace
