// Intel 8254 programmable interval timer: channel 0 (the system timer, raising IRQ 0) in modes 2
// and 3, channel 2 (the speaker) in mode 0, with the gate from port 61h bit 0.
#pragma once

#include <cstdint>

class PitChannel {
public:
    enum class Mode : uint8_t { interrupt_on_terminal_count = 0, rate_generator = 2, square_wave = 3 };
    static constexpr uint64_t NEVER = UINT64_MAX;

    // Power-on as the BIOS leaves it: mode 3 with the given count (0 stands for 65536), counting
    // from `start_clock` when the gate is high.
    void reset(Mode mode, uint32_t count, bool gate, uint64_t start_clock);

    void write_control(uint64_t now, uint8_t control_word);
    void write_data(uint64_t now, uint8_t byte);
    void set_gate(uint64_t now, bool gate_high);

    // Mode 0, the speaker's, on every edge: here; the periodic modes in the .cpp.
    bool output_at(uint64_t clock) const {
        if (!counting_) {
            return idle_output_;
        }
        if (mode_ == Mode::interrupt_on_terminal_count) {
            return !paused_ && clock >= origin_clock_ + count_;
        }
        return periodic_output_at(clock);
    }
    // The first clock after `clock` at which the output changes, or UINT64_MAX if it never will.
    uint64_t next_output_change_after(uint64_t clock) const {
        if (!counting_) {
            return NEVER;
        }
        if (mode_ == Mode::interrupt_on_terminal_count) {
            const uint64_t rise = origin_clock_ + count_;
            return (!paused_ && rise > clock) ? rise : NEVER;
        }
        return periodic_output_change_after(clock);
    }
    // The first clock after `clock` at which the output rises, or UINT64_MAX if it never will.
    uint64_t next_rising_edge_after(uint64_t clock) const;
    // The clocks from one rise to the next while they come a period apart (modes 2 and 3,
    // counting, gate high); 0 otherwise.
    uint32_t rising_edge_period() const {
        return counting_ && gate_ && mode_ != Mode::interrupt_on_terminal_count ? count_ : 0;
    }

    // Mode 0 loaded one byte at a time with the gate high, as the speaker's pulses come: the
    // count starts on the next clock and the output stays low until it has run out.
    bool takes_one_shot_counts() const {
        return mode_ == Mode::interrupt_on_terminal_count && access_ == Access::low_byte && gate_;
    }
    // Only where the channel takes one-shot counts. Returns the clock at which the output rises.
    uint64_t write_one_shot_count(uint64_t now, uint8_t byte) {
        count_ = byte == 0 ? 65536 : byte;
        counting_ = true;
        idle_output_ = false;
        paused_ = false;
        origin_clock_ = now + 1;
        return origin_clock_ + count_;
    }

    Mode mode() const { return mode_; }
    uint32_t period_clock_count() const { return count_; }
    bool counting() const { return counting_; }

private:
    bool periodic_output_at(uint64_t clock) const;
    uint64_t periodic_output_change_after(uint64_t clock) const;

    enum class Access : uint8_t { latch = 0, low_byte = 1, high_byte = 2, low_then_high = 3 };

    void start_counting(uint64_t write_clock);

    Mode mode_ = Mode::square_wave;
    Access access_ = Access::low_then_high;
    bool expecting_high_byte_ = false;
    uint16_t pending_low_byte_ = 0;
    uint32_t count_ = 65536;  // the programmed count, 0 already turned into 65536
    bool counting_ = false;   // a count has been written since the control word
    bool gate_ = true;
    bool idle_output_ = true;    // the output while not counting
    uint64_t origin_clock_ = 0;  // clock at which the count was loaded (write + 1), gate permitting
    // Mode 0 with the gate low: counting paused with this many clocks left.
    uint32_t paused_remaining_ = 0;
    bool paused_ = false;
};

class Pit {
public:
    // Channel 2's OUT pin as the caller wires it, given to every call that may change the pin:
    // `changed` gets `load`, the clock and the new level at every change (a write, a gate change,
    // the count's edges), in clock order. Passed, not kept: the timer holds no other device, and
    // where the caller's code is inlined the compiler sees the very function and calls it directly
    // (the pin changes twice a tick while the speaker talks).
    struct Channel2Pin {
        void (*changed)(void* load, uint64_t clock, bool level);
        void* load;
    };

    Pit();

    void write_port(uint64_t now, uint16_t port, uint8_t value, Channel2Pin pin);
    uint8_t read_port(uint64_t now, uint16_t port, Channel2Pin pin);
    void set_channel2_gate(uint64_t now, bool gate_high, Channel2Pin pin);

    // Brings channel 2's output up to `now` to its pin, in clock order.
    void settle(uint64_t now, Channel2Pin pin) {
        if (now >= channel2_next_change_) {
            if (channels_[2].mode() == PitChannel::Mode::interrupt_on_terminal_count) {
                // Mode 0 changes once after a load: the output rises at the end of the count, for
                // good. The speaker's every pulse ends so, here at every tick.
                drive_channel2_pin(channel2_next_change_, true, pin);
                channel2_next_change_ = PitChannel::NEVER;
                return;
            }
            settle_changes(now, pin);
        }
    }
    // The clock of the next rising edge of channel 0's output after `now` (the IRQ 0 request).
    uint64_t next_channel0_rising_edge_after(uint64_t now) const { return channels_[0].next_rising_edge_after(now); }
    const PitChannel& channel0() const { return channels_[0]; }
    const PitChannel& channel2() const { return channels_[2]; }

    // Writes channel 2's count register (port 42h), the speaker's every pulse. Channel 2 is
    // mostly settled already (the machine settles it at every clock it moves to), and the pin
    // is told last, so that this path needs nothing kept across a call.
    void write_channel2_data(uint64_t now, uint8_t value, Channel2Pin pin) {
        if (now >= channel2_next_change_) [[unlikely]] {
            settle_and_write_channel2_data(now, value, pin);
            return;
        }
        if (!channels_[2].takes_one_shot_counts()) [[unlikely]] {
            write_channel2_data_decoded(now, value, pin);
            return;
        }
        channel2_next_change_ = channels_[2].write_one_shot_count(now, value);
        drive_channel2_pin(now, false, pin);
    }

private:
    void settle_and_write_channel2_data(uint64_t now, uint8_t value, Channel2Pin pin);
    void write_channel2_data_decoded(uint64_t now, uint8_t value, Channel2Pin pin);
    void settle_changes(uint64_t now, Channel2Pin pin);
    void channel2_written(uint64_t now, Channel2Pin pin);
    void drive_channel2_output(uint64_t clock, Channel2Pin pin) {
        drive_channel2_pin(clock, channels_[2].output_at(clock), pin);
    }
    void drive_channel2_pin(uint64_t clock, bool level, Channel2Pin pin) {
        if (level != channel2_output_) {
            channel2_output_ = level;
            pin.changed(pin.load, clock, level);
        }
    }

    PitChannel channels_[3];
    // The first clock after the last settled one at which channel 2's output may change: until
    // then settling has nothing to do.
    uint64_t channel2_next_change_ = 0;
    bool channel2_output_ = true;  // as driven on the pin
};
