/*
 * Turns sample bytes into the times at which the speaker line changes level, and synthesises a
 * voice to use as such samples. The first function walks the ticks with at most one pending pulse,
 * whose rise is recorded only once a later tick time has passed it, so the transitions come out in
 * time order. The second sums harmonics and noise into a floating-point signal, then scales it by
 * its peak to bytes.
 */
#include "testing/utterance_line.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

UtteranceLine utterance_line(std::span<const uint8_t> samples, uint16_t divisor, uint64_t speaker_on_clock_count) {
    UtteranceLine line;
    uint8_t level = 0;
    // Dropping a change to the level already held keeps the transitions strictly alternating; the
    // first tick finds the line low after the control word and adds none.
    const auto change = [&](uint64_t clock_count, uint8_t new_level) {
        if (new_level == level) return;
        level = new_level;
        line.transitions.push_back({clock_count, new_level});
    };
    bool pulse_running = false;
    uint64_t pulse_end_clock_count = 0;
    // A pulse that ends before `clock_count` has raised the line by then.
    const auto finish_pulse_before = [&](uint64_t clock_count) {
        // A rise due exactly at the tick stays pending, so a new count there replaces it and no
        // zero-length high is recorded.
        if (pulse_running && pulse_end_clock_count < clock_count) {
            change(pulse_end_clock_count, 1);
            pulse_running = false;
        }
    };

    change(speaker_on_clock_count, 1);
    const uint64_t control_word_clock_count = speaker_on_clock_count + CONTROL_WORD_DELAY_CLOCKS;
    change(control_word_clock_count, 0);
    uint64_t tick_clock_count = control_word_clock_count + divisor;
    for (const uint8_t sample : samples) {
        const unsigned count = sample >> 2;
        finish_pulse_before(tick_clock_count);
        if (count != 0) {
            change(tick_clock_count, 0);
            pulse_running = true;
            // With the speaker on at 0 and a divisor of 60, the first tick is at 84. Sample 128
            // gives count 32 and a rise at 117, before the tick at 144; sample 255 gives 63 and a
            // rise at 148, which a nonzero next count overwrites.
            pulse_end_clock_count = tick_clock_count + count + 1;
        }
        tick_clock_count += divisor;
    }
    finish_pulse_before(tick_clock_count);
    change(tick_clock_count, 0);
    line.end_clock_count = tick_clock_count;
    return line;
}

std::vector<uint8_t> make_test_voice(size_t sample_count) {
    constexpr double rate_hz = 19'886.0;
    constexpr double two_pi = 2.0 * std::numbers::pi;
    constexpr double formants_hz[3] = {700.0, 1'200.0, 2'600.0};
    constexpr double bandwidths_hz[3] = {110.0, 160.0, 240.0};
    const double duration_s = static_cast<double>(sample_count) / rate_hz;
    // Syllables as raised-cosine swells: start and length in fractions of the buffer.
    constexpr double syllables[3][2] = {{0.04, 0.26}, {0.34, 0.22}, {0.70, 0.26}};
    // Fits the gap between the second syllable's end at 0.34 + 0.22 = 0.56 and the third's start
    // at 0.70.
    constexpr double hiss_from = 0.58;
    constexpr double hiss_to = 0.68;

    std::vector<double> signal(sample_count, 0.0);
    double phase = 0.0;
    uint32_t noise_state = 12345;
    double previous_noise = 0.0;
    for (size_t n = 0; n < sample_count; ++n) {
        const double t = static_cast<double>(n) / rate_hz;
        const double fraction = t / duration_s;
        const double pitch_hz = 125.0 + 35.0 * std::sin(two_pi * 0.9 * t);
        // Summed step by step because the pitch glides between 90 and 160 Hz; multiplying the
        // current pitch by the time would bend the frequency.
        phase += two_pi * pitch_hz / rate_hz;
        double envelope = 0.0;
        for (const auto& syllable : syllables) {
            const double x = (fraction - syllable[0]) / syllable[1];
            if (x > 0.0 && x < 1.0) envelope += 0.5 - 0.5 * std::cos(two_pi * x);
        }
        double voiced = 0.0;
        for (int harmonic = 1; harmonic * pitch_hz < 5'000.0; ++harmonic) {
            const double f = harmonic * pitch_hz;
            double weight = 0.0;
            for (int i = 0; i < 3; ++i) {
                const double detune = (f - formants_hz[i]) / bandwidths_hz[i];
                weight += 1.0 / (1.0 + detune * detune) / (i + 1);
            }
            voiced += weight * std::sin(harmonic * phase) / harmonic;
        }
        noise_state = noise_state * 1'664'525u + 1'013'904'223u;
        const double noise = static_cast<double>(noise_state >> 8) / (1 << 24) - 0.5;
        const double hiss = fraction > hiss_from && fraction < hiss_to
                                ? std::sin(std::numbers::pi * (fraction - hiss_from) / (hiss_to - hiss_from))
                                : 0.0;
        signal[n] = envelope * voiced + 0.6 * hiss * (noise - previous_noise);
        previous_noise = noise;
    }
    double peak = 0.0;
    for (const double value : signal) peak = std::max(peak, std::fabs(value));
    std::vector<uint8_t> samples(sample_count, 128);
    for (size_t n = 0; n < sample_count; ++n) {
        // The peak lands on 4 or 252, so every count is from 1 to 63.
        samples[n] = static_cast<uint8_t>(std::lround(128.0 + 124.0 * signal[n] / peak));
    }
    return samples;
}
