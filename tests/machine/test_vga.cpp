// The VGA's memory decoding as the font and text-screen code drive it.
#include "platform/host/machine.hpp"
#include "src/pc/bus.hpp"
#include "src/pc/vga_text.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

// The bus and font calls name no machine, yet their effects show up in this member, so it must be
// alive before the first of them runs. GoogleTest builds a new fixture for each test, so no
// register or plane contents carry over.
class VgaTest : public ::testing::Test {
protected:
    Machine machine;
};

TEST_F(VgaTest, OpenFontMapsPlaneTwoByteForByteAtA000) {
    font_open();
    EXPECT_EQ(bus_read8(FONT_SEGMENT, font_offset('A', 5)), machine.vga.plane(2)['A' * 32 + 5]);
    // Offsets 6403 and 6404 are an odd and an even neighbour. Odd/even addressing would split them
    // between two planes, so finding both in plane 2 shows that it is off.
    bus_write8(FONT_SEGMENT, font_offset(200, 3), 0x5A);
    bus_write8(FONT_SEGMENT, font_offset(200, 4), 0xA5);
    EXPECT_EQ(machine.vga.plane(2)[200 * 32 + 3], 0x5A);
    EXPECT_EQ(machine.vga.plane(2)[200 * 32 + 4], 0xA5);
    // Only plane 2 is written: the text planes at those offsets are untouched.
    EXPECT_EQ(machine.vga.plane(0)[200 * 32 + 3], 0);
    EXPECT_EQ(machine.vga.plane(1)[200 * 32 + 4], 0);
}

TEST_F(VgaTest, ClosedFontGivesBackTheTextBufferAsBefore) {
    bus_write16(TEXT_SCREEN_SEGMENT, screen_offset(3, 7), 0x1E41);
    font_open();
    font_close();
    EXPECT_EQ(bus_read16(TEXT_SCREEN_SEGMENT, screen_offset(3, 7)), 0x1E41);
    // Odd/even: the character in plane 0 and the attribute in plane 1, at the cell's even address.
    const uint16_t address = screen_offset(3, 7);
    EXPECT_EQ(machine.vga.plane(0)[address], 0x41);
    EXPECT_EQ(machine.vga.plane(1)[address], 0x1E);
    // A second write after the close shows that writing works again too, not just reading what was
    // already there.
    bus_write16(TEXT_SCREEN_SEGMENT, screen_offset(3, 8), 0x0742);
    EXPECT_EQ(machine.vga.plane(0)[screen_offset(3, 8)], 0x42);
    EXPECT_EQ(machine.vga.sequencer(2), 0x03);
    EXPECT_EQ(machine.vga.graphics(6), 0x0E);
}

TEST_F(VgaTest, ClosedFontDoesNotLetWritesAtA000ReachPlaneTwo) {
    const uint8_t glyph_line = machine.vga.plane(2)['B' * 32 + 6];
    font_open();
    font_close();
    // The complement differs from the stored line in every bit, so a write that leaked through
    // could not go unnoticed.
    bus_write8(FONT_SEGMENT, font_offset('B', 6), static_cast<uint8_t>(~glyph_line));
    EXPECT_EQ(machine.vga.plane(2)['B' * 32 + 6], glyph_line);
    EXPECT_EQ(bus_read8(FONT_SEGMENT, font_offset('B', 6)), 0xFF) << "nothing answers outside the window";
}

