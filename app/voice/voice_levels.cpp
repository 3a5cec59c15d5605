#include "app/voice/voice_convert.hpp"

#include <algorithm>
#include <cmath>

// The steps of the conversion that need neither the file library nor the resampler, so that
// the web page, which decodes and resamples in the browser, shares them.
namespace voice {

std::vector<float> mix_to_mono(std::span<const float> interleaved_frames, int channel_count) {
    const auto channels = static_cast<std::size_t>(channel_count);
    const std::size_t frame_count = interleaved_frames.size() / channels;
    std::vector<float> mono(frame_count, 0.0f);
    for (std::size_t frame = 0; frame < frame_count; ++frame) {
        double sum = 0.0;
        for (std::size_t channel = 0; channel < channels; ++channel) {
            // A float file can hold NaN or infinity, which would spread through the filter and
            // the gain into every level; such a sample is heard as nothing, so it counts as silence.
            const float value = interleaved_frames[frame * channels + channel];
            sum += std::isfinite(value) ? value : 0.0f;
        }
        mono[frame] = static_cast<float>(sum / static_cast<double>(channels));
    }
    return mono;
}

std::vector<std::uint8_t> to_unsigned_levels(std::span<const float> mono) {
    std::vector<std::uint8_t> levels(mono.size(), midpoint_level);
    if (mono.empty()) return levels;

    double sum = 0.0;
    for (const float value : mono) sum += value;
    const double mean = sum / static_cast<double>(mono.size());

    double positive_peak = 0.0;
    double negative_peak = 0.0;
    for (const float value : mono) {
        positive_peak = std::max(positive_peak, value - mean);
        negative_peak = std::max(negative_peak, mean - value);
    }
    // One gain for both halves, so the wave keeps its shape: the larger excursion decides it.
    constexpr double positive_room = 255.0 - midpoint_level;
    constexpr double negative_room = midpoint_level;
    double gain = 0.0;
    if (positive_peak > 0.0) gain = positive_room / positive_peak;
    if (negative_peak > 0.0) {
        const double negative_gain = negative_room / negative_peak;
        gain = gain > 0.0 ? std::min(gain, negative_gain) : negative_gain;
    }
    for (std::size_t index = 0; index < mono.size(); ++index) {
        const long level = std::lround(midpoint_level + (mono[index] - mean) * gain);
        levels[index] = static_cast<std::uint8_t>(std::clamp(level, 0L, 255L));
    }
    return levels;
}

}  // namespace voice
