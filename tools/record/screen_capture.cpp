/*
 * Watches the emulated screen at each frame start and hands the consumer a picture only when it
 * differs from the last one handed over.
 */
#include "tools/record/screen_capture.hpp"

#include "platform/host/machine.hpp"
#include "platform/host/vga_scanout.hpp"

ScreenCapture::ScreenCapture(Machine& machine, Consumer consumer) : machine_(machine), consumer_(std::move(consumer)) {
    capture_frame(vga_frame_number(machine_.now()));
}

// Each callback books the next frame. It holds this, so the object must stay in place while the
// machine can still run it.
void ScreenCapture::capture_frame(uint64_t frame_number) {
    machine_.at(vga_frame_start_clock(frame_number), [this, frame_number] {
        look(machine_.now());
        capture_frame(frame_number + 1);
    });
}

void ScreenCapture::look(uint64_t clock_count) {
    const uint64_t change_count = machine_.vga.change_count();
    const uint64_t blink_phase = vga_blink_phase(clock_count);
    if (change_count == last_change_count_ && blink_phase == last_blink_phase_) {
        return;
    }
    last_change_count_ = change_count;
    last_blink_phase_ = blink_phase;
    RgbImage image = vga_scanout(machine_.vga, clock_count);
    // The change count can rise without altering the picture, so the pixels decide.
    if (image != last_) {
        consumer_(image, clock_count);
        last_ = std::move(image);
    }
}

void ScreenCapture::capture_final() { look(machine_.now()); }
