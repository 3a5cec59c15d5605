// The keyboard and its controller. Key strokes arrive at their clock counts as keys pressed and
// released; the keyboard sends each as its scan codes (make or break, E0h before a grey key's),
// one at a time through the controller's output buffer at port 60h, each raising IRQ 1 for the
// BIOS's handler. Like a PC keyboard it repeats the key pressed last while that key stays down.
#pragma once

#include "platform/host/clock.hpp"
#include "platform/host/pc_keys.hpp"

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

struct KeyAction {
    enum class Kind : uint8_t { press, release };
    Kind kind = Kind::press;
    PcKey key;  // no key (make code 0) only for a press with a word of its own
    // A word for the BIOS to store as it is instead of translating the key: for a character the
    // user's layout types that no key of a US keyboard gives, or a script's bare character code.
    std::optional<uint16_t> bios_word;

    bool operator==(const KeyAction&) const = default;
};

// What happens on the keyboard at one moment: keys pressed and released, in this order.
struct KeyStroke {
    uint64_t clock_count = 0;
    std::vector<KeyAction> actions;
};

class Keyboard {
public:
    static constexpr uint64_t NEVER = std::numeric_limits<uint64_t>::max();
    // A PC keyboard's typematic rate at power on: the first repeat half a second after the press,
    // then 10.9 a second.
    static constexpr uint64_t REPEAT_DELAY_CLOCKS = PIT_CLOCK_HZ / 2;
    static constexpr uint64_t REPEAT_INTERVAL_CLOCKS = PIT_CLOCK_HZ * 10 / 109;

    // Key strokes after those already queued, in time order.
    void queue(KeyStroke stroke);
    // No key strokes will be queued after those already there (the script has ended).
    void close_input() { input_closed_ = true; }
    bool input_finished() const;

    uint64_t next_event_clock() const { return next_event_clock_; }
    // Puts the next code due by `now` into the free output buffer; true when it did, which is the
    // controller raising its IRQ 1 line. The codes of one stroke follow each other as fast as the
    // BIOS reads them; the next stroke starts on a later clock.
    bool process(uint64_t now) { return next_event_clock_ <= now && deliver_next_code(now); }
    // Port 60h: the BIOS handler reads the code, which frees the buffer for the next one.
    uint8_t read_data(uint64_t now);
    // The word that came with the code read last, for the BIOS to store as it is.
    std::optional<uint16_t> word_read() const { return word_read_; }

private:
    struct Code {
        uint8_t value = 0;
        std::optional<uint16_t> bios_word;
    };

    // Asked for at every clock the machine moves to, so worked out only when the state changes.
    uint64_t find_next_event_clock() const;
    bool deliver_next_code(uint64_t now);
    void start_stroke(const std::vector<KeyAction>& actions, uint64_t now);
    // The scan codes of a key going down or up, after those still to be sent.
    void queue_codes(const KeyAction& action);

    std::deque<KeyStroke> pending_;
    std::deque<Code> sending_;  // the rest of the stroke under way
    std::optional<KeyAction> repeating_;
    uint64_t next_repeat_clock_ = 0;
    uint64_t stroke_clock_ = 0;
    uint64_t earliest_stroke_clock_ = 0;
    bool input_closed_ = false;
    bool buffer_full_ = false;
    Code output_buffer_;
    std::optional<uint16_t> word_read_;
    uint64_t next_event_clock_ = NEVER;
};
