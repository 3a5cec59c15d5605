// The window rescans only the rows that can have changed: those a change to the VGA reaches, and
// when the blink phase moved on, those that follow the blinking. That must give exactly the
// picture a full scan-out gives, through the functions the window uses; a frame in which nothing
// can look different is not handed on at all.
#include "app/window/screen_frames.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/vga_scanout.hpp"
#include "src/pc/io_ports.hpp"
#include "src/pc/vga_text.hpp"

#include <gtest/gtest.h>

namespace {

class PartialScanout : public testing::Test {
protected:
    void SetUp() override {
        for (const char character : std::string("Press Key For Sound")) {
            machine.bios.teletype(static_cast<uint8_t>(character));  // the cursor ends on row 0
        }
        // A blinking character on row 12 and a steady one on row 20.
        machine.memory.write16(TEXT_SCREEN_SEGMENT, screen_offset(12, 40), 0x8F00 | 'B');
        machine.memory.write16(TEXT_SCREEN_SEGMENT, screen_offset(20, 40), 0x0F00 | 'S');
    }

    ScreenFrame frame_at(uint64_t clock_count, bool vga_changed) {
        return ScreenFrame{clock_count, machine.vga, changed_rows.look(machine.vga, clock_count, vga_changed)};
    }

    Machine machine;
    ChangedRows changed_rows;
};

TEST_F(PartialScanout, ABlinkPhaseChangeRescansOnlyTheBlinkingRowsAndGivesTheFullPicture) {
    const Vga& vga = machine.vga;
    const uint64_t first = vga_frame_start_clock(3);
    // From one blink phase to the next, for the cursor (8 frames) and the characters (16).
    for (const uint64_t later_frame : {8u, 16u, 24u}) {
        const uint64_t later = vga_frame_start_clock(later_frame);
        ASSERT_NE(vga_blink_phase(first), vga_blink_phase(later));
        changed_rows = ChangedRows();
        RgbImage picture;
        EXPECT_EQ(scan_out_changed_rows(frame_at(first, false), picture), ~0u) << "an empty picture is drawn whole";
        ASSERT_TRUE(picture == vga_scanout(vga, first));

        EXPECT_EQ(scan_out_changed_rows(frame_at(later, false), picture), (1u << 0) | (1u << 12));
        EXPECT_TRUE(picture == vga_scanout(vga, later)) << "frame " << later_frame;
        EXPECT_FALSE(picture == vga_scanout(vga, first)) << "nothing blinked by frame " << later_frame;
    }
}

TEST_F(PartialScanout, AChangeRescansTheRowsItReachesAndNothingNewIsNoFrame) {
    const uint64_t clock = vga_frame_start_clock(3);
    RgbImage picture;
    scan_out_changed_rows(frame_at(clock, true), picture);
    machine.memory.write16(TEXT_SCREEN_SEGMENT, screen_offset(20, 41), 0x0F00 | 'T');
    const uint64_t next = vga_frame_start_clock(4);
    ASSERT_EQ(vga_blink_phase(clock), vga_blink_phase(next));
    EXPECT_EQ(scan_out_changed_rows(frame_at(next, true), picture), 1u << 20);
    EXPECT_TRUE(picture == vga_scanout(machine.vga, next));

    // Written again with what it already holds: the VGA was written to, yet nothing looks different.
    machine.memory.write16(TEXT_SCREEN_SEGMENT, screen_offset(20, 41), 0x0F00 | 'T');
    EXPECT_EQ(changed_rows.look(machine.vga, vga_frame_start_clock(5), true), 0u);
    // Neither does a frame in the same blink phase with nothing written.
    EXPECT_EQ(changed_rows.look(machine.vga, vga_frame_start_clock(6), false), 0u);
}

}  // namespace

// The copies of the VGA handed to the window are used again once it has shown them: one pushed
// again must hold the screen as it is then, not as it was.
TEST_F(PartialScanout, AFrameGivenBackHoldsTheScreenOfItsNewMoment) {
    ScreenFrames frames([] {});
    const auto everything_due = [](uint64_t) { return true; };
    frames.push(vga_frame_start_clock(3), machine.vga, 1u << 20);
    std::unique_ptr<ScreenFrame> shown = frames.take_due(everything_due);
    ASSERT_TRUE(shown);
    const ScreenFrame* const given_back = shown.get();
    frames.give_back(std::move(shown));

    machine.memory.write16(TEXT_SCREEN_SEGMENT, screen_offset(20, 41), 0x0F00 | 'T');
    frames.push(vga_frame_start_clock(4), machine.vga, 1u << 20);
    const std::unique_ptr<ScreenFrame> again = frames.take_due(everything_due);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.get(), given_back) << "the frame given back was not used again";
    EXPECT_EQ(again->clock_count, vga_frame_start_clock(4));
    EXPECT_EQ(again->rows, 1u << 20);
    EXPECT_TRUE(again->vga == machine.vga) << "the frame holds the screen as it was before";
}
