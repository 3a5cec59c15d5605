// Looks at the VGA as a monitor does, once per 70 Hz frame, and reports each frame in which the
// picture may have changed: the adapter was written to since the last report, or the blinking
// characters and the cursor moved on to their next phase.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

class Machine;

class ScreenWatch {
public:
    // `vga_changed` is false when only the blink phase moved on.
    using Listener = std::function<void(uint64_t clock_count, bool vga_changed)>;

    // Watches from the start of frame `first_frame_number` on.
    ScreenWatch(Machine& machine, uint64_t first_frame_number, Listener listener);

    // The same look at the machine's present moment, outside the frames (after the program ended).
    void look_now();

private:
    void schedule(uint64_t frame_number);

    Machine& machine_;
    Listener listener_;
    std::optional<uint64_t> last_change_count_;
    std::optional<uint64_t> last_blink_phase_;
};
