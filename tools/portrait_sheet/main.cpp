// portrait_sheet OUTPUT.png [FONT.psf[.gz]]
//
// Shows the portrait once for every eye frame and every mouth frame, as a VGA shows it in 80x25
// colour text mode, and writes the views side by side with their names as one PNG at twice the
// screen's size: the eye frames in the top row, the mouth frames below.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "src/portrait/artwork.hpp"
#include "tools/portrait_sheet/console_font.hpp"
#include "tools/portrait_sheet/png_file.hpp"
#include "tools/portrait_sheet/text_screen_image.hpp"

namespace {

constexpr int PORTRAIT_COLUMN = 35;
constexpr int PORTRAIT_ROW = 10;
constexpr uint16_t PORTRAIT_ATTRIBUTE = 0x0F00;  // bright white on black
constexpr uint16_t LABEL_ATTRIBUTE = 0x0700;
constexpr uint16_t BLANK_CELL = 0x0720;

// What is shown of the screen for each frame: the portrait, a cell's margin, and a label row.
constexpr int VIEW_FIRST_COLUMN = PORTRAIT_COLUMN - 1;
constexpr int VIEW_COLUMNS = LAYOUT_COLUMNS + 2;
constexpr int VIEW_FIRST_ROW = PORTRAIT_ROW - 1;
constexpr int VIEW_ROWS = LAYOUT_ROWS + 2;
constexpr int LABEL_ROW = VIEW_FIRST_ROW + VIEW_ROWS - 1;
constexpr int SCALE = 2;
constexpr int VIEWS_PER_ROW = 7;

struct SheetView {
    const char* label;
    const EyeFrame& eyes;
    const MouthFrame& mouth;
    int sheet_row;
    int sheet_column;
};

const SheetView SHEET_VIEWS[] = {
    {"EYES_OPEN", EYES_OPEN, MOUTH_REST, 0, 0}, {"EYES_HALF", EYES_HALF, MOUTH_REST, 0, 1},
    {"EYES_SHUT", EYES_SHUT, MOUTH_REST, 0, 2}, {"MOUTH_REST", EYES_OPEN, MOUTH_REST, 1, 0},
    {"MOUTH_A", EYES_OPEN, MOUTH_A, 1, 1},      {"MOUTH_B", EYES_OPEN, MOUTH_B, 1, 2},
    {"MOUTH_C", EYES_OPEN, MOUTH_C, 1, 3},      {"MOUTH_D", EYES_OPEN, MOUTH_D, 1, 4},
    {"MOUTH_E", EYES_OPEN, MOUTH_E, 1, 5},      {"MOUTH_F", EYES_OPEN, MOUTH_F, 1, 6},
};

void show_pieces(ConsoleFont& font, const uint8_t* codes, const uint8_t* bank_index, int piece_count) {
    for (int piece = 0; piece < piece_count; ++piece) font.glyph[codes[piece]] = frame_bank.glyph[bank_index[piece]];
}

// The font as it stands while the portrait is shown with these frames.
ConsoleFont font_showing(const ConsoleFont& system_font, const SheetView& view) {
    ConsoleFont font = system_font;
    for (int index = 0; index < FACE_CODE_COUNT; ++index) {
        font.glyph[face_codes[index]] = FACE_GLYPHS_ARTWORK.glyph[index];
    }
    show_pieces(font, EYE_CODES, view.eyes.bank_index, EYE_PIECE_COUNT);
    show_pieces(font, MOUTH_CODES, view.mouth.bank_index, MOUTH_PIECE_COUNT);
    return font;
}

TextScreen screen_showing(const std::string& label) {
    TextScreen screen;
    for (auto& row : screen.cell) {
        for (uint16_t& cell : row) cell = BLANK_CELL;
    }
    for (int row = 0; row < LAYOUT_ROWS; ++row) {
        for (int column = 0; column < LAYOUT_COLUMNS; ++column) {
            screen.cell[PORTRAIT_ROW + row][PORTRAIT_COLUMN + column] =
                static_cast<uint16_t>(FACE_LAYOUT_ARTWORK.cell[row][column] + PORTRAIT_ATTRIBUTE);
        }
    }
    const int label_column = VIEW_FIRST_COLUMN + (VIEW_COLUMNS - static_cast<int>(label.size())) / 2;
    for (size_t index = 0; index < label.size(); ++index) {
        screen.cell[LABEL_ROW][label_column + static_cast<int>(index)] =
            static_cast<uint16_t>(static_cast<uint8_t>(label[index]) + LABEL_ATTRIBUTE);
    }
    return screen;
}

void paste(RgbImage& sheet, const RgbImage& view, int left, int top) {
    for (int y = 0; y < view.height; ++y) {
        const uint8_t* from = view.rgb.data() + pixel_offset(view, 0, y);
        const size_t row_bytes = pixel_offset(view, view.width, 0);
        std::copy(from, from + row_bytes, sheet.rgb.data() + pixel_offset(sheet, left, top + y));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: portrait_sheet OUTPUT.png [FONT.psf[.gz]]\n"
                             "  FONT defaults to %s\n", DEFAULT_CONSOLE_FONT_PATH);
        return 2;
    }
    try {
        const ConsoleFont system_font = load_console_font(argc == 3 ? argv[2] : DEFAULT_CONSOLE_FONT_PATH);
        constexpr int view_width = VIEW_COLUMNS * CELL_WIDTH_PIXELS * SCALE;
        constexpr int view_height = VIEW_ROWS * CELL_HEIGHT_PIXELS * SCALE;
        RgbImage sheet;
        sheet.width = VIEWS_PER_ROW * view_width;
        sheet.height = 2 * view_height;
        sheet.rgb.assign(static_cast<size_t>(sheet.width) * static_cast<size_t>(sheet.height) * 3, 0);
        for (const SheetView& view : SHEET_VIEWS) {
            const RgbImage screen = render_text_screen(screen_showing(view.label), font_showing(system_font, view));
            const RgbImage shown = crop_and_scale(screen, VIEW_FIRST_COLUMN * CELL_WIDTH_PIXELS,
                                                  VIEW_FIRST_ROW * CELL_HEIGHT_PIXELS, VIEW_COLUMNS * CELL_WIDTH_PIXELS,
                                                  VIEW_ROWS * CELL_HEIGHT_PIXELS, SCALE);
            paste(sheet, shown, view.sheet_column * view_width, view.sheet_row * view_height);
        }
        write_png(argv[1], sheet);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "portrait_sheet: %s\n", error.what());
        return 1;
    }
    return 0;
}
