#include "app/record/sound_recorder.hpp"

#include "platform/host/clock.hpp"
#include "platform/host/machine.hpp"

#include <sndfile.h>

namespace {
constexpr uint64_t FLUSH_INTERVAL_CLOCKS = PIT_CLOCK_HZ / 20;  // 50 ms
// After the run the speaker rests; the last step dies away through the DC blocker meanwhile, and
// the file keeps that, so that it does not end in a click of its own.
constexpr uint64_t TAIL_CLOCKS = PIT_CLOCK_HZ / 10;  // 100 ms
}  // namespace

uint64_t SoundRecorder::wav_sample_limit() {
    // The RIFF size field counts the data and the 36 bytes of header after it; 2 bytes a sample.
    constexpr uint64_t LARGEST_RIFF_SIZE = 0xFFFFFFFFu;
    constexpr uint64_t HEADER_BYTES_COUNTED = 36;
    return (LARGEST_RIFF_SIZE - HEADER_BYTES_COUNTED) / 2;
}

SoundRecorder::SoundRecorder(Machine& machine, int descriptor, const std::string& name, Container container)
    : machine_(machine), name_(name), audio_(machine.speaker) {
    SF_INFO format = {};
    format.samplerate = static_cast<int>(SpeakerAudio::OUTPUT_RATE_HZ);
    format.channels = 1;
    format.format = (container == Container::wav ? SF_FORMAT_WAV : SF_FORMAT_RF64) | SF_FORMAT_PCM_16;
    sample_limit_ = container == Container::wav ? wav_sample_limit() : UINT64_MAX;
    file_ = sf_open_fd(descriptor, SFM_WRITE, &format, SF_FALSE);
    if (file_ == nullptr) {
        error_ = "cannot write '" + name + "': " + sf_strerror(nullptr);
        return;
    }
    // The synthesis stays within +-1; anything beyond would clip, not wrap.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    schedule_flush(machine_.now() + FLUSH_INTERVAL_CLOCKS);
}

SoundRecorder::~SoundRecorder() {
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

void SoundRecorder::schedule_flush(uint64_t clock_count) {
    machine_.at(clock_count, [this, clock_count] {
        write_until(clock_count);
        schedule_flush(clock_count + FLUSH_INTERVAL_CLOCKS);
    });
}

void SoundRecorder::write_until(uint64_t clock_count) {
    if (failed_) {
        return;
    }
    samples_.clear();
    audio_.render_until(clock_count, samples_);
    const auto count = static_cast<sf_count_t>(samples_.size());
    if (samples_written_ + samples_.size() > sample_limit_) {
        failed_ = true;
        error_ = "cannot write '" + name_ + "': the sound is too long for a WAV file";
        return;
    }
    if (sf_write_float(file_, samples_.data(), count) != count) {
        failed_ = true;
        error_ = "cannot write '" + name_ + "': " + sf_strerror(file_);
        return;
    }
    samples_written_ += samples_.size();
}

bool SoundRecorder::finish() {
    if (file_ == nullptr) {
        return false;
    }
    write_until(machine_.now() + TAIL_CLOCKS);
    const bool closed = sf_close(file_) == 0;
    file_ = nullptr;
    if (!closed && !failed_) {
        failed_ = true;
        error_ = "cannot write '" + name_ + "': " + sf_strerror(nullptr);
    }
    return !failed_;
}
