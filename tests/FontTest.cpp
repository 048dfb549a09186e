// FontTest.cpp — the built-in bitmap font: coverage, layout and shapes.
#include "platform/Font.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFirst = 32;
constexpr int kLast = 126;

bool SameRows(const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a, b, font::kCellHeight) == 0;
}

int InkInRows(unsigned char c, int firstRow, int lastRow) {
    const uint8_t* g = font::Glyph(c);
    int ink = 0;
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int bit = 0; bit < font::kCellWidth; ++bit) ink += (g[r] >> bit) & 1;
    }
    return ink;
}

// The glyph for c as kCellHeight rows of '#' and '.', bit 7 leftmost.
std::vector<std::string> AsArt(unsigned char c) {
    const uint8_t* g = font::Glyph(c);
    std::vector<std::string> art;
    for (int r = 0; r < font::kCellHeight; ++r) {
        std::string row;
        for (int x = 0; x < font::kCellWidth; ++x) row += (g[r] & (0x80 >> x)) ? '#' : '.';
        art.push_back(row);
    }
    return art;
}

void ExpectArt(unsigned char c, const std::array<const char*, font::kCellHeight>& expected) {
    const std::vector<std::string> art = AsArt(c);
    for (int r = 0; r < font::kCellHeight; ++r) {
        EXPECT_EQ(art[static_cast<size_t>(r)], expected[static_cast<size_t>(r)])
            << "glyph '" << c << "' row " << r;
    }
}

TEST(FontTest, EveryPrintableCharacterButSpaceHasInk) {
    for (int c = kFirst + 1; c <= kLast; ++c) {
        EXPECT_GT(InkInRows(static_cast<unsigned char>(c), 0, font::kCellHeight - 1), 0)
            << "glyph '" << static_cast<char>(c) << "' is blank";
    }
}

TEST(FontTest, SpaceIsBlank) {
    EXPECT_EQ(InkInRows(' ', 0, font::kCellHeight - 1), 0);
}

TEST(FontTest, PrintableGlyphsArePairwiseDistinct) {
    for (int a = kFirst; a <= kLast; ++a) {
        for (int b = a + 1; b <= kLast; ++b) {
            EXPECT_FALSE(SameRows(font::Glyph(static_cast<unsigned char>(a)),
                                  font::Glyph(static_cast<unsigned char>(b))))
                << "'" << static_cast<char>(a) << "' and '" << static_cast<char>(b)
                << "' share a glyph";
        }
    }
}

TEST(FontTest, CharactersOutsidePrintableRangeDrawAsQuestionMark) {
    const uint8_t* question = font::Glyph('?');
    for (unsigned char c : {0, 31, 127, 200, 255}) {
        EXPECT_TRUE(SameRows(font::Glyph(c), question)) << "character " << int(c);
    }
    // And every other one outside 32..126 as well.
    for (int c = 0; c < 256; ++c) {
        if (c >= kFirst && c <= kLast) continue;
        EXPECT_TRUE(SameRows(font::Glyph(static_cast<unsigned char>(c)), question))
            << "character " << c;
    }
}

TEST(FontTest, RightmostColumnIsClearSoCharactersNeverTouch) {
    for (int c = 0; c < 256; ++c) {
        const uint8_t* g = font::Glyph(static_cast<unsigned char>(c));
        for (int r = 0; r < font::kCellHeight; ++r) {
            EXPECT_EQ(g[r] & 1, 0) << "character " << c << " row " << r;
        }
    }
}

// Capitals and digits stand between rows 2 and 12; only g j p q y reach
// below the baseline among the letters, and each of them does.
TEST(FontTest, LettersAndDigitsKeepTheirRows) {
    for (int c = kFirst; c <= kLast; ++c) {
        const auto uc = static_cast<unsigned char>(c);
        const bool capitalOrDigit = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        const bool lower = c >= 'a' && c <= 'z';
        if (!capitalOrDigit && !lower) continue;
        EXPECT_EQ(InkInRows(uc, 0, 1), 0) << "'" << static_cast<char>(c) << "' above row 2";
        if (capitalOrDigit) {
            EXPECT_EQ(InkInRows(uc, 13, 15), 0) << "'" << static_cast<char>(c) << "' below row 12";
            EXPECT_GT(InkInRows(uc, 2, 2), 0) << "'" << static_cast<char>(c) << "' misses row 2";
            EXPECT_GT(InkInRows(uc, 12, 12), 0) << "'" << static_cast<char>(c) << "' misses row 12";
        } else {
            const bool descends = std::strchr("gjpqy", c) != nullptr;
            EXPECT_EQ(InkInRows(uc, 13, 15) > 0, descends)
                << "'" << static_cast<char>(c) << "' descender";
            EXPECT_GT(InkInRows(uc, 12, 12), 0) << "'" << static_cast<char>(c) << "' misses the baseline";
        }
    }
}

TEST(FontTest, CapitalFReadsRowByRow) {
    ExpectArt('F', {
        "........",
        "........",
        "#######.",
        "#.......",
        "#.......",
        "#.......",
        "#.......",
        "#####...",
        "#.......",
        "#.......",
        "#.......",
        "#.......",
        "#.......",
        "........",
        "........",
        "........",
    });
}

TEST(FontTest, CapitalAReadsRowByRow) {
    ExpectArt('A', {
        "........",
        "........",
        "...#....",
        "..#.#...",
        ".#...#..",
        "#.....#.",
        "#.....#.",
        "#.....#.",
        "#######.",
        "#.....#.",
        "#.....#.",
        "#.....#.",
        "#.....#.",
        "........",
        "........",
        "........",
    });
}

TEST(FontTest, LowercaseGDescendsRowByRow) {
    ExpectArt('g', {
        "........",
        "........",
        "........",
        "........",
        "........",
        ".####.#.",
        "#....##.",
        "#.....#.",
        "#.....#.",
        "#.....#.",
        "#.....#.",
        "#....##.",
        ".####.#.",
        "......#.",
        "#.....#.",
        ".#####..",
    });
}

}  // namespace
