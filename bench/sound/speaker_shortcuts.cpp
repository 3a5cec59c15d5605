/*
 * Turns the speaker's transitions into PCM in two simple ways, by picking one clock's level per
 * output sample or by averaging over the output period. Both expand the transitions to one level
 * per clock, fill a buffer sized by oracle_sample_count and finish with to_speaker_output, so only
 * the middle step differs.
 */
#include "bench/sound/speaker_shortcuts.hpp"

#include <algorithm>
#include <cmath>

#include "platform/host/clock.hpp"
#include "platform/host/speaker_synth.hpp"
#include "testing/speaker_oracle.hpp"

namespace {

// 1,193,182 / 48,000, about 24.86: not whole, so output instants fall between clocks.
constexpr double CLOCKS_PER_SAMPLE = static_cast<double>(PIT_CLOCK_HZ) / SpeakerSynth::OUTPUT_RATE_HZ;

}  // namespace

std::vector<float> render_by_sampling(std::span<const SpeakerTransition> transitions, uint64_t end_clock_count) {
    const std::vector<uint8_t> levels = line_per_clock(transitions, end_clock_count);
    std::vector<double> sampled(oracle_sample_count(end_clock_count), 0.0);
    for (size_t n = 0; n < sampled.size(); ++n) {
        // Nearest clock: sample 1 at 24.86 reads clock 25, sample 2 at 49.72 reads clock 50.
        // Instants past the end count as low.
        const auto clock = static_cast<size_t>(std::lround(static_cast<double>(n) * CLOCKS_PER_SAMPLE));
        sampled[n] = clock < levels.size() ? levels[clock] : 0.0;
    }
    return to_speaker_output(sampled);
}

std::vector<float> render_by_averaging(std::span<const SpeakerTransition> transitions, uint64_t end_clock_count) {
    const std::vector<uint8_t> levels = line_per_clock(transitions, end_clock_count);
    // high_before[m]: clocks spent high before clock m.
    std::vector<double> high_before(levels.size() + 1, 0.0);
    for (size_t m = 0; m < levels.size(); ++m) high_before[m + 1] = high_before[m] + levels[m];
    // Time spent high before instant t (clock m occupies [m - 1/2, m + 1/2)).
    const auto high_until = [&](double t) {
        const double from_start = std::clamp(t + 0.5, 0.0, static_cast<double>(levels.size()));
        const auto whole = static_cast<size_t>(from_start);
        const double part = from_start - static_cast<double>(whole);
        // With levels {0, 1, 1} and t = 1.0, from_start is 1.5: nothing high before clock 1, plus
        // half of clock 1, gives 0.5. At the very end `whole` equals levels.size(), where only
        // high_before has an entry.
        return high_before[whole] + (whole < levels.size() ? part * levels[whole] : 0.0);
    };
    std::vector<double> averaged(oracle_sample_count(end_clock_count), 0.0);
    for (size_t n = 0; n < averaged.size(); ++n) {
        const double centre = static_cast<double>(n) * CLOCKS_PER_SAMPLE;
        // Neighbouring windows meet edge to edge. The divisor stays a full period even where the
        // clamp cuts a window short, as at sample 0, so time outside the line counts as low.
        averaged[n] = (high_until(centre + 0.5 * CLOCKS_PER_SAMPLE) - high_until(centre - 0.5 * CLOCKS_PER_SAMPLE)) /
                      CLOCKS_PER_SAMPLE;
    }
    return to_speaker_output(averaged);
}
