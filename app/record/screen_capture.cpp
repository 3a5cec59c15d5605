#include "app/record/screen_capture.hpp"

#include "platform/host/machine.hpp"
#include "platform/host/vga_scanout.hpp"

ScreenCapture::ScreenCapture(Machine& machine, Consumer consumer)
    : machine_(machine),
      consumer_(std::move(consumer)),
      watch_(machine, vga_frame_number(machine.now()), [this](uint64_t clock_count, bool) { look(clock_count); }) {}

void ScreenCapture::look(uint64_t clock_count) {
    RgbImage image = vga_scanout(machine_.vga, clock_count);
    if (image != last_) {
        consumer_(image, clock_count);
        last_ = std::move(image);
    }
}

void ScreenCapture::capture_final() { watch_.look_now(); }
