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
