// Real time for the emulated PC, with the audio device's clock as the master: the machine runs
// only a lead ahead of what the device has taken, and at once as far as a period the device waits
// for. Each time it asks to move on, the pacer hands the speaker's audio so far (SpeakerAudio) to
// the device, hands in the keys that arrived, and blocks while the machine is far enough ahead.
// At the start of every 70 Hz VGA frame in which the picture can look different, it hands the
// VGA's state to the window.
//
// The lead: while the program waits for a key, none, so that a key goes into the very next period
// the device asks for; only when the machine lately failed to cover a period in time, what it
// missed. While the speaker sounds, long, so that
// a machine woken late on a busy computer makes the rest of the utterance come later as a whole,
// never with a hole in it. Keys meanwhile wait in the BIOS's buffer anyway. Idle (the speaker
// still and no key for a while), far ahead and seldom woken: the audio output skips that silence
// when a key comes (AudioOutput::set_idle).
//
// Everything here runs on the emulation thread, the only one that touches the machine.
#pragma once

#include "app/window/audio_output.hpp"
#include "app/window/pacer_inbox.hpp"
#include "app/window/screen_frames.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/screen_watch.hpp"
#include "platform/host/speaker_audio.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

// Thrown out of the machine to end the run at once (window closed, signal).
class RunStopped : public std::exception {
public:
    const char* what() const noexcept override { return "the run was stopped"; }
};

class RealTimePacer final : public Pacer {
public:
    static constexpr uint64_t LONGEST_QUIET_LEAD_SAMPLES = AudioOutput::PERIOD_SAMPLES * 2;
    static constexpr uint64_t SPEAKING_LEAD_SAMPLES = AudioOutput::RATE_HZ * 60 / 1000;  // 60 ms

    RealTimePacer(Machine& machine, AudioOutput& output, Wakeup& wakeup, PacerInbox& inbox, ScreenFrames& frames);
    ~RealTimePacer() override;

    uint64_t permit(Machine& machine, uint64_t wanted_clock_count) override;
    // After the program has ended: the last of its sound and its last picture.
    void finish();

private:
    struct AwaitedSound {
        uint64_t stroke_clock;
        std::chrono::steady_clock::time_point key_arrived;
    };

    // Hands in the keys that arrived; true when it queued a stroke.
    bool take_input();
    bool idle() const;
    uint64_t lead_samples() const;
    void render_sound();
    void on_speaker_change(const SpeakerTransition& transition);

    Machine& machine_;
    AudioOutput& output_;
    Wakeup& wakeup_;
    PacerInbox& inbox_;
    ScreenFrames& frames_;
    SpeakerAudio audio_;
    std::vector<float> samples_;
    std::optional<AwaitedSound> awaited_sound_;
    std::optional<uint64_t> last_stroke_clock_;
    ChangedRows changed_rows_;
    ScreenWatch screen_watch_;
};
