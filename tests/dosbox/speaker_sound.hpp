// What DOSBox's PC speaker played, as heard in its recorded audio. DOSBox does not render timer
// channel 2's pulses: each count written to port 42h sets a level, held until the next write. So
// an utterance is a long, dense run of level changes (one per tick of a sample that changes), and
// the speaker port's restore is a single step followed by a slow ramp; nothing else should move.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

struct SoundBurst {
    double start_seconds = 0;
    double end_seconds = 0;  // the last moving sample
    size_t moving_sample_count = 0;

    double duration_seconds() const { return end_seconds - start_seconds; }
};

struct SpeakerSound {
    std::vector<SoundBurst> utterances;   // long and dense
    std::vector<SoundBurst> level_steps;  // a few samples: a port write that holds a new level
    std::vector<SoundBurst> noise;        // anything else: the speaker moved when it should not
};

// `left_channel`: the recorded samples of one channel (DOSBox writes both alike).
SpeakerSound analyse_speaker_sound(const std::vector<int16_t>& left_channel, int sample_rate);

// The left channel of SDL's disk audio file: signed 16-bit little-endian stereo.
std::vector<int16_t> read_left_channel(const std::filesystem::path& raw_audio_file);
