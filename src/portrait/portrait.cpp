/*
 * Puts the portrait on the text screen by exchanging its glyphs and cells with the font and screen
 * contents, and takes it off by exchanging them back. portrait_show and portrait_hide therefore
 * have to alternate, starting with a show. In between, show_eyes and show_mouth overwrite font
 * glyphs from frame_bank and leave the saved font in face_glyphs alone.
 */
#include "src/portrait/portrait.hpp"

#include "src/pc/bus.hpp"
#include "src/pc/program_state.hpp"
#include "src/pc/timer.hpp"
#include "src/pc/vga_text.hpp"

PROGRAM_STATE FaceGlyphs face_glyphs = FACE_GLYPHS_ARTWORK;
PROGRAM_STATE FaceLayout face_layout = FACE_LAYOUT_ARTWORK;
// Kept from portrait_show so that portrait_hide restores the same cells.
PROGRAM_STATE int16_t portrait_col = 0;
PROGRAM_STATE int16_t portrait_row = 0;

namespace {

void copy_bank_glyph(uint8_t bank_index, uint8_t code) {
    const Glyph& glyph = frame_bank.glyph[bank_index];
    for (uint16_t line = 0; line < GLYPH_LINES; ++line) {
        bus_write8(FONT_SEGMENT, font_offset(code, line), glyph.scan_lines[line]);
    }
}

uint16_t cell_offset(int row_in_portrait, int column_in_portrait) {
    return screen_offset(static_cast<int16_t>(portrait_row + row_in_portrait),
                         static_cast<int16_t>(portrait_col + column_in_portrait));
}

}  // namespace

// A second call undoes the first, which relies on face_codes holding no code twice. After a frame
// change, that second call saves the frame last shown, not the artwork's own.
void swap_face_glyphs() {
    for (int i = 0; i < FACE_CODE_COUNT; ++i) {
        for (uint16_t line = 0; line < GLYPH_LINES; ++line) {
            const uint16_t offset = font_offset(face_codes[i], line);
            const uint8_t font_byte = bus_read8(FONT_SEGMENT, offset);
            bus_write8(FONT_SEGMENT, offset, face_glyphs.glyph[i].scan_lines[line]);
            face_glyphs.glyph[i].scan_lines[line] = font_byte;
        }
    }
}

void show_eyes(const EyeFrame& frame) {
    for (int i = 0; i < EYE_PIECE_COUNT; ++i) {
        copy_bank_glyph(frame.bank_index[i], EYE_CODES[i]);
    }
}

void show_mouth(const MouthFrame& frame) {
    for (int i = 0; i < MOUTH_PIECE_COUNT; ++i) {
        copy_bank_glyph(frame.bank_index[i], MOUTH_CODES[i]);
    }
}

void portrait_show(int16_t col, int16_t row, InterruptHandler tick_handler) {
    portrait_col = col;
    portrait_row = row;
    font_open();
    swap_face_glyphs();
    font_close();
    for (int i = 0; i < LAYOUT_ROWS; ++i) {
        for (int j = 0; j < LAYOUT_COLUMNS; ++j) {
            const uint16_t offset = cell_offset(i, j);
            const uint16_t old_cell = bus_read16(TEXT_SCREEN_SEGMENT, offset);
            // Layout cells hold a bare character code, so the sum sets the attribute byte: 219
            // (00DBh) becomes 0FDBh.
            bus_write16(TEXT_SCREEN_SEGMENT, offset,
                        static_cast<uint16_t>(face_layout.cell[i][j] + PORTRAIT_ATTRIBUTE));
            face_layout.cell[i][j] = old_cell;
        }
    }
    // Last, so that the blinking starts only when glyphs and cells are in place.
    system_tick_vector = get_tick_vector();
    set_tick_vector(bus_interrupt_entry(tick_handler));
}

void portrait_hide() {
    // First, so that the blinking has stopped before the font is touched again.
    set_tick_vector(system_tick_vector);
    for (int i = 0; i < LAYOUT_ROWS; ++i) {
        for (int j = 0; j < LAYOUT_COLUMNS; ++j) {
            const uint16_t offset = cell_offset(i, j);
            const uint16_t current_cell = bus_read16(TEXT_SCREEN_SEGMENT, offset);
            bus_write16(TEXT_SCREEN_SEGMENT, offset, face_layout.cell[i][j]);
            // Takes the attribute off again, 0FDBh back to 00DBh, so that the next portrait_show
            // can add it afresh.
            face_layout.cell[i][j] = static_cast<uint16_t>(current_cell - PORTRAIT_ATTRIBUTE);
        }
    }
    // The cells went back first, so the portrait is not seen in the font's ordinary shapes.
    font_open();
    swap_face_glyphs();
    font_close();
}
