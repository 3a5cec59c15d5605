// The PC speaker's drive: an AND gate of PIT channel 2's output and port 61h's speaker data bit.
// The gate's output is the speaker line; this is the one place that knows its level, and every
// change of it is handed on as a transition, in clock order.
#pragma once

#include "platform/host/speaker_transition.hpp"

#include <cstdint>

class Speaker {
public:
    // Twice a tick while the speaker talks: with the data bit set, the line follows the pin.
    void set_channel2_output(uint64_t clock, bool high) {
        if (high == channel2_output_) {
            return;
        }
        channel2_output_ = high;
        if (heard_through_gate_ != nullptr) {
            heard_through_gate_(listener_, {clock, line_of(high, true)});
        }
    }
    void set_data_enabled(uint64_t clock, bool enabled) {
        const uint8_t before = line_level();
        data_enabled_ = enabled;
        update_heard_through_gate();
        const uint8_t after = line_level();
        if (after != before && heard_ != nullptr) {
            heard_(listener_, {clock, after});
        }
    }

    uint8_t line_level() const { return line_of(channel2_output_, data_enabled_); }

    // The line's one listener, told of every change: a plain function and its object, not a
    // std::function, since the line changes twice a tick while the speaker talks.
    using LineListener = void (*)(void* listener, const SpeakerTransition& transition);
    void connect_listener(LineListener heard, void* listener) {
        heard_ = heard;
        listener_ = listener;
        update_heard_through_gate();
    }
    void disconnect_listener() { connect_listener(nullptr, nullptr); }
    bool has_listener() const { return heard_ != nullptr; }

private:
    static uint8_t line_of(bool channel2_output, bool data_enabled) { return channel2_output && data_enabled ? 1 : 0; }
    void update_heard_through_gate() { heard_through_gate_ = data_enabled_ ? heard_ : nullptr; }

    // As the BIOS leaves them: channel 2 idle with its output high, the speaker disconnected.
    bool channel2_output_ = true;
    bool data_enabled_ = false;
    LineListener heard_ = nullptr;
    void* listener_ = nullptr;
    // The listener while the data bit lets the pin through the gate, else null: what the pin's
    // every change asks.
    LineListener heard_through_gate_ = nullptr;
};
