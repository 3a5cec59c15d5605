// Measures how closely each way of making PCM of the speaker line matches the oracle (the line
// rendered per clock and resampled by libsoxr at very high quality): error below signal in dB over
// 100 Hz - 20 kHz, side by side, at divisors 50, 60 and 70, for two lines: one utterance of the
// test voice as utterance_line() models it, and one utterance of the real program speaking the
// shipped voice on the emulated PC (the line as the machine made it, start to end of the run).
#include <cstdio>

#include "bench/program/program_run.hpp"
#include "bench/sound/speaker_shortcuts.hpp"
#include "platform/host/clock.hpp"
#include "platform/host/speaker_synth.hpp"
#include "testing/band_snr.hpp"
#include "testing/speaker_oracle.hpp"
#include "testing/utterance_line.hpp"

namespace {

constexpr double LOW_HZ = 100.0;
constexpr double HIGH_HZ = 20'000.0;
constexpr uint64_t LEAD_CLOCKS = PIT_CLOCK_HZ / 20;
// Silence after the line's last change, for the DC blocker to settle.
constexpr uint64_t TAIL_CLOCKS = PIT_CLOCK_HZ / 2;
constexpr uint16_t DIVISORS[] = {50, 60, 70};

void print_heading(const char* what) {
    std::printf("%s\n%-8s %14s %14s %14s\n", what, "divisor", "synthesis dB", "sampling dB", "averaging dB");
}

void print_row(uint16_t divisor, const std::vector<SpeakerTransition>& transitions) {
    const uint64_t end_clock_count = transitions.back().clock_count + TAIL_CLOCKS;
    const std::vector<float> oracle = render_oracle(transitions, end_clock_count);
    const auto snr_db = [&](const std::vector<float>& rendering) {
        return band_snr_db(oracle, rendering, SpeakerSynth::OUTPUT_RATE_HZ, LOW_HZ, HIGH_HZ);
    };
    std::printf("%-8u %14.1f %14.1f %14.1f\n", divisor, snr_db(render_synthesis_aligned(transitions, end_clock_count)),
                snr_db(render_by_sampling(transitions, end_clock_count)),
                snr_db(render_by_averaging(transitions, end_clock_count)));
    std::fflush(stdout);
}

}  // namespace

int main() {
    std::printf("SNR against the oracle, %g Hz - %g kHz\n\n", LOW_HZ, HIGH_HZ / 1000.0);
    const std::vector<uint8_t> voice = make_test_voice(HEARD_SAMPLE_COUNT);
    print_heading("The modelled line of one utterance of the test voice");
    for (const uint16_t divisor : DIVISORS) {
        print_row(divisor, utterance_line(voice, divisor, LEAD_CLOCKS).transitions);
    }
    std::printf("\n");
    print_heading("The program on the emulated PC, one utterance of data/varkint.dat");
    for (const uint16_t divisor : DIVISORS) {
        print_row(divisor, run_utterance_line(divisor).transitions);
    }
    return 0;
}
