// Glyph artwork kept as text: one string per scan line, the cells side by side as they stand on
// the screen, turned into font bitmaps by the compiler. Nothing here exists at run time.
//
// Marks:  '#' light (a set bit: foreground)   '.' dark (a clear bit: background)
//         '+' mid-tone: every other pixel, in a checkerboard that runs on across the cells as
//             the adapter shows them. A VGA text cell is 9 dots wide, so the checkerboard flips
//             from one cell column to the next: in even layout columns '+' gives AA, 55, AA, ...
//             and in odd ones 55, AA, 55, ...
//         ' ' no glyph here (only in frame pictures, for the cells a frame does not change)
#pragma once

#include <stddef.h>
#include <stdint.h>

// One character's bitmap: scan line 0 at the top, bit 7 the leftmost pixel.
struct Glyph {
    uint8_t scan_lines[16];
};

constexpr int GLYPH_WIDTH = 8;
constexpr int GLYPH_HEIGHT = 16;

constexpr char MARK_LIGHT = '#';
constexpr char MARK_DARK = '.';
constexpr char MARK_MID_TONE = '+';
constexpr char MARK_NO_GLYPH = ' ';

// A picture of cell_rows x cell_columns glyphs, cell_rows * 16 lines of cell_columns * 8 marks,
// whose top-left cell stands at layout_row, layout_column of the portrait.
struct PixelPicture {
    const char* const* lines;
    size_t line_count;
    int cell_rows;
    int cell_columns;
    int layout_row;
    int layout_column;
};

template <size_t LINE_COUNT>
constexpr PixelPicture pixel_picture(const char* const (&lines)[LINE_COUNT], int cell_rows, int cell_columns,
                                     int layout_row, int layout_column) {
    return PixelPicture{lines, LINE_COUNT, cell_rows, cell_columns, layout_row, layout_column};
}

constexpr int NO_FAULT = -1;

constexpr bool mark_is_pixel(char mark) { return mark == MARK_LIGHT || mark == MARK_DARK || mark == MARK_MID_TONE; }

constexpr bool mark_is_known(char mark) { return mark_is_pixel(mark) || mark == MARK_NO_GLYPH; }

// x and y within the cell.
constexpr bool pixel_is_set(char mark, int layout_column, int x, int y) {
    return mark == MARK_LIGHT || (mark == MARK_MID_TONE && (layout_column + x + y) % 2 == 0);
}

// The first line that is missing, too short, too long or holds an unknown mark; NO_FAULT if none.
constexpr int picture_first_faulty_line(const PixelPicture& picture) {
    const size_t line_count = picture.line_count;
    const int expected_lines = picture.cell_rows * GLYPH_HEIGHT;
    const int expected_width = picture.cell_columns * GLYPH_WIDTH;
    for (int y = 0; y < expected_lines; ++y) {
        if (static_cast<size_t>(y) >= line_count) return y;
        const char* line = picture.lines[y];
        int x = 0;
        while (line[x] != '\0' && mark_is_known(line[x])) ++x;
        if (x != expected_width || line[x] != '\0') return y;
    }
    return static_cast<size_t>(expected_lines) == line_count ? NO_FAULT : expected_lines;
}

constexpr char picture_mark(const PixelPicture& picture, int cell_row, int cell_column, int x, int y) {
    return picture.lines[cell_row * GLYPH_HEIGHT + y][cell_column * GLYPH_WIDTH + x];
}

constexpr Glyph picture_glyph(const PixelPicture& picture, int cell_row, int cell_column) {
    Glyph glyph{};
    const int layout_column = picture.layout_column + cell_column;
    for (int y = 0; y < GLYPH_HEIGHT; ++y) {
        unsigned bits = 0;
        for (int x = 0; x < GLYPH_WIDTH; ++x) {
            const char mark = picture_mark(picture, cell_row, cell_column, x, y);
            bits = (bits << 1) | (pixel_is_set(mark, layout_column, x, y) ? 1U : 0U);
        }
        glyph.scan_lines[y] = static_cast<uint8_t>(bits);
    }
    return glyph;
}

constexpr int picture_count_of_mark(const PixelPicture& picture, int cell_row, int cell_column, char mark) {
    int count = 0;
    for (int y = 0; y < GLYPH_HEIGHT; ++y) {
        for (int x = 0; x < GLYPH_WIDTH; ++x) {
            if (picture_mark(picture, cell_row, cell_column, x, y) == mark) ++count;
        }
    }
    return count;
}

constexpr bool picture_cell_is_all(const PixelPicture& picture, int cell_row, int cell_column, char mark) {
    return picture_count_of_mark(picture, cell_row, cell_column, mark) == GLYPH_WIDTH * GLYPH_HEIGHT;
}

constexpr bool glyphs_equal(const Glyph& a, const Glyph& b) {
    for (int y = 0; y < GLYPH_HEIGHT; ++y) {
        if (a.scan_lines[y] != b.scan_lines[y]) return false;
    }
    return true;
}

// Nothing but alternate-pixel shading: AA and 55 line after line, in either order.
constexpr bool glyph_is_mid_tone(const Glyph& glyph) {
    const uint8_t first_line = glyph.scan_lines[0];
    if (first_line != 0xAA && first_line != 0x55) return false;
    for (int y = 0; y < GLYPH_HEIGHT; ++y) {
        if (glyph.scan_lines[y] != (y % 2 == 0 ? first_line : static_cast<uint8_t>(first_line ^ 0xFF))) return false;
    }
    return true;
}
