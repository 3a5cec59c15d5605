// The window rescans only the rows that follow the blinking when nothing else changed: that must
// give exactly the picture a full scan-out gives.
#include "platform/host/machine.hpp"
#include "platform/host/vga_scanout.hpp"

#include <gtest/gtest.h>

namespace {

constexpr uint16_t TEXT_SCREEN = 0xB800;

void rescan_blinking_rows(const Vga& vga, uint64_t clock_count, RgbImage& picture) {
    const uint32_t rows = vga_blinking_rows(vga);
    for (int row = 0; row < 25; ++row) {
        if ((rows >> row & 1) != 0) {
            vga_scanout_rows(vga, clock_count, row, row + 1, picture);
        }
    }
}

TEST(PartialScanout, RescanningTheBlinkingRowsGivesTheFullPicture) {
    Machine machine;
    for (const char character : std::string("Press Key For Sound")) {
        machine.bios.teletype(static_cast<uint8_t>(character));  // the cursor ends on row 0
    }
    // A blinking character on row 12 and a steady one on row 20.
    machine.memory.write16(TEXT_SCREEN, (12 * 80 + 40) * 2, 0x8F00 | 'B');
    machine.memory.write16(TEXT_SCREEN, (20 * 80 + 40) * 2, 0x0F00 | 'S');
    const Vga& vga = machine.vga;
    EXPECT_EQ(vga_blinking_rows(vga), (1u << 0) | (1u << 12));

    // From one blink phase to the next, for the cursor (8 frames) and the characters (16).
    const uint64_t first = vga_frame_start_clock(3);
    for (const uint64_t later_frame : {8u, 16u, 24u}) {
        const uint64_t later = vga_frame_start_clock(later_frame);
        ASSERT_NE(vga_blink_phase(first), vga_blink_phase(later));
        RgbImage picture = vga_scanout(vga, first);
        rescan_blinking_rows(vga, later, picture);
        EXPECT_TRUE(picture == vga_scanout(vga, later)) << "frame " << later_frame;
        EXPECT_FALSE(picture == vga_scanout(vga, first)) << "nothing blinked by frame " << later_frame;
    }
}

}  // namespace
