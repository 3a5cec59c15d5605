// How faithfully the program's voice comes out: the WAV the recorder writes of one utterance of
// the shipped voice, measured against the signal the samples stand for, beside what 6-bit
// quantisation alone would leave of the same samples.
//
// The intended signal: samples 0 .. 29,699 of data/varkint.dat, signed about 128, at the
// program's rate 1,193,182 / divisor, resampled by libsoxr (very high quality, flat pass band) to
// 48 kHz. The 6-bit signal: the same samples with their two low bits cleared (the pulse length
// the program gives the timer is the sample >> 2), resampled alike. Each is measured against the
// intended signal after the gain and fractional delay that fit it best, over 100 Hz - 8 kHz.
// Beside them, the pulse line itself: the machine's speaker line of the same run rendered by the
// oracle (exact, per clock, then libsoxr) over the same span, measured alike; and the WAV against
// that rendering, which is what the synthesis and the 16-bit file lose on top of the line.
//
// Measured twice: over the whole recording, and over the samples' span alone, which leaves out
// the line's steps around the utterance (the speaker switched on, the line resting high through
// the closing pause, switched off) and most of what the DC blocker makes of them.
#include <sndfile.h>
#include <soxr.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/program/program_run.hpp"
#include "platform/host/clock.hpp"
#include "platform/host/speaker_synth.hpp"
#include "testing/band_snr.hpp"
#include "testing/speaker_oracle.hpp"
#include "testing/utterance_line.hpp"

namespace {

constexpr double LOW_HZ = 100.0;
constexpr double HIGH_HZ = 8'000.0;
constexpr uint16_t DIVISORS[] = {50, 60, 70};
constexpr double OUTPUT_RATE_HZ = SpeakerSynth::OUTPUT_RATE_HZ;
// Escape a second after the utterance, so that the recording holds the speaker's fading after
// the line's last step as well.
constexpr const char* KEY_SCRIPT = "a@0.01 ESC@2.8";
// The samples' span is cut out with raised-cosine fades this long at either end.
constexpr size_t SPAN_FADE_SAMPLES = 240;  // 5 ms

std::vector<uint8_t> heard_samples() {
    const std::string path = shipped_voice_path();
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes(HEARD_SAMPLE_COUNT, 0);
    if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw std::runtime_error("cannot read " + std::to_string(HEARD_SAMPLE_COUNT) + " samples from " + path);
    }
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<float> resampled_to_output_rate(const std::vector<double>& samples, double rate_hz) {
    // Room to spare, so that soxr flushes its filter (see app/voice).
    std::vector<double> output(static_cast<size_t>(static_cast<double>(samples.size()) * OUTPUT_RATE_HZ / rate_hz) +
                               64);
    const soxr_io_spec_t sample_formats = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_ROLLOFF_NONE);
    size_t produced = 0;
    const soxr_error_t error =
        soxr_oneshot(rate_hz, OUTPUT_RATE_HZ, 1, samples.data(), samples.size(), nullptr, output.data(), output.size(),
                     &produced, &sample_formats, &quality, nullptr);
    if (error != nullptr) throw std::runtime_error(std::string("libsoxr: ") + error);
    return std::vector<float>(output.begin(), output.begin() + static_cast<ptrdiff_t>(produced));
}

// The samples as the signal they stand for, each first passed through `keep`.
template <typename Keep>
std::vector<float> signal_of(const std::vector<uint8_t>& samples, uint16_t divisor, Keep keep) {
    std::vector<double> centred(samples.size(), 0.0);
    for (size_t n = 0; n < samples.size(); ++n) centred[n] = static_cast<double>(keep(samples[n])) - 128.0;
    return resampled_to_output_rate(centred, static_cast<double>(PIT_CLOCK_HZ) / divisor);
}

std::vector<float> read_wav(const std::filesystem::path& path) {
    SF_INFO format = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &format);
    if (file == nullptr) throw std::runtime_error("cannot read " + path.string() + ": " + sf_strerror(nullptr));
    std::vector<float> frames(static_cast<size_t>(format.frames) * static_cast<size_t>(format.channels));
    const sf_count_t read = sf_readf_float(file, frames.data(), format.frames);
    sf_close(file);
    if (read != format.frames || format.channels != 1 || format.samplerate != static_cast<int>(OUTPUT_RATE_HZ)) {
        throw std::runtime_error(path.string() + " is not the recorder's 48 kHz mono sound");
    }
    return frames;
}

