// What the speaker made over a whole run, as a 48 kHz 16-bit mono WAV (libsndfile): the speaker's
// audio is written every few emulated milliseconds, so a long run needs little memory.
#pragma once

#include "platform/host/speaker_audio.hpp"

#include <cstdint>
#include <string>
#include <vector>

class Machine;
struct sf_private_tag;

class SoundRecorder {
public:
    // A WAV holds at most 4 GiB; a run longer than about 12 hours needs RF64, the same with
    // 64-bit sizes, which fewer programs read.
    enum class Container : uint8_t { wav, rf64 };
    // Writes into `descriptor` (left open), which is the file `name`.
    SoundRecorder(Machine& machine, int descriptor, const std::string& name, Container container);
    ~SoundRecorder();
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;

    bool opened() const { return file_ != nullptr; }
    // The longest sound a WAV can hold, in samples.
    static uint64_t wav_sample_limit();
    // Writes the sound up to the end of the run and a short tail, and closes the file.
    bool finish();
    const std::string& error() const { return error_; }

private:
    void schedule_flush(uint64_t clock_count);
    void write_until(uint64_t clock_count);

    Machine& machine_;
    std::string name_;
    sf_private_tag* file_ = nullptr;
    uint64_t sample_limit_ = 0;
    uint64_t samples_written_ = 0;
    SpeakerAudio audio_;
    std::vector<float> samples_;
    bool failed_ = false;
    std::string error_;
};
