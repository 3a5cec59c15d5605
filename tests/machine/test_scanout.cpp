// What the monitor shows: 9-dot cells, the ninth-column rule, colours, blinking and the cursor.
#include "platform/host/clock.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/machine_fault.hpp"
#include "platform/host/vga_scanout.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Draws the emulated screen at a chosen clock and checks single dots of the resulting image. The
// fixture's helpers put a character cell into video memory at segment B800 and one line of its
// glyph into plane 2; vga_scanout then turns both into RGB, and pixel_at picks out the dot in
// question. Time enters as the clock passed to the scanout, so blinking is tested without running
// the machine. The last test instead asks ScanoutInputs which text rows a change can reach, and
// depends on the order of its calls.
struct Pixel {
    uint8_t red, green, blue;
    bool operator==(const Pixel&) const = default;
};

Pixel pixel_at(const RgbImage& image, int x, int y) {
    const uint8_t* p = &image.rgb[static_cast<size_t>((y * image.width + x) * 3)];
    return {p[0], p[1], p[2]};
}

constexpr Pixel BLACK{0, 0, 0};
constexpr Pixel BRIGHT_WHITE{0xFF, 0xFF, 0xFF};
constexpr Pixel BLUE{0, 0, 0xAA};
constexpr Pixel BROWN{0xAA, 0x55, 0};

class ScanoutTest : public ::testing::Test {
protected:
    // A cell is one 16-bit word with the attribute in the high byte. Row 2, column 4 lies at
    // offset (2 * 80 + 4) * 2 = 328.
    void put_cell(int row, int column, uint8_t code, uint8_t attribute) {
        machine.memory.write16(0xB800, static_cast<uint16_t>((row * 80 + column) * 2),
                               static_cast<uint16_t>(attribute << 8 | code));
    }
    void set_glyph_line(uint8_t code, int line, uint8_t bits) { machine.vga.plane(2)[code * 32u + line] = bits; }

    Machine machine;
};

TEST_F(ScanoutTest, TheScreenIs720By400) {
    const RgbImage image = vga_scanout(machine.vga, 0);
    EXPECT_EQ(image.width, 720);
    EXPECT_EQ(image.height, 400);
}

struct NinthColumnCase {
    uint8_t code;
    bool ninth_copies_eighth;
};

class NinthColumn : public ScanoutTest, public ::testing::WithParamInterface<NinthColumnCase> {};

// The codes straddle both ends of the range that repeats the dot: 0xC0 and 0xDF do, their
// neighbours 0xBF and 0xE0 do not.
TEST_P(NinthColumn, RepeatsTheEighthDotOnlyForLineGraphics) {
    const auto [code, copies] = GetParam();
    set_glyph_line(code, 0, 0x01);  // only the eighth dot set
    put_cell(2, 4, code, 0x0F);
    const RgbImage image = vga_scanout(machine.vga, 0);
    // Cells are 9 dots wide and 16 lines high, so the cell starts at (36, 32) and its ninth dot is
    // at x = 44.
    const int x = 4 * 9, y = 2 * 16;
    EXPECT_EQ(pixel_at(image, x + 7, y), BRIGHT_WHITE);
    EXPECT_EQ(pixel_at(image, x + 8, y), copies ? BRIGHT_WHITE : BLACK);
    EXPECT_EQ(pixel_at(image, x + 6, y), BLACK);
}

INSTANTIATE_TEST_SUITE_P(Codes, NinthColumn,
                         ::testing::Values(NinthColumnCase{0xBF, false}, NinthColumnCase{0xC0, true},
                                           NinthColumnCase{0xD0, true}, NinthColumnCase{0xDF, true},
                                           NinthColumnCase{0xE0, false}, NinthColumnCase{0x41, false},
                                           NinthColumnCase{0x01, false}));

TEST_F(ScanoutTest, AttributesPickForegroundAndBackgroundFromThePalette) {
    set_glyph_line(0x80, 5, 0x80);  // the leftmost dot of line 5
    // The low four bits, 6, choose the foreground and the bits above them, 1, the background.
    put_cell(0, 0, 0x80, 0x16);     // brown on blue
    const RgbImage image = vga_scanout(machine.vga, 0);
    EXPECT_EQ(pixel_at(image, 0, 5), BROWN);
    EXPECT_EQ(pixel_at(image, 1, 5), BLUE);
}

