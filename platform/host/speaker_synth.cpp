#include "platform/host/speaker_synth.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

#include "platform/host/clock.hpp"

namespace {

// Clock counts become output positions as clock * SAMPLES_PER_RATIO / CLOCKS_PER_RATIO, in exact
// integer arithmetic so that no phase drifts however long the machine runs.
constexpr uint64_t RATE_GCD = std::gcd(PIT_CLOCK_HZ, uint64_t{SpeakerSynth::OUTPUT_RATE_HZ});
constexpr uint64_t SAMPLES_PER_RATIO = SpeakerSynth::OUTPUT_RATE_HZ / RATE_GCD;
constexpr uint64_t CLOCKS_PER_RATIO = PIT_CLOCK_HZ / RATE_GCD;

struct OutputPosition {
    uint64_t sample;           // the output sample at or before the clock
    uint64_t fraction_scaled;  // how far past it, in units of 1 / CLOCKS_PER_RATIO sample
};

OutputPosition output_position(uint64_t clock_count) {
    const uint64_t whole_ratios = clock_count / CLOCKS_PER_RATIO;
    const uint64_t rest_scaled = (clock_count % CLOCKS_PER_RATIO) * SAMPLES_PER_RATIO;
    return {whole_ratios * SAMPLES_PER_RATIO + rest_scaled / CLOCKS_PER_RATIO,
            rest_scaled % CLOCKS_PER_RATIO};
}

}  // namespace

uint64_t SpeakerSynth::final_sample_count(uint64_t clock_count) {
    return output_position(clock_count).sample + 1;
}

void SpeakerSynth::add_transition(SpeakerTransition transition) {
    if (transition.level > 1) {
        throw std::invalid_argument("speaker line level " + std::to_string(transition.level) +
                                    " is neither 0 nor 1");
    }
    if (transition.clock_count < earliest_clock_count_) {
        throw std::invalid_argument(
            "speaker line change at clock " + std::to_string(transition.clock_count) +
            " is earlier than clock " + std::to_string(earliest_clock_count_) +
            ", which the synthesis has already reached");
    }
    earliest_clock_count_ = transition.clock_count;
    if (transition.level == level_) return;
    level_ = transition.level;

    const OutputPosition position = output_position(transition.clock_count);
    const uint64_t phase_scaled = position.fraction_scaled * speaker_step::PHASE_COUNT;
    const uint64_t phase = phase_scaled / CLOCKS_PER_RATIO;
    const double between_phases = static_cast<double>(phase_scaled % CLOCKS_PER_RATIO) /
                                  static_cast<double>(CLOCKS_PER_RATIO);
    const double direction = level_ == 1 ? 1.0 : -1.0;
    const double weight_here = direction * (1.0 - between_phases);
    const double weight_next = direction * between_phases;
    const speaker_step::Row& here = speaker_step::table()[phase];
    const speaker_step::Row& next = speaker_step::table()[phase + 1];

    // The first increment lands on the sample after the one at or before the clock, which has not
    // been emitted: render_until only emits samples at or before the clock it was given.
    const size_t first = static_cast<size_t>(position.sample + 1 - next_sample_);
    if (pending_.size() < first + speaker_step::INCREMENT_COUNT) {
        pending_.resize(first + speaker_step::INCREMENT_COUNT, 0.0);
    }
    double* target = pending_.data() + first;
    for (int i = 0; i < speaker_step::INCREMENT_COUNT; ++i) {
        target[i] += weight_here * here[i] + weight_next * next[i];
    }
}

size_t SpeakerSynth::render_until(uint64_t clock_count, std::vector<float>& output) {
    if (clock_count > earliest_clock_count_) earliest_clock_count_ = clock_count;
    const uint64_t final_count = final_sample_count(earliest_clock_count_);
    if (final_count <= next_sample_) return 0;
    const size_t count = static_cast<size_t>(final_count - next_sample_);

    const size_t start = output.size();
    output.resize(start + count);
    const size_t from_pending = std::min(count, pending_.size());
    for (size_t i = 0; i < count; ++i) {
        if (i < from_pending) band_limited_line_ += pending_[i];
        output[start + i] =
            static_cast<float>(STEP_AMPLITUDE * dc_blocker_.process(band_limited_line_));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(from_pending));
    next_sample_ = final_count;
    return count;
}
