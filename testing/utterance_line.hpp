#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/host/speaker_transition.hpp"

// The speaker line of one utterance, as the program makes it on a PC: a tick every `divisor`
// clocks, each tick's sample byte b giving a count v = b >> 2 to PIT channel 2 in mode 0. A count
// makes the line low at the tick and high again v + 1 clocks later; a count of 0 is not written
// and changes nothing (a pulse still running ends at its time). A count longer than the period
// keeps the line low into the next tick, where a new count starts afresh.
// Around it: the speaker is enabled (the line rises from rest), the control word sets the line
// low, the first tick comes a period later; a period after the last tick the speaker port is
// restored and the line falls back to rest.
struct UtteranceLine {
    std::vector<SpeakerTransition> transitions;
    uint64_t end_clock_count = 0;  // where the speaker port is restored
};

constexpr uint64_t CONTROL_WORD_DELAY_CLOCKS = 24;

UtteranceLine utterance_line(std::span<const uint8_t> samples, uint16_t divisor, uint64_t speaker_on_clock_count);

// A deterministic voice-like sample buffer: a gliding pitch with formant-shaped harmonics in
// three syllables, a hiss between the last two, silence (128) around them.
std::vector<uint8_t> make_test_voice(size_t sample_count);

// The number of samples the program plays of a buffer.
constexpr size_t HEARD_SAMPLE_COUNT = 29'700;
