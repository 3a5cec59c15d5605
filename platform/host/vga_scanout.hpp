// What the monitor shows of the VGA in text mode: 80x25 cells of 9 (or 8) dots by 16 lines,
// glyphs from plane 2, characters and attributes from planes 0 and 1, the 16-colour palette,
// blinking and the cursor.
#pragma once

#include "platform/host/rgb_image.hpp"
#include "platform/host/vga.hpp"

#include <cstdint>

// The VGA's 70 Hz frame counter at an emulated time: blinking and the cursor follow it.
uint64_t vga_frame_number(uint64_t clock_count);
// The first clock count of frame `frame_number`.
uint64_t vga_frame_start_clock(uint64_t frame_number);

// Changes whenever the blinking characters or the cursor change phase.
uint64_t vga_blink_phase(uint64_t clock_count);

RgbImage vga_scanout(const Vga& vga, uint64_t clock_count);
// Only the text rows first_row..end_row-1, into `image`, a scan-out of the same VGA (otherwise
// the whole picture is scanned out anew); the other rows are left as they are.
void vga_scanout_rows(const Vga& vga, uint64_t clock_count, int first_row, int end_row, RgbImage& image);
// The text rows (bit n for row n) whose picture follows vga_blink_phase: the cursor's row and
// the rows with blinking characters.
uint32_t vga_blinking_rows(const Vga& vga);
