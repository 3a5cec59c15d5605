/*
 * Converts a sound file into the program's voice sample and runs the command line around that. The
 * output path is checked first; then the leading frames are read and the rest counted, and the
 * kept frames are mixed to mono, resampled, cut and turned into levels before being written. The
 * length used for the warning comes from the count of all frames, not from the frames kept.
 * Exceptions thrown on the way are caught in run_voice_command and become exit status 1.
 */
#include "app/voice/voice_convert.hpp"

#include "app/output/output_file.hpp"
#include "app/output/process_setup.hpp"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace voice {

// Rounds to the nearest sample: 120,800 frames at 48 kHz come to 50,046.4, so 50,046.
std::size_t program_length_samples(std::size_t frame_count, double input_rate_hz) {
    return static_cast<std::size_t>(std::llround(static_cast<double>(frame_count) * program_rate_hz / input_rate_hz));
}

std::vector<float> resample_to_program_rate(std::span<const float> mono, double input_rate_hz) {
    // soxr_oneshot can stop one input sample early, without flushing its filter, when the output
    // room is no more than what it will deliver (found at 48 kHz, 120,800 frames: 411 short).
    // With room to spare it consumes everything and delivers the rounded length.
    constexpr std::size_t output_slack_samples = 64;
    std::vector<float> resampled(program_length_samples(mono.size(), input_rate_hz) + output_slack_samples, 0.0f);
    // The empty result carries through to empty levels, which run_voice_command reports as a file
    // that holds no sound.
    if (mono.empty()) return {};
    // One-shot conversion defaults to low quality; input and output stay 32-bit float.
    const soxr_quality_spec_t high_quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t input_used = 0;
    std::size_t output_done = 0;
    const soxr_error_t error =
        soxr_oneshot(input_rate_hz, program_rate_hz, 1, mono.data(), mono.size(), &input_used, resampled.data(),
                     resampled.size(), &output_done, nullptr, &high_quality, nullptr);
    if (error != nullptr) {
        throw std::runtime_error(std::string("resampling failed: ") + error);
    }
    // Drops the unused slack, whose zeros would otherwise count as extra silence at the end.
    resampled.resize(output_done);
    return resampled;
}

// Rounding up and adding a frame keeps the resampled length from falling short of the limit. At 48
// kHz, 50,000 samples last 2.5143 s, or 120,687.9 frames, so 120,689 are used.
std::size_t input_frames_used(double input_rate_hz) {
    const double seconds = static_cast<double>(loaded_sample_count) / program_rate_hz;
    return static_cast<std::size_t>(std::ceil(seconds * input_rate_hz)) + 1;
}

VoiceSample convert_frames(std::span<const float> interleaved_frames, int channel_count, double input_rate_hz) {
    // The rate test is negated so that NaN, which compares false with everything, is refused as
    // well.
    if (channel_count < 1 || !(input_rate_hz > 0.0)) {
        throw std::invalid_argument("a sound needs at least one channel and a rate above 0 Hz");
    }
    const auto channels = static_cast<std::size_t>(channel_count);
    // Whole frames only: the division drops an incomplete frame at the end.
    const std::size_t frame_count = interleaved_frames.size() / channels;
    const std::size_t frames_used = std::min(frame_count, input_frames_used(input_rate_hz));

    std::vector<float> mono = mix_to_mono(interleaved_frames.first(frames_used * channels), channel_count);
    std::vector<float> resampled = resample_to_program_rate(mono, input_rate_hz);
    // The cut comes before the levels are worked out, so the mean and the gain depend on the
    // samples kept and not on a louder passage after them.
    if (resampled.size() > loaded_sample_count) resampled.resize(loaded_sample_count);

    VoiceSample sample;
    sample.levels = to_unsigned_levels(resampled);
    // Counts all the frames passed in, including those beyond frames_used. A caller that passes
    // only the start of a sound has to replace this with the full length, as run_voice_command
    // does.
    sample.uncut_length_samples = program_length_samples(frame_count, input_rate_hz);
    return sample;
}

}  // namespace voice

namespace {

constexpr std::string_view usage_text =
    "usage: facetalk voice IN OUT\n"
    "Makes the sound file IN (WAV, FLAC, OGG or any other that libsndfile reads) into the\n"
    "program's voice sample OUT (for instance varkint.dat): mono, 19886 samples per second,\n"
    "unsigned 8-bit, headerless, normalised to the full range. The program plays the first\n"
    "29700 samples (about 1.49 s) and loads no more than 50000.\n";

// The two counts can differ: total_frame_count covers the whole file, while interleaved stops at
// input_frames_used.
struct SoundFrames {
    std::vector<float> interleaved;  // only the frames the conversion needs
    std::size_t total_frame_count = 0;
    int channel_count = 0;
    double rate_hz = 0.0;
};

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Reads the start of the sound that the conversion needs and counts the rest, so a long
// recording costs no more memory than a short one. Prints the reason and returns nothing on failure.
std::optional<SoundFrames> read_sound_file(const std::string& path) {
    // libsndfile expects the format field to be zero when it opens a file for reading.
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        // With no handle to ask, the null argument fetches the reason the last open failed.
        std::cerr << "facetalk voice: cannot read '" << path << "': " << sf_strerror(nullptr) << '\n';
        return std::nullopt;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        std::cerr << "facetalk voice: cannot read '" << path << "': no channels or no rate\n";
        return std::nullopt;
    }
    SoundFrames sound;
    sound.channel_count = info.channels;
    sound.rate_hz = info.samplerate;
    const std::size_t channels = static_cast<std::size_t>(info.channels);
    const std::size_t frames_kept = voice::input_frames_used(sound.rate_hz);

