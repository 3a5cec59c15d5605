// Turns any sound into the program's voice sample: headerless unsigned 8-bit mono at the rate the
// program plays its middle pitch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace voice {

// The rate of the middle pitch, 1,193,182 Hz over the divisor 60: the rate the sample is made for.
inline constexpr int program_rate_hz = 19886;
// The program plays samples 0..29,699 and loads no more than 50,000.
inline constexpr std::size_t heard_sample_count = 29700;
inline constexpr std::size_t loaded_sample_count = 50000;
inline constexpr std::uint8_t midpoint_level = 128;

struct VoiceSample {
    std::vector<std::uint8_t> levels;      // at most loaded_sample_count
    std::size_t uncut_length_samples = 0;  // the whole sound's length at the program's rate
};

// Mean of the channels of interleaved frames.
std::vector<float> mix_to_mono(std::span<const float> interleaved_frames, int channel_count);

// libsoxr, high quality, from input_rate_hz to the program's rate.
std::vector<float> resample_to_program_rate(std::span<const float> mono, double input_rate_hz);

// Length of frame_count frames at input_rate_hz once resampled to the program's rate.
std::size_t program_length_samples(std::size_t frame_count, double input_rate_hz);

// Removes the mean, then scales about 128 so that the larger excursion reaches 0 or 255.
std::vector<std::uint8_t> to_unsigned_levels(std::span<const float> mono);

// How many input frames the conversion reads at input_rate_hz: enough for loaded_sample_count
// samples; frames after them only add to the length.
std::size_t input_frames_used(double input_rate_hz);

// The whole conversion of sample frames held in memory; cuts at loaded_sample_count.
// Throws std::invalid_argument without a channel or a positive rate, std::runtime_error if the
// resampler refuses the rate.
VoiceSample convert_frames(std::span<const float> interleaved_frames, int channel_count, double input_rate_hz);

}  // namespace voice

// `facetalk voice IN OUT`. argv[0] is the command's own name (the dispatcher of the main binary
// passes argc - 1, argv + 1); returns the exit status: 0 done, 1 the input cannot be read or
// holds no sound, 2 usage, 4 the output cannot be written.
int run_voice_command(int argc, char** argv);
