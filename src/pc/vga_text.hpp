// The VGA's font memory and the colour text screen, as the processor reaches them.
//
// In text mode the glyphs live in plane 2, which the processor cannot see: the window at B800h
// shows the text buffer (planes 0 and 1, interleaved). font_open() maps plane 2 byte for byte at
// A000h; font_close() maps the text buffer back. Between the two, glyphs are plain memory, and the
// text screen must not be touched (its window is not mapped as text then).
#pragma once

#include "src/pc/io_ports.hpp"

#include <stdint.h>

constexpr uint16_t FONT_SEGMENT = 0xA000;
constexpr uint16_t TEXT_SCREEN_SEGMENT = 0xB800;
constexpr uint16_t FONT_SLOT_BYTES = 32;
constexpr uint16_t GLYPH_LINES = 16;
constexpr uint16_t SCREEN_ROW_BYTES = TEXT_COLUMNS * 2;

constexpr uint16_t font_offset(uint8_t code, uint16_t scan_line) {
    return static_cast<uint16_t>(code * FONT_SLOT_BYTES + scan_line);
}

constexpr uint16_t screen_offset(int16_t row, int16_t column) {
    return static_cast<uint16_t>(row * SCREEN_ROW_BYTES + column * 2);
}

void font_open();
void font_close();
