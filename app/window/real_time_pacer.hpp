// Real time for the emulated PC, with the audio device's clock as the master: the machine may run
// only LEAD_SAMPLES ahead of what the device has taken. Each time it asks to move on, the pacer
// hands the speaker's audio so far (SpeakerAudio) to the device, hands in the keys
// that arrived, and blocks while the machine is far enough ahead. At the start of every 70 Hz
// VGA frame in which the picture changed, it hands the VGA's state to the window.
//
// Everything here runs on the emulation thread, the only one that touches the machine.
#pragma once

#include "app/window/audio_output.hpp"
#include "app/window/pacer_inbox.hpp"
#include "app/window/screen_frames.hpp"
#include "app/window/typematic.hpp"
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
    // 6 ms: what one 4 ms device period takes, and half a period to spare.
    static constexpr uint64_t LEAD_SAMPLES = AudioOutput::PERIOD_SAMPLES * 3 / 2;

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

    // Hands in the keys that arrived and the repeats that are due; true when it queued a stroke.
    bool take_input();
    void render_sound();
    void on_speaker_change(const SpeakerTransition& transition);

    Machine& machine_;
    AudioOutput& output_;
    Wakeup& wakeup_;
    PacerInbox& inbox_;
    ScreenFrames& frames_;
    SpeakerAudio audio_;
    std::vector<float> samples_;
    Typematic typematic_;
    std::optional<AwaitedSound> awaited_sound_;
    std::optional<uint64_t> last_change_clock_;
    ScreenWatch screen_watch_;
};
