#pragma once

#include <cstdint>

// One change of the PC speaker line: PIT channel 2's output while port 61h connects it.
struct SpeakerTransition {
    uint64_t clock_count;  // PIT input clocks (1,193,182 Hz) since the machine started
    uint8_t level;         // 0 or 1; the line rests at 0

    bool operator==(const SpeakerTransition&) const = default;
};
