// Measures how closely each way of making PCM of the speaker line matches the oracle (the line
// rendered per clock and resampled by libsoxr at very high quality), for one utterance of the
// test voice at each divisor: error below signal in dB over 100 Hz - 20 kHz, side by side.
#include <cstdio>

#include "bench/sound/speaker_shortcuts.hpp"
#include "platform/host/clock.hpp"
#include "platform/host/speaker_synth.hpp"
#include "tests/sound/band_snr.hpp"
#include "tests/sound/speaker_oracle.hpp"
#include "tests/sound/utterance_line.hpp"

int main() {
    constexpr double low_hz = 100.0;
    constexpr double high_hz = 20'000.0;
    constexpr uint64_t lead_clocks = PIT_CLOCK_HZ / 20;
    constexpr uint64_t tail_clocks = PIT_CLOCK_HZ / 2;
    const std::vector<uint8_t> voice = make_test_voice(HEARD_SAMPLE_COUNT);

    std::printf("SNR against the oracle, %g Hz - %g kHz, one utterance of %zu samples\n", low_hz,
                high_hz / 1000.0, voice.size());
    std::printf("%-8s %14s %14s %14s\n", "divisor", "synthesis dB", "sampling dB", "averaging dB");
    for (const uint16_t divisor : {uint16_t{50}, uint16_t{60}, uint16_t{70}}) {
        const UtteranceLine line = utterance_line(voice, divisor, lead_clocks);
        const uint64_t end_clock_count = line.end_clock_count + tail_clocks;
        const std::vector<float> oracle = render_oracle(line.transitions, end_clock_count);
        const auto snr_db = [&](const std::vector<float>& rendering) {
            return band_snr_db(oracle, rendering, SpeakerSynth::OUTPUT_RATE_HZ, low_hz, high_hz);
        };
        std::printf("%-8u %14.1f %14.1f %14.1f\n", divisor,
                    snr_db(render_synthesis_aligned(line.transitions, end_clock_count)),
                    snr_db(render_by_sampling(line.transitions, end_clock_count)),
                    snr_db(render_by_averaging(line.transitions, end_clock_count)));
        std::fflush(stdout);
    }
    return 0;
}
