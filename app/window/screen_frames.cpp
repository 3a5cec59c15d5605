#include "app/window/screen_frames.hpp"

#include "platform/host/vga_scanout.hpp"

uint32_t scan_out_changed_rows(const ScreenFrame& frame, RgbImage& picture) {
    constexpr uint32_t ALL_ROWS = ~0u;
    const uint32_t rows = frame.vga_changed || picture.rgb.empty() ? ALL_ROWS : vga_blinking_rows(frame.vga);
    vga_scanout_row_set(frame.vga, frame.clock_count, rows, picture);
    return rows;
}
