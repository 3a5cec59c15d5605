/*
 * Checks how pictures drawn as lines of text marks become 8x16 glyphs, and how faulty drawings are
 * reported. Each conversion test wraps an array of strings with pixel_picture, giving its size in
 * cells and its place in the layout, then cuts single cells out with picture_glyph. The layout
 * column matters because it sets the phase of the mid-tone checkerboard. The last test needs no
 * picture: it builds glyphs by hand to probe the mid-tone check.
 */
#include "src/portrait/pixel_picture.hpp"

#include <gtest/gtest.h>

namespace {

// Two cells side by side: light and dark halves on the left, mid-tone on the right.
constexpr const char* const TWO_CELLS[] = {
    "####....++++++++", "####....++++++++", "#.#.#.#.++++++++", ".#.#.#.#++++++++",
    "........++++++++", "########++++++++", "#.......++++++++", ".......#++++++++",
    "####....++++++++", "####....++++++++", "####....++++++++", "####....++++++++",
    "####....++++++++", "####....++++++++", "####....++++++++", "####....##....##",
};

TEST(PixelPicture, MarksBecomeBitsWithTheLeftmostPixelInBitSeven) {
    const PixelPicture picture = pixel_picture(TWO_CELLS, 1, 2, 0, 0);
    const Glyph left = picture_glyph(picture, 0, 0);
    // "####...." gives F0h and "#.#.#.#." gives AAh, the leftmost mark being the highest bit.
    const uint8_t expected[16] = {0xF0, 0xF0, 0xAA, 0x55, 0x00, 0xFF, 0x80, 0x01,
                                  0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
    for (int line = 0; line < GLYPH_HEIGHT; ++line) EXPECT_EQ(left.scan_lines[line], expected[line]) << "line " << line;
}

// On the screen a 9-dot cell lies between its neighbours, so the checkerboard of '+' flips phase
// from one layout column to the next.
TEST(PixelPicture, MidToneFollowsTheLayoutColumn) {
    struct Case {
        int layout_column;
        uint8_t even_line;
        uint8_t odd_line;
    };
    // The phase keeps the checkerboard unbroken across 9-dot cells. Layout column 1 starts at dot
    // 9, where 55h lights dots 10, 12, 14 and 16; column 2 starts at dot 18, where AAh lights 18,
    // 20, 22 and 24, again the even ones.
    const Case cases[] = {{0, 0x55, 0xAA}, {1, 0xAA, 0x55}, {4, 0x55, 0xAA}, {7, 0xAA, 0x55}};
    for (const Case& c : cases) {
        // The right-hand cell of the fixture stands one column further on.
        const Glyph mid_tone = picture_glyph(pixel_picture(TWO_CELLS, 1, 2, 0, c.layout_column), 0, 1);
        EXPECT_EQ(mid_tone.scan_lines[0], c.even_line) << "column " << c.layout_column + 1;
        EXPECT_EQ(mid_tone.scan_lines[1], c.odd_line) << "column " << c.layout_column + 1;
    }
}

TEST(PixelPicture, FaultyPicturesNameTheirFirstBadLine) {
    constexpr const char* const GOOD_LINE = "########";
    constexpr const char* const SHORT_LINE = "#######";
    constexpr const char* const LONG_LINE = "#########";
    constexpr const char* const UNKNOWN_MARK = "###o####";
    struct Case {
        const char* bad_line;
        int bad_at;
    };
    // The unknown mark stands in a line of the right length, so only the mark itself can be at
    // fault.
    const Case cases[] = {{SHORT_LINE, 3}, {LONG_LINE, 0}, {UNKNOWN_MARK, 15}};
    for (const Case& c : cases) {
        const char* lines[16];
        for (const char*& line : lines) line = GOOD_LINE;
        lines[c.bad_at] = c.bad_line;
        EXPECT_EQ(picture_first_faulty_line(pixel_picture(lines, 1, 1, 0, 0)), c.bad_at) << c.bad_line;
    }
    const char* fifteen_lines[15];
    for (const char*& line : fifteen_lines) line = GOOD_LINE;
    // One row of cells needs 16 lines. With 15 the fault is the first missing line, index 15; with
    // 17 it is the first surplus one, index 16.
    EXPECT_EQ(picture_first_faulty_line(pixel_picture(fifteen_lines, 1, 1, 0, 0)), 15);
    const char* seventeen_lines[17];
    for (const char*& line : seventeen_lines) line = GOOD_LINE;
    EXPECT_EQ(picture_first_faulty_line(pixel_picture(seventeen_lines, 1, 1, 0, 0)), 16);
    EXPECT_EQ(picture_first_faulty_line(pixel_picture(TWO_CELLS, 1, 2, 0, 0)), NO_FAULT);
}

TEST(PixelPicture, OnlyStrictAlternationCountsAsMidTone) {
    Glyph shading{};
    for (int line = 0; line < GLYPH_HEIGHT; ++line) shading.scan_lines[line] = line % 2 == 0 ? 0x55 : 0xAA;
    EXPECT_TRUE(glyph_is_mid_tone(shading));
    Glyph stripes = shading;
    stripes.scan_lines[9] = stripes.scan_lines[8];
    EXPECT_FALSE(glyph_is_mid_tone(stripes));
    Glyph speck = shading;
    // 54h is 55h without its rightmost pixel, so a single dot is enough to disqualify the glyph.
    speck.scan_lines[4] = 0x54;
    EXPECT_FALSE(glyph_is_mid_tone(speck));
}

}  // namespace
