// Watches the emulated screen as a monitor would, once per VGA frame, and hands on every picture
// that differs from the one before, with the time it appeared.
#pragma once

#include "platform/host/rgb_image.hpp"
#include "platform/host/screen_watch.hpp"

#include <cstdint>
#include <functional>

class Machine;

class ScreenCapture {
public:
    using Consumer = std::function<void(const RgbImage& image, uint64_t shown_at_clock)>;

    ScreenCapture(Machine& machine, Consumer consumer);
    // After the program has ended: the last picture, if it is new.
    void capture_final();

private:
    void look(uint64_t clock_count);

    Machine& machine_;
    Consumer consumer_;
    RgbImage last_;
    ScreenWatch watch_;
};
