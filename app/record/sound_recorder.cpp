#include "app/record/sound_recorder.hpp"

#include "platform/host/clock.hpp"
#include "platform/host/machine.hpp"

#include <sndfile.h>

namespace {
constexpr uint64_t FLUSH_INTERVAL_CLOCKS = PIT_CLOCK_HZ / 20;  // 50 ms
// After the run the speaker rests; the last step dies away through the DC blocker meanwhile, and
// the file keeps that, so that it does not end in a click of its own.
constexpr uint64_t TAIL_CLOCKS = PIT_CLOCK_HZ / 10;  // 100 ms
}

SoundRecorder::SoundRecorder(Machine& machine, const std::filesystem::path& path)
    : machine_(machine), path_(path), audio_(machine.speaker) {
    SF_INFO format = {};
    format.samplerate = static_cast<int>(SpeakerAudio::OUTPUT_RATE_HZ);
    format.channels = 1;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(path.c_str(), SFM_WRITE, &format);
    if (file_ == nullptr) {
        error_ = "cannot create " + path.string() + ": " + sf_strerror(nullptr);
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
    if (sf_write_float(file_, samples_.data(), count) != count) {
        failed_ = true;
        error_ = "cannot write " + path_.string() + ": " + sf_strerror(file_);
    }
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
        error_ = "cannot finish " + path_.string();
    }
    return !failed_;
}
