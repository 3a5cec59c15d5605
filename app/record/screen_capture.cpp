/*
 * Turns looks at the emulated screen into pictures for a consumer. ScreenWatch calls look, which
 * scans out the rows that may have changed and compares them with the picture last handed on. The
 * consumer is called only when something differs.
 */
#include "app/record/screen_capture.hpp"

#include "platform/host/machine.hpp"

#include <cstring>

ScreenCapture::ScreenCapture(Machine& machine, Consumer consumer)
    : machine_(machine),
      consumer_(std::move(consumer)),
      watch_(machine, vga_frame_number(machine.now()),
             [this](uint64_t clock_count, bool vga_changed) { look(clock_count, vga_changed); }) {}

void ScreenCapture::look(uint64_t clock_count, bool vga_changed) {
    const Vga& vga = machine_.vga;
    const uint32_t rows = changed_rows_.look(vga, clock_count, vga_changed);
    vga_scanout_row_set(vga, clock_count, rows, scanned_);
    changed_lines_.clear();
    // The first picture or a new size: rows cannot be compared, so the whole picture is handed on.
    if (scanned_.width != shown_.width || scanned_.height != shown_.height) {
        shown_ = scanned_;
        changed_lines_.push_back({0, shown_.height});
        consumer_(shown_, clock_count, changed_lines_);
        return;
    }
    // Of the rows scanned out, those that really look different; neighbours make one span.
    const int row_lines = shown_.height / TEXT_ROWS;
    const size_t row_bytes = static_cast<size_t>(shown_.width) * 3 * static_cast<size_t>(row_lines);
    for (int row = 0; row < TEXT_ROWS; ++row) {
        if ((rows >> row & 1) == 0) {
            continue;
        }
        uint8_t* shown_row = shown_.rgb.data() + static_cast<size_t>(row) * row_bytes;
        const uint8_t* scanned_row = scanned_.rgb.data() + static_cast<size_t>(row) * row_bytes;
        if (std::memcmp(shown_row, scanned_row, row_bytes) == 0) {
            continue;
        }
        // shown_ is brought up to date row by row, ready for the consumer and the next comparison.
        std::memcpy(shown_row, scanned_row, row_bytes);
        // end_line is exclusive. With 16 lines a row, changed rows 3 and 4 give 48 to 64, then one
        // span from 48 to 80.
        if (!changed_lines_.empty() && changed_lines_.back().end_line == row * row_lines) {
            changed_lines_.back().end_line += row_lines;
        } else {
            changed_lines_.push_back({row * row_lines, (row + 1) * row_lines});
        }
    }
    if (!changed_lines_.empty()) {
        consumer_(shown_, clock_count, changed_lines_);
    }
}

void ScreenCapture::capture_final() { watch_.look_now(); }
