/*
 * Draws each view of the sheet on an emulated PC and copies the part around the portrait into one
 * large picture. draw_portrait_sheet goes through the table of views; for each one screen_showing
 * sets up the machine, puts up the eye and mouth frames and the label, and returns the whole
 * screen, from which paste_view takes its enlarged cut-out.
 */
#include "tools/portrait_sheet/portrait_sheet.hpp"

#include "platform/host/machine.hpp"
#include "platform/host/vga_scanout.hpp"
#include "src/animation/blink.hpp"
#include "src/pc/timer.hpp"
#include "src/pc/vga_text.hpp"
#include "src/portrait/portrait.hpp"

#include <algorithm>
#include <string>

namespace {

constexpr int16_t PORTRAIT_COLUMN = 35;
constexpr int16_t PORTRAIT_ROW = 10;
constexpr int CELL_WIDTH = 9;
constexpr int CELL_HEIGHT = 16;
// What is shown of the screen for each frame: the portrait, a cell's margin, and a label row.
constexpr int VIEW_FIRST_COLUMN = PORTRAIT_COLUMN - 1;
constexpr int VIEW_COLUMNS = LAYOUT_COLUMNS + 2;
constexpr int VIEW_FIRST_ROW = PORTRAIT_ROW - 1;
constexpr int VIEW_ROWS = LAYOUT_ROWS + 2;
// The last row of the view, which is the first screen row below the portrait: 9 + (LAYOUT_ROWS +
// 2) - 1 = 10 + LAYOUT_ROWS.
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

// Each entry names its own place on the sheet, counted from 0. A column must stay below
// VIEWS_PER_ROW and a row below 2, as paste_view does not check its target.
const SheetView SHEET_VIEWS[] = {
    {"EYES_OPEN", EYES_OPEN, MOUTH_REST, 0, 0}, {"EYES_HALF", EYES_HALF, MOUTH_REST, 0, 1},
    {"EYES_SHUT", EYES_SHUT, MOUTH_REST, 0, 2}, {"MOUTH_REST", EYES_OPEN, MOUTH_REST, 1, 0},
    {"MOUTH_A", EYES_OPEN, MOUTH_A, 1, 1},      {"MOUTH_B", EYES_OPEN, MOUTH_B, 1, 2},
    {"MOUTH_C", EYES_OPEN, MOUTH_C, 1, 3},      {"MOUTH_D", EYES_OPEN, MOUTH_D, 1, 4},
    {"MOUTH_E", EYES_OPEN, MOUTH_E, 1, 5},      {"MOUTH_F", EYES_OPEN, MOUTH_F, 1, 6},
};

// The screen with the portrait shown in these frames and the label under it.
RgbImage screen_showing(const SheetView& view) {
    // A new machine for each view, so no frame or label carries over from the one before.
    Machine machine;
    portrait_show(PORTRAIT_COLUMN, PORTRAIT_ROW, blink_tick);
    set_tick_vector(system_tick_vector);  // the frames are set by hand, not by the blinking
    font_open();
    show_eyes(view.eyes);
    show_mouth(view.mouth);
    font_close();
    const std::string label = view.label;
    const int label_column = VIEW_FIRST_COLUMN + (VIEW_COLUMNS - static_cast<int>(label.size())) / 2;
    for (size_t i = 0; i < label.size(); ++i) {
        // Attribute 07h in the high byte is light grey on black. The cast to uint8_t keeps a
        // negative char from spreading its sign into the attribute.
        machine.memory.write16(TEXT_SCREEN_SEGMENT,
                               screen_offset(LABEL_ROW, static_cast<int16_t>(label_column + static_cast<int>(i))),
                               static_cast<uint16_t>(0x0700 | static_cast<uint8_t>(label[i])));
    }
    return vga_scanout(machine.vga, 0);
}

// left and top are sheet pixels. Dividing by SCALE makes each screen pixel a 2x2 block: x = 0 and
// 1 both read screen column 34 * 9 = 306, x = 2 and 3 read 307.
void paste_view(RgbImage& sheet, const RgbImage& screen, int left, int top) {
    const int view_width = VIEW_COLUMNS * CELL_WIDTH;
    const int view_height = VIEW_ROWS * CELL_HEIGHT;
    for (int y = 0; y < view_height * SCALE; ++y) {
        for (int x = 0; x < view_width * SCALE; ++x) {
            const int source_x = VIEW_FIRST_COLUMN * CELL_WIDTH + x / SCALE;
            const int source_y = VIEW_FIRST_ROW * CELL_HEIGHT + y / SCALE;
            const uint8_t* from = &screen.rgb[static_cast<size_t>((source_y * screen.width + source_x) * 3)];
            std::copy(from, from + 3, &sheet.rgb[static_cast<size_t>(((top + y) * sheet.width + left + x) * 3)]);
        }
    }
}

}  // namespace

RgbImage draw_portrait_sheet() {
    const int view_width = VIEW_COLUMNS * CELL_WIDTH * SCALE;
    const int view_height = VIEW_ROWS * CELL_HEIGHT * SCALE;
    RgbImage sheet;
    sheet.width = VIEWS_PER_ROW * view_width;
    sheet.height = 2 * view_height;
    // Filled with black, which is what remains in the four places to the right of the three eye
    // views.
    sheet.rgb.assign(static_cast<size_t>(sheet.width * sheet.height * 3), 0);
    for (const SheetView& view : SHEET_VIEWS) {
        paste_view(sheet, screen_showing(view), view.sheet_column * view_width, view.sheet_row * view_height);
    }
    return sheet;
}
