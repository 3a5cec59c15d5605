// System control port B (61h): bit 0 is the gate of PIT channel 2, bit 1 lets channel 2's output
// through to the speaker; the other bits read back what was written. The port only holds the
// byte; the Machine wires its two bits to the timer and the speaker.
#pragma once

#include <cstdint>

class SpeakerPort {
public:
    void write(uint8_t value) { value_ = value; }
    uint8_t read() const { return value_; }

    bool channel2_gate() const { return (value_ & GATE_BIT) != 0; }
    bool speaker_data() const { return (value_ & SPEAKER_DATA_BIT) != 0; }

private:
    static constexpr uint8_t GATE_BIT = 0x01;
    static constexpr uint8_t SPEAKER_DATA_BIT = 0x02;

    uint8_t value_ = 0;
};
