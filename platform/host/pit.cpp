#include "platform/host/pit.hpp"

#include "platform/host/machine_fault.hpp"
#include "src/pc/io_ports.hpp"

#include <cstdio>
#include <string>

void PitChannel::reset(Mode mode, uint32_t count, bool gate, uint64_t start_clock) {
    mode_ = mode;
    access_ = Access::low_then_high;
    expecting_high_byte_ = false;
    count_ = count == 0 ? 65536 : count;
    gate_ = gate;
    idle_output_ = true;
    counting_ = true;
    paused_ = false;
    origin_clock_ = start_clock;
}

void PitChannel::write_control(uint64_t now, uint8_t control_word) {
    const auto access = static_cast<Access>((control_word >> 4) & 3);
    if (access == Access::latch) {
        return;  // the counter latch command changes nothing of the count
    }
    uint8_t mode_bits = (control_word >> 1) & 7;
    if (mode_bits >= 6) {
        mode_bits = static_cast<uint8_t>(mode_bits - 4);  // 6 and 7 are aliases of 2 and 3
    }
    if (mode_bits != 0 && mode_bits != 2 && mode_bits != 3) {
        throw MachineFault("PIT mode " + std::to_string(mode_bits) + " is not modelled");
    }
    if ((control_word & 1) != 0) {
        throw MachineFault("PIT BCD counting is not modelled");
    }
    (void)now;
    mode_ = static_cast<Mode>(mode_bits);
    access_ = access;
    expecting_high_byte_ = false;
    counting_ = false;
    paused_ = false;
    // Writing the control word sets the output low in mode 0 and high in modes 2 and 3; the
    // channel then waits for its count.
    idle_output_ = mode_ != Mode::interrupt_on_terminal_count;
}

void PitChannel::write_data(uint64_t now, uint8_t byte) {
    switch (access_) {
    case Access::low_byte: count_ = byte; break;
    case Access::high_byte: count_ = static_cast<uint32_t>(byte) << 8; break;
    case Access::low_then_high:
        if (!expecting_high_byte_) {
            pending_low_byte_ = byte;
            expecting_high_byte_ = true;
            if (mode_ == Mode::interrupt_on_terminal_count) {
                counting_ = false;  // mode 0: the first byte stops the count, output low
                idle_output_ = false;
            }
            return;
        }
        expecting_high_byte_ = false;
        count_ = static_cast<uint32_t>(byte) << 8 | pending_low_byte_;
        break;
    case Access::latch: return;
    }
    if (count_ == 0) {
        count_ = 65536;
    }
    start_counting(now);
}

void PitChannel::start_counting(uint64_t write_clock) {
    // An 8254 loads the count on the first clock after the write.
    counting_ = true;
    origin_clock_ = write_clock + 1;
    paused_ = false;
    if (mode_ == Mode::interrupt_on_terminal_count) {
        idle_output_ = false;
        if (!gate_) {
            paused_ = true;
            paused_remaining_ = count_;
        }
    }
}

void PitChannel::set_gate(uint64_t now, bool gate_high) {
    if (gate_high == gate_) {
        return;
    }
    if (mode_ == Mode::interrupt_on_terminal_count) {
        if (counting_ && !gate_high && !paused_) {
            const uint64_t elapsed = now > origin_clock_ ? now - origin_clock_ : 0;
            if (elapsed < count_) {
                paused_ = true;
                paused_remaining_ = static_cast<uint32_t>(count_ - elapsed);
            }
        } else if (counting_ && gate_high && paused_) {
            paused_ = false;
            origin_clock_ = now - (count_ - paused_remaining_);
        }
    } else if (counting_) {
        // Modes 2 and 3: a low gate stops the count with the output high; the rising gate
        // reloads it on the next clock.
        idle_output_ = true;
        if (gate_high) {
            origin_clock_ = now + 1;
        }
    }
    gate_ = gate_high;
}

