#include "src/portrait/artwork.hpp"

#include <gtest/gtest.h>

#include <array>

#include "platform/host/machine.hpp"

namespace {

using Font = std::array<Glyph, 256>;

// The fixed eye pieces, written out again here so that a change to the pictures and to the
// header's own copy together cannot go unnoticed.
constexpr uint8_t EYE_PIECE_BYTES[6][16] = {
    {0xAA, 0x55, 0xAA, 0x01, 0xF8, 0xFC, 0xFF, 0xFF, 0x80, 0x80, 0x7C, 0x7C, 0xF8, 0xF8, 0xE7, 0xE7},
    {0xAA, 0x55, 0xAA, 0x00, 0x3F, 0x7F, 0xFF, 0xFF, 0x01, 0x00, 0x0E, 0x0E, 0x07, 0x07, 0x99, 0x19},
    {0xAA, 0x55, 0xAA, 0x01, 0xF8, 0xFC, 0xFF, 0xC3, 0x80, 0x80, 0x7C, 0x7C, 0xF8, 0xF8, 0xE7, 0xE7},
    {0xAA, 0x55, 0xAA, 0x00, 0x3F, 0x7F, 0xFF, 0xC3, 0x01, 0x0C, 0x0E, 0x0E, 0x07, 0x07, 0x99, 0x19},
    {0xAA, 0x55, 0xAA, 0x01, 0xF8, 0xFC, 0xFF, 0x3F, 0x9E, 0x00, 0xF8, 0xFC, 0xF0, 0xCF, 0xFF, 0xFF},
    {0xAA, 0x55, 0xAA, 0x00, 0x3F, 0x7F, 0xFF, 0xFE, 0x7C, 0x20, 0x0F, 0x07, 0x03, 0x38, 0x9D, 0x1F},
};

TEST(Artwork, EyePiecesComeOutOfTheirPicturesByteForByte) {
    for (int entry = 0; entry < 6; ++entry) {
        for (int line = 0; line < GLYPH_HEIGHT; ++line) {
            EXPECT_EQ(frame_bank.glyph[entry].scan_lines[line], EYE_PIECE_BYTES[entry][line])
                << "bank entry " << entry << ", scan line " << line;
        }
    }
}

// A font in which every slot differs from every other, so that a glyph in the wrong slot shows.
Font distinct_font() {
    Font font{};
    for (int code = 0; code < 256; ++code) {
        for (int line = 0; line < GLYPH_HEIGHT; ++line) {
            font[code].scan_lines[line] = static_cast<uint8_t>(code * 7 + line * 31 + 1);
        }
    }
    return font;
}

Font font_holding_the_portrait() {
    Font font = distinct_font();
    for (int index = 0; index < FACE_CODE_COUNT; ++index) font[face_codes[index]] = FACE_GLYPHS_ARTWORK.glyph[index];
    return font;
}

void apply(Font& font, const uint8_t* codes, const uint8_t* bank_index, int piece_count) {
    for (int piece = 0; piece < piece_count; ++piece) font[codes[piece]] = frame_bank.glyph[bank_index[piece]];
}

bool same_glyph(const Glyph& a, const Glyph& b) { return glyphs_equal(a, b); }

TEST(Artwork, RestingFramesAppliedToThePortraitChangeNothing) {
    const Font before = font_holding_the_portrait();
    Font font = before;
    apply(font, EYE_CODES, EYES_OPEN.bank_index, EYE_PIECE_COUNT);
    apply(font, MOUTH_CODES, MOUTH_REST.bank_index, MOUTH_PIECE_COUNT);
    for (int code = 0; code < 256; ++code) EXPECT_TRUE(same_glyph(font[code], before[code])) << "code " << code;
}

struct MovingFrame {
    const char* name;
    const uint8_t* codes;
    const uint8_t* bank_index;
    int piece_count;
};

const MovingFrame MOVING_FRAMES[] = {
    {"EYES_HALF", EYE_CODES, EYES_HALF.bank_index, EYE_PIECE_COUNT},
    {"EYES_SHUT", EYE_CODES, EYES_SHUT.bank_index, EYE_PIECE_COUNT},
    {"MOUTH_A", MOUTH_CODES, MOUTH_A.bank_index, MOUTH_PIECE_COUNT},
    {"MOUTH_B", MOUTH_CODES, MOUTH_B.bank_index, MOUTH_PIECE_COUNT},
    {"MOUTH_C", MOUTH_CODES, MOUTH_C.bank_index, MOUTH_PIECE_COUNT},
    {"MOUTH_D", MOUTH_CODES, MOUTH_D.bank_index, MOUTH_PIECE_COUNT},
    {"MOUTH_E", MOUTH_CODES, MOUTH_E.bank_index, MOUTH_PIECE_COUNT},
    {"MOUTH_F", MOUTH_CODES, MOUTH_F.bank_index, MOUTH_PIECE_COUNT},
};

// Every other frame is a visible change, and a change to its own characters only.
TEST(Artwork, OtherFramesChangeOnlyTheirOwnCharacters) {
    const Font before = font_holding_the_portrait();
    for (const MovingFrame& frame : MOVING_FRAMES) {
        Font font = before;
        apply(font, frame.codes, frame.bank_index, frame.piece_count);
        int changed_count = 0;
        for (int code = 0; code < 256; ++code) {
            if (same_glyph(font[code], before[code])) continue;
            ++changed_count;
            bool own = false;
            for (int piece = 0; piece < frame.piece_count; ++piece) own = own || frame.codes[piece] == code;
            EXPECT_TRUE(own) << frame.name << " changes code " << code;
        }
        EXPECT_GT(changed_count, 0) << frame.name << " looks like the resting frame";
    }
}

// The frame, the backdrop and the blanks are drawn in the portrait picture only to show the face
// in its setting; the screen shows the font's own shapes there, which the picture must match.
TEST(Artwork, PictureCellsOfFontShapedCodesMatchTheConsoleFont) {
    // The font the BIOS leaves in plane 2.
    const Machine machine;
    auto font_glyph = [&machine](uint16_t code) {
        Glyph glyph = {};
        for (int line = 0; line < 16; ++line) glyph.scan_lines[line] = machine.vga.plane(2)[code * 32u + line];
        return glyph;
    };
    int compared_count = 0;
    for (int row = 0; row < LAYOUT_ROWS; ++row) {
        for (int column = 0; column < LAYOUT_COLUMNS; ++column) {
            const uint16_t code = FACE_LAYOUT_ARTWORK.cell[row][column];
            if (!keeps_font_shape(code)) continue;
            ++compared_count;
            EXPECT_TRUE(same_glyph(picture_glyph(PORTRAIT, row, column), font_glyph(code)))
                << "row " << row << ", column " << column << ", code " << code;
        }
    }
    EXPECT_EQ(compared_count, LAYOUT_ROWS * LAYOUT_COLUMNS - FACE_CODE_COUNT);
}

}  // namespace
