#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/host/speaker_transition.hpp"

// Two common ways to make PCM of the speaker line without band-limiting it, rendered from the
// same per-clock line as the oracle and given their best alignment with it (a clock's level
// counts from the middle of that clock, where the oracle places it).

// The line's level at each output instant.
std::vector<float> render_by_sampling(std::span<const SpeakerTransition> transitions, uint64_t end_clock_count);

// The line's mean level over the output period centred on each output instant.
std::vector<float> render_by_averaging(std::span<const SpeakerTransition> transitions, uint64_t end_clock_count);
