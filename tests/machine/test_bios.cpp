// The BIOS teletype, as DOS writes the console through it.
#include "platform/host/machine.hpp"
#include "src/pc/io_ports.hpp"
#include "src/pc/vga_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

class Teletype : public ::testing::Test {
protected:
    void type(const std::string& text) {
        for (const char c : text) machine.bios.teletype(static_cast<uint8_t>(c));
    }
    uint8_t character_at(int row, int column) {
        return machine.memory.read8(TEXT_SCREEN_SEGMENT, static_cast<uint16_t>((row * TEXT_COLUMNS + column) * 2));
    }
    // Row, then column, from the BIOS data area, which stores the column in the lower byte.
    std::pair<int, int> cursor() { return {machine.memory.read8(0x40, 0x51), machine.memory.read8(0x40, 0x50)}; }

    // Googletest builds a new fixture per test, so the cursor positions expected below count from
    // a new machine's top left corner.
    Machine machine;
};

struct TeletypeCase {
    std::string text;
    int row, column;  // where the cursor ends
};

class TeletypeCursor : public Teletype, public ::testing::WithParamInterface<TeletypeCase> {};

TEST_P(TeletypeCursor, ControlCharactersMoveTheCursor) {
    type(GetParam().text);
    EXPECT_EQ(cursor(), std::make_pair(GetParam().row, GetParam().column));
    const uint16_t position = static_cast<uint16_t>(GetParam().row * TEXT_COLUMNS + GetParam().column);
    // The CRTC holds the position in cells, not bytes, high byte in 0Eh: with 80 columns, row 1
    // column 2 is 82, or 0052h.
    EXPECT_EQ(machine.vga.crtc(0x0E) << 8 | machine.vga.crtc(0x0F), position) << "the hardware cursor follows";
}

// A line feed keeps the column, a backspace stops at column 0, a bell moves nothing, a full row
// wraps at once, and 24 line feeds reach the last row.
INSTANTIATE_TEST_SUITE_P(Cases, TeletypeCursor,
                         ::testing::Values(TeletypeCase{"abc", 0, 3}, TeletypeCase{"abc\r", 0, 0},
                                           TeletypeCase{"ab\n", 1, 2}, TeletypeCase{"ab\b", 0, 1},
                                           TeletypeCase{"\b", 0, 0}, TeletypeCase{"a\a", 0, 1},
                                           TeletypeCase{std::string(TEXT_COLUMNS, 'x'), 1, 0},
                                           TeletypeCase{std::string(24, '\n'), 24, 0}));

TEST_F(Teletype, WritingPastTheLastRowScrollsTheScreenUp) {
    type("top\r\n");
    // The cursor is on row 1 here, so 23 line feeds reach row 24 without scrolling; only the line
    // feed after "bottom" scrolls, which moves that text to row 23.
    type(std::string(23, '\n'));
    type("bottom\r\n");
    EXPECT_EQ(cursor(), std::make_pair(24, 0));
    EXPECT_NE(character_at(0, 0), 't') << "the first row has scrolled away";
    EXPECT_EQ(character_at(23, 0), 'b');
    EXPECT_EQ(machine.memory.read16(TEXT_SCREEN_SEGMENT, (TEXT_ROWS - 1) * TEXT_COLUMNS * 2), 0x0720)
        << "a blank new row";
}

TEST_F(Teletype, TheCharacterKeepsTheCellsAttribute) {
    // The attribute is the high byte: 4Eh stays while the space, 20h, becomes Q, 51h.
    machine.memory.write16(TEXT_SCREEN_SEGMENT, 0, 0x4E20);
    type("Q");
    EXPECT_EQ(machine.memory.read16(TEXT_SCREEN_SEGMENT, 0), 0x4E51);
}

}  // namespace
