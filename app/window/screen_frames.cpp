/*
 * Scans a frame's VGA state into a kept picture, treating an empty one as wholly stale.
 */
#include "app/window/screen_frames.hpp"

uint32_t scan_out_changed_rows(const ScreenFrame& frame, RgbImage& picture) {
    constexpr uint32_t ALL_ROWS = ~0u;
    const uint32_t rows = picture.rgb.empty() ? ALL_ROWS : frame.rows;
    vga_scanout_row_set(frame.vga, frame.clock_count, rows, picture);
    return rows;
}
