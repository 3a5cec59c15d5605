// What both halves of the audio output share: the time a count of samples lasts at its rate.
#pragma once

#include "app/window/audio_output.hpp"

#include <chrono>
#include <cstdint>

constexpr AudioOutput::Clock::duration samples_duration(uint64_t sample_count) {
    return std::chrono::duration_cast<AudioOutput::Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(sample_count) / AudioOutput::RATE_HZ));
}
