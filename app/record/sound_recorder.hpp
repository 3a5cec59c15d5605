// What the speaker made over a whole run, as a 48 kHz 16-bit mono WAV (libsndfile): the speaker's
// audio is written every few emulated milliseconds, so a long run needs little memory.
#pragma once

#include "platform/host/speaker_audio.hpp"

#include <filesystem>
#include <string>
#include <vector>

class Machine;
struct sf_private_tag;

class SoundRecorder {
public:
    SoundRecorder(Machine& machine, const std::filesystem::path& path);
    ~SoundRecorder();
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;

    bool opened() const { return file_ != nullptr; }
    // Writes the sound up to the end of the run and a short tail, and closes the file.
    bool finish();
    const std::string& error() const { return error_; }

private:
    void schedule_flush(uint64_t clock_count);
    void write_until(uint64_t clock_count);

    Machine& machine_;
    std::filesystem::path path_;
    sf_private_tag* file_ = nullptr;
    SpeakerAudio audio_;
    std::vector<float> samples_;
    bool failed_ = false;
    std::string error_;
};
