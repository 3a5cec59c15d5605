#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/host/speaker_transition.hpp"

// The reference the speaker synthesis is measured against: the line rendered exactly, one value
// per PIT clock, then resampled to 48 kHz by libsoxr at its very high quality (without its
// pass-band roll-off, so that it is flat across the band we measure), through the same
// DC blocker and gain as the synthesis. Sample n is the line as heard at clock
// n * PIT_CLOCK_HZ / OUTPUT_RATE_HZ, with no latency.

// The line's level during each clock of [0, end_clock_count).
std::vector<uint8_t> line_per_clock(std::span<const SpeakerTransition> transitions, uint64_t end_clock_count);

// The output samples whose instants fall before `end_clock_count`.
uint64_t oracle_sample_count(uint64_t end_clock_count);

std::vector<float> render_oracle(std::span<const SpeakerTransition> transitions, uint64_t end_clock_count);

// The same span through SpeakerSynth in one go, its latency taken off: sample for sample
// comparable with render_oracle.
std::vector<float> render_synthesis_aligned(std::span<const SpeakerTransition> transitions, uint64_t end_clock_count);

// What the DC blocker and gain make of a 48 kHz rendering of the line (0 or 1 per sample, or
// any level between): shared by the oracle and the shortcuts measured beside it.
std::vector<float> to_speaker_output(std::span<const double> line_at_output_rate);