// What the recorder wrote, in this process, for one utterance at `divisor`.
std::vector<float> recorded_utterance(uint16_t divisor) {
    enter_shipped_data_directory();
    const TemporaryDirectory outputs;
    const std::filesystem::path wav = outputs.path() / "utterance.wav";
    const int status = run_recorder(
        {"--time", std::to_string(start_seconds_for_divisor(divisor)), "--keys", KEY_SCRIPT, "--wav", wav.string()});
    if (status != 0) throw std::runtime_error("the recorder ended with status " + std::to_string(status));
    return read_wav(wav);
}

AlignedSnr measure(const std::vector<float>& reference, const std::vector<float>& test) {
    return aligned_band_snr(reference, test, OUTPUT_RATE_HZ, LOW_HZ, HIGH_HZ);
}

struct Renderings {
    std::vector<float> intended;
    std::vector<float> six_bit;
    std::vector<float> wav;
    std::vector<float> pulse_line;
};

// `length` samples of `signal` from `first` on, faded in and out.
std::vector<float> span_of(const std::vector<float>& signal, double first, size_t length) {
    const auto offset = static_cast<ptrdiff_t>(std::lround(first));
    std::vector<float> span(length, 0.0f);
    for (size_t n = 0; n < length; ++n) {
        const ptrdiff_t source = offset + static_cast<ptrdiff_t>(n);
        if (source < 0 || source >= static_cast<ptrdiff_t>(signal.size())) continue;
        const size_t from_edge = std::min(n, length - 1 - n);
        const double fade =
            from_edge >= SPAN_FADE_SAMPLES
                ? 1.0
                : 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(from_edge) / SPAN_FADE_SAMPLES);
        span[n] = static_cast<float>(fade * signal[static_cast<size_t>(source)]);
    }
    return span;
}

void print_heading(const char* what) {
    std::printf("%s\n%-8s %8s %14s %9s %12s %10s %9s\n", what, "divisor", "WAV dB", "pulse line dB", "6-bit dB",
                "WAV-line dB", "WAV gain", "delay ms");
}

void print_row(uint16_t divisor, const Renderings& renderings) {
    const AlignedSnr wav = measure(renderings.intended, renderings.wav);
    std::printf("%-8u %8.1f %14.1f %9.1f %12.1f %10.1f %9.3f\n", divisor, wav.snr_db,
                measure(renderings.intended, renderings.pulse_line).snr_db,
                measure(renderings.intended, renderings.six_bit).snr_db,
                measure(renderings.pulse_line, renderings.wav).snr_db, wav.gain,
                1000.0 * wav.delay_samples / OUTPUT_RATE_HZ);
    std::fflush(stdout);
}

// Each rendering cut to where the intended signal lies in it.
Renderings samples_span(const Renderings& whole) {
    const size_t length = whole.intended.size();
    const auto span = [&](const std::vector<float>& rendering) {
        return span_of(rendering, measure(whole.intended, rendering).delay_samples, length);
    };
    return {span_of(whole.intended, 0.0, length), span(whole.six_bit), span(whole.wav), span(whole.pulse_line)};
}

}  // namespace

int main() {
    try {
        const std::vector<uint8_t> samples = heard_samples();
        std::vector<Renderings> runs;
        for (const uint16_t divisor : DIVISORS) {
            const ProgramLine line = run_utterance_line(divisor, KEY_SCRIPT);
            runs.push_back({signal_of(samples, divisor, [](uint8_t sample) { return sample; }),
                            signal_of(samples, divisor, [](uint8_t sample) { return sample >> 2 << 2; }),
                            recorded_utterance(divisor), render_oracle(line.transitions, line.end_clock_count)});
        }
        std::printf("Against the intended signal, %g Hz - %g kHz, after best gain and delay\n\n", LOW_HZ,
                    HIGH_HZ / 1000.0);
        print_heading("The whole recording");
        for (size_t i = 0; i < runs.size(); ++i) print_row(DIVISORS[i], runs[i]);
        std::printf("\n");
        print_heading("The samples' span alone (5 ms fades)");
        for (size_t i = 0; i < runs.size(); ++i) print_row(DIVISORS[i], samples_span(runs[i]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "voice_fidelity: %s\n", error.what());
        return 1;
    }
    return 0;
}
