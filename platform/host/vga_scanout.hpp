// What the monitor shows of the VGA in text mode: 80x25 cells of 9 (or 8) dots by 16 lines,
// glyphs from plane 2, characters and attributes from planes 0 and 1, the 16-colour palette,
// blinking and the cursor.
#pragma once

#include "platform/host/rgb_image.hpp"
#include "platform/host/vga.hpp"
#include "src/pc/io_ports.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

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
// The text rows in `rows` (bit n for row n), likewise.
void vga_scanout_row_set(const Vga& vga, uint64_t clock_count, uint32_t rows, RgbImage& image);
// The text rows (bit n for row n) whose picture follows vga_blink_phase: the cursor's row and
// the rows with blinking characters.
uint32_t vga_blinking_rows(const Vga& vga);

// A copy of everything the text scan-out reads of the VGA (its registers, the font plane and the
// displayed cells), kept to tell which rows can look different from when the copy was taken.
class ScanoutInputs {
public:
    // The rows (bit n for row n) whose picture may differ from the copy's, the blinking aside (see
    // vga_blinking_rows); every row the first time. Takes the new copy.
    uint32_t rows_changed(const Vga& vga);

private:
    static constexpr size_t REGISTER_COUNT = 5 + 25 + 21;  // sequencer, CRT controller, attribute
    // The font plane as 32-byte glyph slots: a glyph's 16 lines and the 16 unused.
    static constexpr size_t GLYPH_SLOT_BYTES = 32;
    static constexpr size_t GLYPH_SLOTS = Vga::PLANE_BYTES / GLYPH_SLOT_BYTES;

    bool taken_ = false;
    std::array<uint8_t, REGISTER_COUNT> registers_{};
    std::array<uint8_t, Vga::PLANE_BYTES> font_{};
    std::array<uint8_t, TEXT_COLUMNS * TEXT_ROWS * 2> cells_{};  // character and attribute of each cell, row by row
};

// Tells, frame by frame, which rows can look different from the frame before: those the VGA's
// changes reach, and those that follow the blinking when its phase moved on. None: the frame
// shows nothing new.
class ChangedRows {
public:
    uint32_t look(const Vga& vga, uint64_t clock_count, bool vga_changed);

private:
    ScanoutInputs inputs_;
    std::optional<uint64_t> blink_phase_;  // none before the first look
};
