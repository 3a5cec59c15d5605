#include "app/window/screen_frames.hpp"

#include "platform/host/vga_scanout.hpp"

uint32_t scan_out_changed_rows(const ScreenFrame& frame, RgbImage& picture) {
    constexpr uint32_t ALL_ROWS = ~0u;
    const uint32_t rows = frame.vga_changed || picture.rgb.empty() ? ALL_ROWS : vga_blinking_rows(frame.vga);
    for (int row = 0; row < 32; ++row) {
        if ((rows >> row & 1) == 0) {
            continue;
        }
        int end = row + 1;
        while (end < 32 && (rows >> end & 1) != 0) {
            ++end;
        }
        vga_scanout_rows(frame.vga, frame.clock_count, row, end, picture);
        row = end;
    }
    return rows;
}
