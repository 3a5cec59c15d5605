/*
 * Turns a raw recording into a list of the moments when the speaker level moved, sorted by kind.
 * read_left_channel extracts one channel from the stereo file, and analyse_speaker_sound groups
 * its moving samples into bursts, then classes each burst by its length and density.
 */
#include "tests/dosbox/speaker_sound.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// A held level drifts by a step of 1 at most (the ramp after the speaker port's restore); a new
// count moves it by 125 per count.
constexpr int MOVING_STEP = 8;
// Within an utterance a level changes at every tick; gaps this long end a burst.
constexpr double BURST_GAP_SECONDS = 0.002;
constexpr double SHORTEST_UTTERANCE_SECONDS = 0.1;
constexpr double UTTERANCE_MOVING_SHARE = 0.9;
constexpr size_t LONGEST_LEVEL_STEP_SAMPLES = 4;

}  // namespace

SpeakerSound analyse_speaker_sound(const std::vector<int16_t>& left_channel, int sample_rate) {
    const auto gap_samples = static_cast<size_t>(BURST_GAP_SECONDS * sample_rate);
    // Runs parallel to `moving_counts`: entry b of both describes the same burst.
    std::vector<std::pair<size_t, size_t>> bursts;  // first and last moving sample, count
    std::vector<size_t> moving_counts;
    for (size_t i = 1; i < left_channel.size(); ++i) {
        if (std::abs(left_channel[i] - left_channel[i - 1]) < MOVING_STEP) {
            continue;
        }
        // At 32,000 Hz the gap is 64 samples: after a move at sample 100, one at 164 extends the
        // burst and one at 165 starts another.
        if (bursts.empty() || i - bursts.back().second > gap_samples) {
            bursts.emplace_back(i, i);
            moving_counts.push_back(0);
        }
        bursts.back().second = i;
        ++moving_counts.back();
    }

    SpeakerSound sound;
    for (size_t b = 0; b < bursts.size(); ++b) {
        const auto [first, last] = bursts[b];
        SoundBurst burst;
        burst.start_seconds = static_cast<double>(first) / sample_rate;
        burst.end_seconds = static_cast<double>(last) / sample_rate;
        burst.moving_sample_count = moving_counts[b];
        // Both ends are moving samples and count, hence the + 1, which also keeps a burst of one
        // sample from dividing by zero.
        const double moving_share = static_cast<double>(moving_counts[b]) / static_cast<double>(last - first + 1);
        // At 32,000 Hz an utterance spans at least 3,200 samples with nine in ten moving. A burst
        // of 4,001 samples with 3,000 moving has a share of 0.75 and ends up as noise, as does a
        // dense one that is too short.
        if (burst.duration_seconds() >= SHORTEST_UTTERANCE_SECONDS && moving_share >= UTTERANCE_MOVING_SHARE) {
            sound.utterances.push_back(burst);
        } else if (last - first + 1 <= LONGEST_LEVEL_STEP_SAMPLES) {
            sound.level_steps.push_back(burst);
        } else {
            sound.noise.push_back(burst);
        }
    }
    return sound;
}

std::vector<int16_t> read_left_channel(const std::filesystem::path& raw_audio_file) {
    std::ifstream in(raw_audio_file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t FRAME_BYTES = 4;
    std::vector<int16_t> left;
    left.reserve(bytes.size() / FRAME_BYTES);
    // An incomplete frame at the end of the file is left out.
    for (size_t at = 0; at + FRAME_BYTES <= bytes.size(); at += FRAME_BYTES) {
        const auto low = static_cast<uint8_t>(bytes[at]);
        const auto high = static_cast<uint8_t>(bytes[at + 1]);
        // The bytes are made unsigned first, or a low byte of 80h and above would spread its sign
        // over the high one. Bytes 00h 80h give 8000h, which is -32,768.
        left.push_back(static_cast<int16_t>(static_cast<uint16_t>(high << 8 | low)));
    }
    return left;
}
