// What a VGA shows of an 80x25 colour text screen: 720x400 pixels, 9-dot character cells.
// This stands in for the emulated adapter's own scan-out until that exists, and keeps to the same
// shape (cells and a 256-glyph font in, picture out) so that it can be swapped for it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "tools/portrait_sheet/console_font.hpp"

constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;
constexpr int CELL_WIDTH_PIXELS = 9;
constexpr int CELL_HEIGHT_PIXELS = 16;

// Character in the low byte, attribute in the high byte, as in the B800h buffer.
struct TextScreen {
    uint16_t cell[TEXT_ROWS][TEXT_COLUMNS] = {};
};

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // row by row, 3 bytes a pixel
};

inline size_t pixel_offset(const RgbImage& image, int x, int y) {
    return (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3;
}

// Foreground is attribute bits 0-3, background bits 4-6 (bit 7 selects blinking by default; the
// picture shows a blinking cell in its visible phase). The ninth pixel column repeats the eighth
// for codes C0h-DFh, the line-drawing range, and is background for all others.
RgbImage render_text_screen(const TextScreen& screen, const ConsoleFont& font);

// The part of `image` from pixel (left, top), width x height, each pixel made scale x scale.
RgbImage crop_and_scale(const RgbImage& image, int left, int top, int width, int height, int scale);
