// Showing and hiding the portrait: the save-area exchange of cells and glyphs, and what the
// monitor shows meanwhile.
#include "platform/host/machine.hpp"
#include "platform/host/vga_scanout.hpp"
#include "src/animation/blink.hpp"
#include "src/pc/timer.hpp"
#include "src/pc/vga_text.hpp"
#include "src/portrait/portrait.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Row 10 keeps the portrait clear of row 1, where one test places a lone face code.
constexpr int16_t COLUMN = 35;
constexpr int16_t ROW = 10;

// Each test gets its own machine with a filled screen; the two copies taken before the portrait is
// shown are what the tests compare against afterwards.
class PortraitDisplay : public ::testing::Test {
protected:
    PortraitDisplay() {
        // Earlier output in many colours all over the screen, the portrait's area included.
        for (uint16_t cell = 0; cell < 2000; ++cell) {
            // Characters run from 0x20 to 0x79 and attributes from 0 to 127, so the face codes 242
            // to 250 appear nowhere yet. Cell 100 gets 0x3C2A: 700 % 128 is 0x3C, and 0x20 + 10 is
            // 0x2A.
            machine.memory.write16(0xB800, static_cast<uint16_t>(cell * 2),
                                   static_cast<uint16_t>((cell * 7 % 128) << 8 | (0x20 + cell % 90)));
        }
        screen_before = text_page();
        font_before = font_plane();
    }

    uint16_t cell(int row, int column) {
        return machine.memory.read16(0xB800, static_cast<uint16_t>((row * 80 + column) * 2));
    }
    void set_cell(int row, int column, uint16_t value) {
        machine.memory.write16(0xB800, static_cast<uint16_t>((row * 80 + column) * 2), value);
    }
    // Cells go in row by row, so the cell at a row and column is found at row * 80 + column.
    std::vector<uint16_t> text_page() {
        std::vector<uint16_t> cells;
        for (int i = 0; i < 2000; ++i) cells.push_back(cell(i / 80, i % 80));
        return cells;
    }
    // Takes 256 slots of 32 bytes, so code 242 starts at byte 7744. The unused lower half of each
    // slot is included, which makes a stray write there show up too.
    std::vector<uint8_t> font_plane() const {
        return std::vector<uint8_t>(machine.vga.plane(2).begin(), machine.vga.plane(2).begin() + 256 * 32);
    }
    static bool same_glyph(const uint8_t* font_slot, const Glyph& glyph) {
        return std::memcmp(font_slot, glyph.scan_lines, 16) == 0;
    }

    Machine machine;
    std::vector<uint16_t> screen_before;
    std::vector<uint8_t> font_before;
};

// Showing is an exchange: the artwork goes to the screen and font, while face_layout and
// face_glyphs end up holding what was there before.
TEST_F(PortraitDisplay, ShowDrawsTheLayoutInBrightWhiteAndInstallsTheBlinkHandlerLast) {
    // Read before the portrait is shown, since showing it replaces vector 8.
    const FarPtr system_vector = machine.cpu.vector(8);
    portrait_show(COLUMN, ROW, blink_tick);
    for (int i = 0; i < LAYOUT_ROWS; ++i) {
        for (int j = 0; j < LAYOUT_COLUMNS; ++j) {
            // The artwork cell holds a bare code; adding 0x0F00 supplies the attribute, so code
            // 0xF2 becomes 0x0FF2.
            EXPECT_EQ(cell(ROW + i, COLUMN + j), FACE_LAYOUT_ARTWORK.cell[i][j] + 0x0F00) << i << "," << j;
            EXPECT_EQ(face_layout.cell[i][j], screen_before[static_cast<size_t>((ROW + i) * 80 + COLUMN + j)]);
        }
    }
    for (int i = 0; i < FACE_CODE_COUNT; ++i) {
        EXPECT_TRUE(same_glyph(&machine.vga.plane(2)[face_codes[i] * 32u], FACE_GLYPHS_ARTWORK.glyph[i])) << i;
        EXPECT_TRUE(same_glyph(&font_before[face_codes[i] * 32u], face_glyphs.glyph[i])) << i;
    }
    EXPECT_EQ(system_tick_vector, system_vector);
    EXPECT_EQ(machine.cpu.routine_name(machine.cpu.vector(8)), "the program's tick handler");
}

// Hiding must undo the exchange on both sides: the screen and font return to their earlier state,
// and the two working tables hold the artwork again.
TEST_F(PortraitDisplay, HideRightAfterShowPutsEverythingBack) {
    portrait_show(COLUMN, ROW, blink_tick);
    portrait_hide();
    EXPECT_EQ(text_page(), screen_before);
    EXPECT_EQ(font_plane(), font_before);
    EXPECT_EQ(std::memcmp(&face_glyphs, &FACE_GLYPHS_ARTWORK, sizeof face_glyphs), 0);
    EXPECT_EQ(std::memcmp(&face_layout, &FACE_LAYOUT_ARTWORK, sizeof face_layout), 0);
    EXPECT_EQ(machine.cpu.vector(8), Bios::TICK_HANDLER);
}

