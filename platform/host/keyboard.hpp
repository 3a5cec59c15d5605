// The keyboard controller: key strokes arrive at their clock counts, one at a time through the
// controller's output buffer, each raising IRQ 1 for the BIOS's keyboard handler. A key stroke is
// given as the word the BIOS stores for it (scan code high, character low).
#pragma once

#include <cstdint>
#include <deque>
#include <limits>

struct KeyStroke {
    uint64_t clock_count;
    uint16_t bios_word;
};

class Pic;

class Keyboard {
public:
    static constexpr uint64_t NEVER = std::numeric_limits<uint64_t>::max();

    // Key strokes after those already queued, in time order.
    void queue(KeyStroke stroke);
    // No key strokes will be queued after those already there (the script has ended).
    void close_input() { input_closed_ = true; }
    bool input_finished() const { return input_closed_ && pending_.empty() && !buffer_full_; }

    uint64_t next_event_clock() const;
    // Moves the next key stroke due by `now` into the output buffer and requests IRQ 1.
    void process(uint64_t now, Pic& pic);
    // The BIOS handler reads the output buffer (port 60h), which frees it for the next stroke.
    uint16_t read_output_buffer();

private:
    std::deque<KeyStroke> pending_;
    bool input_closed_ = false;
    bool buffer_full_ = false;
    uint16_t output_buffer_ = 0;
    uint64_t last_read_clock_ = 0;
};