bool PitChannel::periodic_output_at(uint64_t clock) const {
    if (!gate_ || clock < origin_clock_) {
        return true;
    }
    const uint64_t position = (clock - origin_clock_) % count_;
    if (mode_ == Mode::rate_generator) {
        return position != count_ - 1;  // low for the one clock before the reload
    }
    return position < (count_ + 1) / 2;  // square wave: high for the longer half
}

uint64_t PitChannel::periodic_output_change_after(uint64_t clock) const {
    if (!gate_) {
        return NEVER;
    }
    if (clock < origin_clock_) {
        return mode_ == Mode::rate_generator ? origin_clock_ + count_ - 1 : origin_clock_ + (count_ + 1) / 2;
    }
    const uint64_t period_start = clock - (clock - origin_clock_) % count_;
    const uint64_t position = clock - period_start;
    const uint64_t fall = period_start + (mode_ == Mode::rate_generator ? count_ - 1 : (count_ + 1) / 2);
    const uint64_t rise = period_start + count_;
    return position < fall - period_start ? fall : rise;
}

uint64_t PitChannel::next_rising_edge_after(uint64_t clock) const {
    if (!counting_) {
        return NEVER;
    }
    if (mode_ == Mode::interrupt_on_terminal_count) {
        return next_output_change_after(clock);  // its only change is the rise at the terminal count
    }
    if (!gate_) {
        return NEVER;
    }
    // Modes 2 and 3 rise at each reload, a whole period after the load.
    if (clock < origin_clock_) {
        return origin_clock_ + count_;
    }
    return origin_clock_ + ((clock - origin_clock_) / count_ + 1) * count_;
}

Pit::Pit() {
    channels_[0].reset(PitChannel::Mode::square_wave, 0, true, 1);
    channels_[1].reset(PitChannel::Mode::rate_generator, 18, true, 1);
    // The BIOS leaves channel 2 ready for its beep, gate closed.
    channels_[2].reset(PitChannel::Mode::square_wave, 1331, false, 1);
    channel2_output_ = channels_[2].output_at(0);
    channel2_next_change_ = channels_[2].next_output_change_after(0);
}

void Pit::write_port(uint64_t now, uint16_t port, uint8_t value, Channel2Pin pin) {
    settle(now, pin);
    if (port == PIT_COMMAND_PORT) {
        const unsigned channel = value >> 6;
        if (channel == 3) {
            throw MachineFault("PIT read-back command is not modelled");
        }
        channels_[channel].write_control(now, value);
    } else {
        channels_[port - PIT_CHANNEL0_PORT].write_data(now, value);
    }
    channel2_written(now, pin);
}

void Pit::settle_and_write_channel2_data(uint64_t now, uint8_t value, Channel2Pin pin) {
    settle(now, pin);
    write_channel2_data(now, value, pin);
}

void Pit::write_channel2_data_decoded(uint64_t now, uint8_t value, Channel2Pin pin) {
    channels_[2].write_data(now, value);
    channel2_written(now, pin);
}

// After anything that may have changed channel 2's output at `now` or its next change.
void Pit::channel2_written(uint64_t now, Channel2Pin pin) {
    drive_channel2_output(now, pin);
    channel2_next_change_ = channels_[2].next_output_change_after(now);
}

uint8_t Pit::read_port(uint64_t now, uint16_t port, Channel2Pin pin) {
    settle(now, pin);
    char message[64];
    std::snprintf(message, sizeof message, "reading PIT port %02Xh is not modelled", port);
    throw MachineFault(message);
}

void Pit::set_channel2_gate(uint64_t now, bool gate_high, Channel2Pin pin) {
    settle(now, pin);
    channels_[2].set_gate(now, gate_high);
    channel2_written(now, pin);
}

void Pit::settle_changes(uint64_t now, Channel2Pin pin) {
    while (channel2_next_change_ <= now) {
        const uint64_t change = channel2_next_change_;
        drive_channel2_output(change, pin);
        channel2_next_change_ = channels_[2].next_output_change_after(change);
    }
}
