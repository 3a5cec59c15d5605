#pragma once

#include <cstdint>

// The one time base of the emulated PC: the PIT's input clock.
constexpr uint64_t PIT_CLOCK_HZ = 1'193'182;

constexpr uint64_t clock_count_from_seconds(double seconds) {
    return static_cast<uint64_t>(seconds * static_cast<double>(PIT_CLOCK_HZ) + 0.5);
}

constexpr double seconds_from_clock_count(uint64_t clock_count) {
    return static_cast<double>(clock_count) / static_cast<double>(PIT_CLOCK_HZ);
}