    constexpr std::size_t chunk_frames = 4096;
    std::vector<float> chunk(chunk_frames * channels, 0.0f);
    // Decodes to the end even when enough frames are kept, since the total is counted from what is
    // read and not taken from the header.
    for (;;) {
        const sf_count_t frames_read = sf_readf_float(file.get(), chunk.data(), static_cast<sf_count_t>(chunk_frames));
        if (frames_read <= 0) break;
        const auto frames = static_cast<std::size_t>(frames_read);
        // The inner min stops the unsigned subtraction from wrapping once the total passes the
        // limit. At 48 kHz the limit is 120,689: after 29 chunks 118,784 frames are in, the 30th
        // keeps 1,905 of its 4,096, and later ones keep none.
        const std::size_t frames_to_keep =
            std::min(frames, frames_kept - std::min(frames_kept, sound.total_frame_count));
        sound.interleaved.insert(sound.interleaved.end(), chunk.begin(),
                                 chunk.begin() + static_cast<std::ptrdiff_t>(frames_to_keep * channels));
        sound.total_frame_count += frames;
    }
    // The loop ends the same way at the end of the file and on a decoding error; only the handle's
    // error state tells them apart. An error after the kept frames still rejects the file.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        std::cerr << "facetalk voice: cannot read '" << path << "': " << sf_strerror(file.get()) << '\n';
        return std::nullopt;
    }
    return sound;
}

// Commits only after all the bytes are written; each failure prints its reason here, so the caller
// just picks the exit status.
bool write_sample(OutputFile& file, std::span<const std::uint8_t> bytes) {
    std::string error;
    if (!file.open(error)) {
        std::cerr << "facetalk voice: " << error << '\n';
        return false;
    }
    if (!write_all(file.descriptor(), bytes.data(), bytes.size())) {
        std::cerr << "facetalk voice: cannot write '" << file.name().string() << "': " << std::strerror(errno) << '\n';
        return false;
    }
    if (!file.commit(error)) {
        std::cerr << "facetalk voice: " << error << '\n';
        return false;
    }
    return true;
}

// Up to 29,700 samples nothing is printed. From 29,701 to 50,000 the tail is written but not
// heard, and above 50,000 the message also tells of the cut.
void warn_if_too_long(const std::string& path, std::size_t length_samples) {
    if (length_samples <= voice::heard_sample_count) return;
    std::cerr << "facetalk voice: warning: '" << path << "' lasts " << length_samples << " samples at "
              << voice::program_rate_hz << " Hz; only the first " << voice::heard_sample_count << " are heard";
    if (length_samples > voice::loaded_sample_count) {
        std::cerr << "; cut to " << voice::loaded_sample_count;
    }
    std::cerr << '\n';
}

}  // namespace

int run_voice_command(int argc, char** argv) {
    std::vector<std::string> paths;
    bool options_ended = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && (argument == "--help" || argument == "-h")) {
            std::cout << usage_text;
            // A lone dash is a path, as is anything after a double dash.
            return 0;
        } else if (!options_ended && argument.size() > 1 && argument.front() == '-') {
            std::cerr << "facetalk voice: unknown option '" << argument << "'\n" << usage_text;
            return 2;
        } else {
            paths.emplace_back(argument);
        }
    }
    if (paths.size() != 2) {
        std::cerr << usage_text;
        return 2;
    }
    const std::string& input_path = paths[0];
    const std::string& output_path = paths[1];
    std::string refusal;
    // Checked before the input is read, so a refused output path costs no decoding or resampling.
    std::optional<OutputFile> output = OutputFile::check(output_path, refusal);
    if (!output) {
        std::cerr << "facetalk voice: " << refusal << '\n';
        return OUTPUT_FAILED;
    }

    try {
        const std::optional<SoundFrames> sound = read_sound_file(input_path);
        if (!sound) return 1;
        voice::VoiceSample sample = voice::convert_frames(sound->interleaved, sound->channel_count, sound->rate_hz);
        if (sample.levels.empty()) {
            std::cerr << "facetalk voice: '" << input_path << "' holds no sound\n";
            return 1;
        }
        // convert_frames saw only the kept frames. Ten seconds at 48 kHz is 480,000 frames, or
        // 198,860 samples, where the kept 120,689 would give just 50,000.
        sample.uncut_length_samples = voice::program_length_samples(sound->total_frame_count, sound->rate_hz);
        warn_if_too_long(input_path, sample.uncut_length_samples);
        return write_sample(*output, sample.levels) ? 0 : OUTPUT_FAILED;
    } catch (const std::exception& error) {
        std::cerr << "facetalk voice: cannot convert '" << input_path << "': " << error.what() << '\n';
        return 1;
    }
}
