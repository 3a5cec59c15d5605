// System control port B (61h): bit 0 gates PIT channel 2, bit 1 connects its output to the
// speaker; the other bits read back what was written. The speaker line is channel 2's output
// while bit 1 is set, and every change of it is handed to the sink as a transition.
#pragma once

#include "platform/host/speaker_transition.hpp"

#include <cstdint>
#include <functional>

class Pit;

class SpeakerPort {
public:
    explicit SpeakerPort(Pit& pit);

    void write(uint64_t now, uint8_t value);
    uint8_t read() const { return value_; }
    uint8_t line_level() const { return line_level_; }

    std::function<void(const SpeakerTransition&)> sink;

private:
    void update_line(uint64_t clock, bool channel2_output);

    Pit& pit_;
    uint8_t value_ = 0;
    uint8_t line_level_ = 0;
};
