// The recorder's screen capture scans out only the rows that can have changed, and the GIF
// converts and compares only the lines it is told of: both must hand on exactly what a full
// scan-out and a full comparison of every frame would.
#include "app/record/gif_file.hpp"
#include "app/record/screen_capture.hpp"
#include "platform/host/clock.hpp"
#include "platform/host/key_script.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/screen_watch.hpp"
#include "platform/host/vga_scanout.hpp"
#include "testing/scratch_directory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <variant>
#include <vector>

namespace {

// An indexed register takes two writes in this order: its number to the index port, then the value
// to the port after it. For 0x3C4 and index 1 the value goes to 0x3C5.
void write_register(Machine& machine, uint16_t index_port, uint8_t index, uint8_t value) {
    machine.out8(index_port, index);
    machine.out8(static_cast<uint16_t>(index_port + 1), value);
}

TEST(ScreenCapture, HandsOnWhatAFullScanOutOfEveryFrameWouldShow) {
    ScratchDirectory directory;
    directory.write_file("varkint.dat", patterned_bytes(30000));
    Machine machine(MachineConfig{1000, 3});
    const auto keys = parse_key_script("a@0.5 b@2.5 ESC@4.5");
    for (const KeyStroke& stroke : std::get<std::vector<KeyStroke>>(keys)) {
        machine.keyboard.queue(stroke);
    }
    machine.keyboard.close_input();
    // Besides the program's own changes (text, glyphs of the mouth, the cursor): a palette change
    // and the 8-dot mode for a while, which change every row or the picture's size.
    machine.at(clock_count_from_seconds(1.0), [&machine] {
        // Port 0x3C0 takes index and value in turn. Reading 0x3DA makes the next write an index,
        // so 0x07 selects the palette entry and 0x3F is its new value.
        machine.in8(0x3DA);
        machine.out8(0x3C0, 0x07);
        machine.out8(0x3C0, 0x3F);
    });
    machine.at(clock_count_from_seconds(3.0), [&machine] { write_register(machine, 0x3C4, 1, 0x01); });
    machine.at(clock_count_from_seconds(3.5), [&machine] { write_register(machine, 0x3C4, 1, 0x00); });

    std::vector<uint64_t> captured_clocks;
    RgbImage handed_before;
    int wrong_pictures = 0;
    int changes_outside_lines = 0;
    int frames_with_apart_changes = 0;
    ScreenCapture capture(machine, [&](const RgbImage& image, uint64_t clock, std::span<const ImageLines> changed) {
        captured_clocks.push_back(clock);
        wrong_pictures += image == vga_scanout(machine.vga, clock) ? 0 : 1;
        const auto told = [changed](int line) {
            return std::any_of(changed.begin(), changed.end(), [line](const ImageLines& lines) {
                return line >= lines.first_line && line < lines.end_line;
            });
        };
        // The strict comparison also rules out spans that merely touch: {2, 5} and {5, 8} fail, as
        // they should be one span, while {2, 5} and {6, 8} pass.
        for (size_t span = 1; span < changed.size(); ++span) {
            EXPECT_LT(changed[span - 1].end_line, changed[span].first_line) << "spans in order and apart";
        }
        frames_with_apart_changes += changed.size() > 1 ? 1 : 0;
        // Lines can be compared one to one only between pictures of the same size. After a change
        // of size the whole picture must be told as one span.
        if (image.width == handed_before.width && image.height == handed_before.height) {
            const size_t line_bytes = static_cast<size_t>(image.width) * 3;
            for (int line = 0; line < image.height; ++line) {
                const bool same =
                    std::memcmp(&image.rgb[line * line_bytes], &handed_before.rgb[line * line_bytes], line_bytes) == 0;
                // Only a change that was not told counts as wrong; a told line that stayed the
                // same is allowed. Counting keeps a bad run to one failure at the end instead of
                // one for each line.
                changes_outside_lines += !told(line) && !same ? 1 : 0;
            }
        } else {
            // A failed ASSERT leaves only this callback, not the test, and the run goes on with
            // handed_before as it was.
            ASSERT_EQ(changed.size(), 1u);
            EXPECT_EQ(changed[0].first_line, 0);
            EXPECT_EQ(changed[0].end_line, image.height);
        }
        handed_before = image;
    });
    std::vector<uint64_t> full_clocks;
    RgbImage full_before;
    // The yardstick: a second watch on the same machine scans out the whole picture at each look
    // and notes the clock only if the picture differs from the last one noted.
    ScreenWatch full_watch(machine, vga_frame_number(machine.now()), [&](uint64_t clock, bool) {
        RgbImage image = vga_scanout(machine.vga, clock);
        if (image != full_before) {
            full_clocks.push_back(clock);
            full_before = std::move(image);
        }
    });
    EXPECT_EQ(machine.run_program(), 0);
    // Both sides take a last look after the program has ended, so a change since their previous
    // look enters both lists or neither.
    capture.capture_final();
    full_watch.look_now();

    EXPECT_GT(full_clocks.size(), 20u) << "frames for the blinking, the speaking mouth and the changes";
    // Equal lists mean that the capture missed no changed frame and handed on no unchanged one.
    EXPECT_EQ(captured_clocks, full_clocks);
    EXPECT_EQ(wrong_pictures, 0);
    EXPECT_EQ(changes_outside_lines, 0);
    EXPECT_GT(frames_with_apart_changes, 0) << "the run should change rows apart in one frame (eyes and mouth)";
}

// A 64-colour test picture: a background of one colour and a block of another at (x, y).
RgbImage picture(int width, int height, int block_x, int block_y, uint8_t block_level) {
    RgbImage image;
    image.width = width;
    image.height = height;
    // Each byte starts as 0x55, and the block sets only red and blue, so its green stays 0x55. The
    // levels used are multiples of 0x55, four to a channel, which gives the 64 colours.
    image.rgb.assign(static_cast<size_t>(width * height * 3), 0x55);
    for (int y = block_y; y < std::min(height, block_y + 3); ++y) {
        for (int x = block_x; x < std::min(width, block_x + 4); ++x) {
            uint8_t* pixel = &image.rgb[static_cast<size_t>((y * width + x) * 3)];
            pixel[0] = block_level;
            pixel[2] = 0xFF;
        }
    }
    return image;
}

TEST(GifWriter, TheLinesGivenMakeTheSameFileAsAFullComparison) {
    struct Frame {
        RgbImage image;
        double seconds;
        std::vector<ImageLines> changed;  // the lines in which it differs from the frame before
    };
    const std::vector<Frame> frames = {
        {picture(24, 16, 2, 2, 0xAA), 0.0, {{0, 16}}},
        {picture(24, 16, 2, 2, 0xAA), 0.5, {}},             // unchanged
        {picture(24, 16, 10, 2, 0xAA), 0.7, {{2, 5}}},      // moved along its lines
        {picture(24, 16, 10, 12, 0xAA), 1.1, {{2, 5}, {12, 15}}},  // moved down: two spans apart
        {picture(24, 16, 20, 12, 0xFF), 1.2, {{12, 16}}},   // recoloured at the right edge
    };
    for (const int scale : {1, 3}) {
        TemporaryDirectory directory;
        const std::filesystem::path full_name = directory.path() / "full.gif";
        const std::filesystem::path told_name = directory.path() / "told.gif";
        const int full_descriptor = ::open(full_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int told_descriptor = ::open(told_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        GifWriter full(full_descriptor, full_name.string(), scale);
        GifWriter told(told_descriptor, told_name.string(), scale);
        for (const Frame& frame : frames) {
            // Without the lines the writer has to find the changes itself, which makes this file
            // the reference for the one below.
            ASSERT_TRUE(full.add_frame(frame.image, frame.seconds));
            ASSERT_TRUE(told.add_frame(frame.image, frame.seconds, frame.changed));
        }
        ASSERT_TRUE(full.finish(2.0));
        ASSERT_TRUE(told.finish(2.0));
        ::close(full_descriptor);
        ::close(told_descriptor);
        EXPECT_EQ(directory.read_file("told.gif"), directory.read_file("full.gif")) << "scale " << scale;
    }
}

}  // namespace