TEST_F(PortraitDisplay, ACellChangedWhileShownIsReplacedByTheSavedOneAndKeptInTheLayout) {
    portrait_show(COLUMN, ROW, blink_tick);
    set_cell(ROW + 4, COLUMN + 2, 0x4E21);
    portrait_hide();
    EXPECT_EQ(cell(ROW + 4, COLUMN + 2), screen_before[static_cast<size_t>((ROW + 4) * 80 + COLUMN + 2)]);
    // The cell taken off the screen loses the 0x0F00 that showing adds, whatever its attribute
    // was: 0x4E21 is kept as 0x3F21.
    EXPECT_EQ(face_layout.cell[4][2], 0x4E21 - 0x0F00);
    // With this one cell put back, the comparison of the whole table proves that no other cell
    // changed.
    face_layout.cell[4][2] = FACE_LAYOUT_ARTWORK.cell[4][2];
    EXPECT_EQ(std::memcmp(&face_layout, &FACE_LAYOUT_ARTWORK, sizeof face_layout), 0);
}

TEST_F(PortraitDisplay, AMouthFrameShownBeforeHidingLeavesTheFontAsItWas) {
    portrait_show(COLUMN, ROW, blink_tick);
    // The frames are written between font_open and font_close, and the font is closed again before
    // the portrait is hidden.
    font_open();
    show_mouth(MOUTH_A);
    show_eyes(EYES_SHUT);
    for (int i = 0; i < 7; ++i) {
        // Mouth slot 244 + i takes the bank glyph that entry i of the frame's index list names.
        EXPECT_TRUE(same_glyph(&machine.vga.plane(2)[(244 + i) * 32u], frame_bank.glyph[MOUTH_A.bank_index[i]]));
    }
    font_close();
    portrait_hide();
    EXPECT_EQ(font_plane(), font_before);
}

// The open eyes and resting mouth must match the glyphs the portrait is first drawn with, so
// drawing them over it leaves the picture identical.
TEST_F(PortraitDisplay, ThePortraitsOwnFramesChangeNoPixel) {
    portrait_show(COLUMN, ROW, blink_tick);
    const RgbImage shown = vga_scanout(machine.vga, 0);
    font_open();
    show_eyes(EYES_OPEN);
    show_mouth(MOUTH_REST);
    font_close();
    EXPECT_EQ(vga_scanout(machine.vga, 0), shown);
}

TEST_F(PortraitDisplay, FaceCodesElsewhereShowThePortraitsGlyphsOnlyWhileItIsShown) {
    // Code 242, an eye, on row 1 at the left, far from the portrait (and from the cursor).
    set_cell(1, 0, 0x0FF2);
    const RgbImage before = vga_scanout(machine.vga, 0);
    portrait_show(COLUMN, ROW, blink_tick);
    const RgbImage shown = vga_scanout(machine.vga, 0);
    portrait_hide();
    const RgbImage after = vga_scanout(machine.vga, 0);
    auto top_left_cell = [](const RgbImage& image) {
        std::vector<uint8_t> pixels;
        for (int y = 0; y < 16; ++y) {
            const auto row = image.rgb.begin() + (16 + y) * image.width * 3;
            pixels.insert(pixels.end(), row, row + 9 * 3);
        }
        return pixels;
    };
    // A glyph belongs to its code, not to a place on the screen, so the lone cell changes with the
    // font although its own word is untouched.
    EXPECT_NE(top_left_cell(shown), top_left_cell(before));
    EXPECT_EQ(top_left_cell(after), top_left_cell(before));
    // What the monitor shows there is the eye's glyph: white where its bits are set.
    const Glyph& eye = FACE_GLYPHS_ARTWORK.glyph[13];
    // Ties glyph 13 to the code placed in the cell; if the tables were reordered, the dot checks
    // below would compare the wrong glyph, so the test stops here.
    ASSERT_EQ(face_codes[13], 242);
    for (int line = 0; line < 16; ++line) {
        for (int dot = 0; dot < 8; ++dot) {
            // Bit 7 is the leftmost dot: a scan line of 0x81 lights dots 0 and 7.
            const bool set = (eye.scan_lines[line] >> (7 - dot) & 1) != 0;
            EXPECT_EQ(shown.rgb[static_cast<size_t>(((16 + line) * shown.width + dot) * 3)], set ? 0xFF : 0x00)
                << line << "," << dot;
        }
    }
}

// VGA text cells are nine dots wide but glyph rows have eight bits. For codes 0xC0 to 0xDF the
// ninth dot copies the eighth, which joins lines across cells; for other codes it shows the
// background, black here.
TEST_F(PortraitDisplay, LineGraphicsCodesOfThePortraitRepeatTheirEighthDot) {
    portrait_show(COLUMN, ROW, blink_tick);
    const RgbImage shown = vga_scanout(machine.vga, 0);
    for (int i = 0; i < LAYOUT_ROWS; ++i) {
        for (int j = 0; j < LAYOUT_COLUMNS; ++j) {
            const uint16_t code = FACE_LAYOUT_ARTWORK.cell[i][j];
            const bool line_graphics = code >= 0xC0 && code <= 0xDF;
            for (int line = 0; line < 16; ++line) {
                const size_t row_start = static_cast<size_t>(((ROW + i) * 16 + line) * shown.width);
                const size_t eighth = (row_start + static_cast<size_t>((COLUMN + j) * 9 + 7)) * 3;
                const size_t ninth = eighth + 3;
                const uint8_t expected = line_graphics ? shown.rgb[eighth] : 0;
                EXPECT_EQ(shown.rgb[ninth], expected) << "code " << code << " line " << line;
            }
        }
    }
}

}  // namespace