TEST_F(ScanoutTest, BlinkingCharactersVanishEverySixteenFrames) {
    set_glyph_line(0x80, 0, 0xFF);
    // Bit 7 of the attribute asks for blinking; the rest is bright white on black.
    put_cell(0, 1, 0x80, 0x8F);
    // Frame 0 shows it; frame 16 (about 228 ms later) does not.
    const uint64_t frame16 = 16 * PIT_CLOCK_HZ * 800 * 449 / 25'175'000 + 1;
    // A frame lasts 800 * 449 dot times at 25.175 MHz. The division above rounds down, so its + 1
    // carries the clock over the boundary; this check stops the test if it still lands in frame
    // 15.
    ASSERT_EQ(vga_frame_number(frame16), 16u);
    EXPECT_EQ(pixel_at(vga_scanout(machine.vga, 0), 9, 0), BRIGHT_WHITE);
    EXPECT_EQ(pixel_at(vga_scanout(machine.vga, frame16), 9, 0), BLACK);
}

TEST_F(ScanoutTest, TheCursorBlinksOnItsCellInScanLines13And14) {
    machine.bios.teletype('x');  // cursor now at row 0, column 1
    const RgbImage on = vga_scanout(machine.vga, 0);
    const uint64_t frame8 = 8 * PIT_CLOCK_HZ * 800 * 449 / 25'175'000 + 1;
    const RgbImage off = vga_scanout(machine.vga, frame8);
    EXPECT_NE(pixel_at(on, 9 + 3, 13), BLACK);
    EXPECT_NE(pixel_at(on, 9 + 3, 14), BLACK);
    EXPECT_EQ(pixel_at(on, 9 + 3, 12), BLACK);
    EXPECT_EQ(pixel_at(off, 9 + 3, 13), BLACK);
}

struct InputChange {
    const char* change;
    std::function<void(Machine&)> make;
    // One bit for each text row, bit 0 being the top one; (1u << 25) - 1 means all 25.
    uint32_t expected_rows;
};

TEST(ScanoutInputs, NameTheRowsAChangeCanReach) {
    const auto put = [](Machine& machine, int row, int column, uint8_t code, uint8_t attribute) {
        machine.memory.write16(0xB800, static_cast<uint16_t>((row * 80 + column) * 2),
                               static_cast<uint16_t>(attribute << 8 | code));
    };
    const InputChange cases[] = {
        {"nothing", [](Machine&) {}, 0},
        {"a cell written with what it holds", [&](Machine& m) { put(m, 7, 4, 0xB0, 0x07); }, 0},
        {"a character in row 3", [&](Machine& m) { put(m, 3, 10, 'Z', 0x07); }, 1u << 3},
        {"an attribute in the last row", [&](Machine& m) { put(m, 24, 79, ' ', 0x1F); }, 1u << 24},
        {"the glyph shown in rows 7 and 20", [](Machine& m) { m.vga.plane(2)[0xB0 * 32 + 5] = 0x55; },
         1u << 7 | 1u << 20},
        {"a glyph no cell shows", [](Machine& m) { m.vga.plane(2)[0xF0 * 32 + 5] = 0x55; }, 0},
        {"the space's glyph", [](Machine& m) { m.vga.plane(2)[' ' * 32 + 15] = 0xFF; }, (1u << 25) - 1},
        {"a palette register",
         [](Machine& m) {
             // Reading 3DAh makes the next write to 3C0h an index; without it the two writes could
             // be taken as data and index.
             m.in8(0x3DA);
             m.out8(0x3C0, 0x01);
             m.out8(0x3C0, 0x3F);
         },
         (1u << 25) - 1},
        {"the start address",
         [](Machine& m) {
             // CRTC register 0Dh is the low byte of the start address; 0x50 moves the display on
             // by 80 cells, one whole row.
             m.out8(0x3D4, 0x0D);
             m.out8(0x3D5, 0x50);
         },
         (1u << 25) - 1},
    };
    for (const InputChange& c : cases) {
        Machine machine;
        // Both cells must be in place before the first look, or they would count as changes
        // themselves.
        put(machine, 7, 4, 0xB0, 0x07);
        put(machine, 20, 0, 0xB0, 0x07);
        ScanoutInputs inputs;
        EXPECT_EQ(inputs.rows_changed(machine.vga), (1u << 25) - 1) << "the first look takes every row";
        c.make(machine);
        EXPECT_EQ(inputs.rows_changed(machine.vga), c.expected_rows) << c.change;
        // A look also remembers what it saw, so asking again without a change gives no rows.
        EXPECT_EQ(inputs.rows_changed(machine.vga), 0u) << c.change << ", then nothing";
    }
}

}  // namespace
