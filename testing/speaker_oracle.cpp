/*
 * Renders speaker transitions in two ways so that they can be compared sample by sample.
 * render_oracle expands them to one level per clock, resamples that with libsoxr and passes the
 * result through to_speaker_output. render_synthesis_aligned feeds the same transitions to
 * SpeakerSynth and cuts off its latency. Both take their length from oracle_sample_count.
 */
#include "testing/speaker_oracle.hpp"

#include <soxr.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/host/clock.hpp"
#include "platform/host/dc_blocker.hpp"
#include "platform/host/speaker_synth.hpp"

std::vector<uint8_t> line_per_clock(std::span<const SpeakerTransition> transitions, uint64_t end_clock_count) {
    std::vector<uint8_t> levels(end_clock_count, 0);
    uint64_t from = 0;
    uint8_t level = 0;
    // A level holds from its own clock up to the next transition: 1 at clock 3 and 0 at clock 5,
    // with an end of 8, gives 0 0 0 1 1 0 0 0. The transitions must be in ascending order, or the
    // fill would run backwards. Those past the end are clamped and fill nothing.
    for (const SpeakerTransition& transition : transitions) {
        const uint64_t to = std::min(transition.clock_count, end_clock_count);
        std::fill(levels.begin() + static_cast<ptrdiff_t>(from), levels.begin() + static_cast<ptrdiff_t>(to), level);
        from = to;
        level = transition.level;
    }
    std::fill(levels.begin() + static_cast<ptrdiff_t>(from), levels.end(), level);
    return levels;
}

uint64_t oracle_sample_count(uint64_t end_clock_count) {
    // Multiplying before dividing keeps the precision; the integer division drops a partial last
    // sample.
    return end_clock_count * SpeakerSynth::OUTPUT_RATE_HZ / PIT_CLOCK_HZ;
}

std::vector<float> to_speaker_output(std::span<const double> line_at_output_rate) {
    DcBlocker dc_blocker(SpeakerSynth::OUTPUT_RATE_HZ);
    std::vector<float> output(line_at_output_rate.size(), 0.0f);
    double previous = 0.0;
    for (size_t i = 0; i < output.size(); ++i) {
        // The DC blocker takes changes, not levels. Since `previous` starts at 0, a line that
        // begins high enters as a step.
        const double change = line_at_output_rate[i] - previous;
        previous = line_at_output_rate[i];
        output[i] = static_cast<float>(SpeakerSynth::STEP_AMPLITUDE * dc_blocker.process_change(change));
    }
    return output;
}

std::vector<float> render_oracle(std::span<const SpeakerTransition> transitions, uint64_t end_clock_count) {
    const std::vector<uint8_t> levels = line_per_clock(transitions, end_clock_count);
    // libsoxr is given floating-point input, so the byte levels are widened first.
    const std::vector<float> clock_rate(levels.begin(), levels.end());
    std::vector<double> resampled(oracle_sample_count(end_clock_count), 0.0);

    const soxr_io_spec_t sample_formats = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT64_I);
    // By default libsoxr lets its pass band droop towards the edge (1.8e-4 at 20 kHz, which alone
    // would cap the agreement near 76 dB at divisor 60, whose carrier sits at 19.9 kHz). Without
    // that roll-off the same 28-bit quality is flat to 6e-7 up to 20 kHz.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_ROLLOFF_NONE);
    size_t produced = 0;
    const soxr_error_t error = soxr_oneshot(static_cast<double>(PIT_CLOCK_HZ), SpeakerSynth::OUTPUT_RATE_HZ, 1,
                                            clock_rate.data(), clock_rate.size(), nullptr, resampled.data(),
                                            resampled.size(), &produced, &sample_formats, &quality, nullptr);
    if (error != nullptr) throw std::runtime_error(std::string("libsoxr: ") + error);
    // libsoxr reports how many samples it wrote, which may be fewer than asked for; the unused
    // tail is dropped.
    resampled.resize(produced);
    return to_speaker_output(resampled);
}

std::vector<float> render_synthesis_aligned(std::span<const SpeakerTransition> transitions, uint64_t end_clock_count) {
    SpeakerSynth synth;
    for (const SpeakerTransition& transition : transitions) {
        // A transition at or after the end is left out, as line_per_clock does, so the line holds
        // its last level through the extra latency samples.
        if (transition.clock_count < end_clock_count) synth.add_transition(transition);
    }
    const uint64_t sample_count = oracle_sample_count(end_clock_count);
    // The synthesis runs late by LATENCY_SAMPLES, so that many more are rendered and the same
    // number removed from the front.
    const uint64_t wanted = sample_count + SpeakerSynth::LATENCY_SAMPLES;
    // The clock of the last wanted sample, rounded up.
    const uint64_t last_clock =
        ((wanted - 1) * PIT_CLOCK_HZ + SpeakerSynth::OUTPUT_RATE_HZ - 1) / SpeakerSynth::OUTPUT_RATE_HZ;
    std::vector<float> output;
    synth.render_until(std::max(last_clock, end_clock_count), output);
    output.erase(output.begin(), output.begin() + SpeakerSynth::LATENCY_SAMPLES);
    // Rendering to a rounded-up clock can yield a surplus, which is cut here to match the oracle's
    // length.
    output.resize(sample_count);
    return output;
}