TEST_F(VgaTest, TextScreenWritesWhileTheFontIsOpenLandAboveTheFont) {
    std::array<uint8_t, 256 * 32> font_before{};
    std::copy_n(machine.vga.plane(2).begin(), font_before.size(), font_before.begin());
    font_open();
    // B800h lies inside the 128 KB window at plane offset 8000h: the cell write corrupts plane 2
    // there, not the text screen and not the glyphs.
    bus_write16(TEXT_SCREEN_SEGMENT, screen_offset(0, 0), 0x0F58);
    font_close();
    // With the font open, the word's two bytes go to consecutive addresses of one plane, instead
    // of character and attribute to planes 0 and 1.
    EXPECT_EQ(machine.vga.plane(2)[0x8000], 0x58);
    EXPECT_EQ(machine.vga.plane(2)[0x8001], 0x0F);
    EXPECT_TRUE(std::equal(font_before.begin(), font_before.end(), machine.vga.plane(2).begin()));
    // 0720h is a blank in light grey on black, the cell's content from before the write.
    EXPECT_EQ(bus_read16(TEXT_SCREEN_SEGMENT, screen_offset(0, 0)), 0x0720);
}

TEST_F(VgaTest, EveryRegisterWriteOfOpenAndCloseInOrder) {
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    machine.on_port_write = [&](uint16_t port, uint8_t value) { writes.emplace_back(port, value); };
    font_open();
    font_close();
    // Writes come in pairs, register index and then value: 3C4h/3C5h for the sequencer, 3CEh/3CFh
    // for the graphics controller. So {0x3C4, 0x02}, {0x3C5, 0x04} limits writes to plane 2, and
    // close puts back 03h for planes 0 and 1.
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {0x3C4, 0x00}, {0x3C5, 0x01}, {0x3C4, 0x02}, {0x3C5, 0x04}, {0x3C4, 0x04},
        {0x3C5, 0x07}, {0x3C4, 0x00}, {0x3C5, 0x03}, {0x3CE, 0x04}, {0x3CF, 0x02},
        {0x3CE, 0x05}, {0x3CF, 0x00}, {0x3CE, 0x06}, {0x3CF, 0x00},  // open
        {0x3C4, 0x00}, {0x3C5, 0x01}, {0x3C4, 0x02}, {0x3C5, 0x03}, {0x3C4, 0x04},
        {0x3C5, 0x03}, {0x3C4, 0x00}, {0x3C5, 0x03}, {0x3CE, 0x04}, {0x3CF, 0x00},
        {0x3CE, 0x05}, {0x3CF, 0x10}, {0x3CE, 0x06}, {0x3CF, 0x0E},  // close
    };
    EXPECT_EQ(writes, expected);
}

TEST_F(VgaTest, SequencerWritesHappenWithInterruptsDisabled) {
    std::vector<bool> flag_at_sequencer_write;
    machine.on_port_write = [&](uint16_t port, uint8_t) {
        // Only index ports are sampled, so each register adds one flag: four for the sequencer,
        // then three for the graphics controller. Interrupts must be on again by the first
        // graphics write.
        if (port == 0x3C4) flag_at_sequencer_write.push_back(machine.cpu.interrupt_flag());
        if (port == 0x3CE) flag_at_sequencer_write.push_back(machine.cpu.interrupt_flag());
    };
    font_open();
    EXPECT_EQ(flag_at_sequencer_write, (std::vector<bool>{false, false, false, false, true, true, true}));
}

TEST(VgaMonochrome, CloseInModeSevenMapsTheWindowAtB000) {
    Machine machine(MachineConfig{0, 7});
    font_open();
    font_close();
    EXPECT_EQ(machine.vga.graphics(6), 0x08);
    // The colour text window is gone: the cells at B800h are out of reach.
    bus_write16(TEXT_SCREEN_SEGMENT, screen_offset(0, 0), 0x0F58);
    EXPECT_EQ(machine.vga.plane(0)[0], ' ');
    // The segment is written out because TEXT_SCREEN_SEGMENT still means the colour window in this
    // mode.
    bus_write16(0xB000, screen_offset(0, 0), 0x0F58);
    EXPECT_EQ(machine.vga.plane(0)[0], 0x58);
}

