/*
 * Turns a text screen and a font into pixels, and cuts enlarged parts out of such pictures.
 * render_text_screen splits each cell into character and attribute, looks up the glyph and two
 * colours, and sets every dot of the cell. Both functions size their result first and then write
 * through put_pixel, which finds its bytes with pixel_offset.
 */
#include "tools/portrait_sheet/text_screen_image.hpp"

#include <stdexcept>

namespace {

struct Rgb {
    uint8_t red, green, blue;
};

// The sixteen colours of the VGA's default text-mode palette.
constexpr Rgb VGA_COLOURS[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

bool repeats_eighth_column(uint8_t code) { return code >= 0xC0 && code <= 0xDF; }

// Does no range check: the image must already have its full size and contain (x, y).
void put_pixel(RgbImage& image, int x, int y, Rgb colour) {
    const size_t offset = pixel_offset(image, x, y);
    image.rgb[offset] = colour.red;
    image.rgb[offset + 1] = colour.green;
    image.rgb[offset + 2] = colour.blue;
}

}  // namespace

RgbImage render_text_screen(const TextScreen& screen, const ConsoleFont& font) {
    RgbImage image;
    image.width = TEXT_COLUMNS * CELL_WIDTH_PIXELS;
    image.height = TEXT_ROWS * CELL_HEIGHT_PIXELS;
    image.rgb.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3, 0);
    for (int row = 0; row < TEXT_ROWS; ++row) {
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            const uint16_t cell = screen.cell[row][column];
            const auto code = static_cast<uint8_t>(cell & 0xFF);
            const auto attribute = static_cast<uint8_t>(cell >> 8);
            // Attribute 1Fh, for example, gives foreground 15, white, and background 1, blue.
            const Rgb foreground = VGA_COLOURS[attribute & 0x0F];
            const Rgb background = VGA_COLOURS[(attribute >> 4) & 0x07];
            for (int line = 0; line < CELL_HEIGHT_PIXELS; ++line) {
                const unsigned bits = font.glyph[code].scan_lines[line];
                const int y = row * CELL_HEIGHT_PIXELS + line;
                for (int dot = 0; dot < CELL_WIDTH_PIXELS; ++dot) {
                    // Bit 7 of a scan line is its leftmost dot, so dot 0 tests bit 7 and dot 7
                    // tests bit 0. For code C4h the ninth dot tests bit 0 again; for 41h it gets
                    // -1, which keeps it in the background colour.
                    const int source_dot = dot < 8 ? dot : (repeats_eighth_column(code) ? 7 : -1);
                    const bool lit = source_dot >= 0 && ((bits >> (7 - source_dot)) & 1U) != 0;
                    put_pixel(image, column * CELL_WIDTH_PIXELS + dot, y, lit ? foreground : background);
                }
            }
        }
    }
    return image;
}

RgbImage crop_and_scale(const RgbImage& image, int left, int top, int width, int height, int scale) {
    // A region may touch the edge: left 700 with width 20 fits an image 720 wide, while left 701
    // throws.
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || scale <= 0 || left + width > image.width ||
        top + height > image.height) {
        throw std::invalid_argument("crop_and_scale: the region lies outside the image");
    }
    RgbImage result;
    result.width = width * scale;
    result.height = height * scale;
    result.rgb.resize(static_cast<size_t>(result.width) * static_cast<size_t>(result.height) * 3);
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) {
            // Integer division repeats pixels: with left 10 and scale 2, x = 0 and 1 read column
            // 10, x = 2 and 3 read column 11.
            const size_t from = pixel_offset(image, left + x / scale, top + y / scale);
            put_pixel(result, x, y, Rgb{image.rgb[from], image.rgb[from + 1], image.rgb[from + 2]});
        }
    }
    return result;
}
