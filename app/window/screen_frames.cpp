#include "app/window/screen_frames.hpp"

uint32_t ChangedRows::look(const Vga& vga, uint64_t clock_count, bool vga_changed) {
    const uint64_t blink_phase = vga_blink_phase(clock_count);
    uint32_t rows = blink_phase_ != blink_phase ? vga_blinking_rows(vga) : 0;
    if (vga_changed || !blink_phase_) {  // every row at the first look
        rows |= inputs_.rows_changed(vga);
    }
    blink_phase_ = blink_phase;
    return rows;
}

uint32_t scan_out_changed_rows(const ScreenFrame& frame, RgbImage& picture) {
    constexpr uint32_t ALL_ROWS = ~0u;
    const uint32_t rows = picture.rgb.empty() ? ALL_ROWS : frame.rows;
    vga_scanout_row_set(frame.vga, frame.clock_count, rows, picture);
    return rows;
}