// The latches: a read loads all four with the bytes at the address read, and the writes that use
// them see those bytes, whatever has been written to the planes since.
class VgaLatches : public ::testing::Test {
protected:
    static constexpr uint32_t WINDOW = 0xA0000;
    static constexpr uint32_t READ_AT = 0x1234;
    static constexpr uint32_t WRITE_AT = 0x0042;

    VgaLatches() {
        vga.set_mode3_registers();
        set_graphics(6, 0x04);   // 64 KB at A0000h, no odd/even
        set_graphics(5, 0x00);   // write mode 0, read mode 0, no odd/even
        set_sequencer(4, 0x06);  // sequential addressing
        set_sequencer(2, 0x0F);  // every plane written
        for (unsigned p = 0; p < 4; ++p) {
            vga.plane(p)[READ_AT] = static_cast<uint8_t>(0x11 * (p + 1));  // 11h 22h 33h 44h
            vga.plane(p)[WRITE_AT] = 0xF0;
        }
    }
    void set_graphics(uint8_t index, uint8_t value) {
        vga.write_port(VGA_GRAPHICS_INDEX_PORT, index);
        vga.write_port(VGA_GRAPHICS_DATA_PORT, value);
    }
    void set_sequencer(uint8_t index, uint8_t value) {
        vga.write_port(VGA_SEQUENCER_INDEX_PORT, index);
        vga.write_port(VGA_SEQUENCER_DATA_PORT, value);
    }
    std::array<uint8_t, 4> bytes_at(uint32_t address) const {
        return {vga.plane(0)[address], vga.plane(1)[address], vga.plane(2)[address], vga.plane(3)[address]};
    }

    Vga vga;
};

TEST_F(VgaLatches, WriteModeOneCopiesTheBytesOfTheLastRead) {
    set_graphics(4, 2);  // read map: plane 2
    EXPECT_EQ(vga.cpu_read(WINDOW + READ_AT), 0x33);
    set_graphics(5, 0x01);
    vga.cpu_write(WINDOW + WRITE_AT, 0x00);
    EXPECT_EQ(bytes_at(WRITE_AT), (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
}

TEST_F(VgaLatches, PlanesWrittenAfterTheReadLeaveTheLatchesAsRead) {
    vga.cpu_read(WINDOW + READ_AT);
    // Plain writes over the latched bytes, one plane, then two others.
    set_sequencer(2, 0x04);
    vga.cpu_write(WINDOW + READ_AT, 0x99);
    set_sequencer(2, 0x03);
    vga.cpu_write(WINDOW + READ_AT, 0x55);
    set_sequencer(2, 0x0F);
    set_graphics(5, 0x01);
    vga.cpu_write(WINDOW + WRITE_AT, 0x00);
    EXPECT_EQ(bytes_at(WRITE_AT), (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(bytes_at(READ_AT), (std::array<uint8_t, 4>{0x55, 0x55, 0x99, 0x44}));
}

TEST_F(VgaLatches, TheBitMaskKeepsTheLatchedBits) {
    vga.cpu_read(WINDOW + READ_AT);
    set_graphics(8, 0x0F);  // only the low nibble from the written byte
    vga.cpu_write(WINDOW + WRITE_AT, 0xAB);
    EXPECT_EQ(bytes_at(WRITE_AT), (std::array<uint8_t, 4>{0x1B, 0x2B, 0x3B, 0x4B}));
}

TEST_F(VgaLatches, ACopyIsEqualWhetherItsLatchesAreLoadedOrNot) {
    vga.cpu_read(WINDOW + READ_AT);
    Vga loaded = vga;
    loaded.plane(0);  // loads its latches, and counts as a change
    Vga pending = vga;
    pending.cpu_write(0xB0000, 0x00);  // outside the window: counts as a change, writes nothing
    EXPECT_TRUE(loaded == pending);
    Vga other_read = vga;
    other_read.cpu_read(WINDOW + WRITE_AT);
    other_read.plane(0);
    EXPECT_FALSE(other_read == loaded) << "latches loaded from another address";
}

}  // namespace
