// Watches the emulated screen as a monitor would, once per VGA frame, and hands on every picture
// that differs from the one before, with the time it appeared.
#pragma once

#include "platform/host/rgb_image.hpp"
#include "platform/host/screen_watch.hpp"
#include "platform/host/vga_scanout.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class Machine;

class ScreenCapture {
public:
    // The lines in `changed` (in order, apart) hold every difference from the picture handed on
    // before (all of it, the first time).
    using Consumer =
        std::function<void(const RgbImage& image, uint64_t shown_at_clock, std::span<const ImageLines> changed)>;

    ScreenCapture(Machine& machine, Consumer consumer);
    // After the program has ended: the last picture, if it is new.
    void capture_final();

private:
    void look(uint64_t clock_count, bool vga_changed);

    Machine& machine_;
    Consumer consumer_;
    RgbImage shown_;    // the picture handed on last
    RgbImage scanned_;  // the same, with the rows that may have changed scanned out anew
    ChangedRows changed_rows_;
    std::vector<ImageLines> changed_lines_;  // kept, so that a frame allocates nothing
    ScreenWatch watch_;
};
