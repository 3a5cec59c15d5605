/*
 * Looks at the VGA at each frame start and calls the listener only if the change count or blink
 * phase differs from the last look's.
 */
#include "platform/host/screen_watch.hpp"

#include "platform/host/machine.hpp"
#include "platform/host/vga_scanout.hpp"

ScreenWatch::ScreenWatch(Machine& machine, uint64_t first_frame_number, Listener listener)
    : machine_(machine), listener_(std::move(listener)) {
    schedule(first_frame_number);
}

void ScreenWatch::schedule(uint64_t frame_number) {
    machine_.at(vga_frame_start_clock(frame_number), [this, frame_number] {
        look_now();
        schedule(frame_number + 1);
    });
}

void ScreenWatch::look_now() {
    const uint64_t now = machine_.now();
    const uint64_t change_count = machine_.vga.change_count();
    const uint64_t blink_phase = vga_blink_phase(now);
    const bool vga_changed = last_change_count_ != change_count;
    // Both remembered values start empty, which equals no number, so the first look reports with
    // vga_changed true.
    if (!vga_changed && last_blink_phase_ == blink_phase) {
        return;
    }
    // Stored before the call, so a look_now() from inside the listener does not report the same
    // change twice.
    last_change_count_ = change_count;
    last_blink_phase_ = blink_phase;
    listener_(now, vga_changed);
}
