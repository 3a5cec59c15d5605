// What the speaker sounds like, for every front end: the speaker line's transitions, as the
// machine makes them, through the band-limited synthesis into 48 kHz mono PCM (floats within
// +-1). A front end makes one over the machine's speaker and asks it for the samples up to the
// clock the machine has reached; however it chunks those requests, the samples are the same.
#pragma once

#include "platform/host/speaker.hpp"
#include "platform/host/speaker_synth.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class SpeakerAudio {
public:
    static constexpr uint32_t OUTPUT_RATE_HZ = SpeakerSynth::OUTPUT_RATE_HZ;

    // Listens to the speaker's line from now on, until destroyed; std::logic_error when something
    // else listens to it already (the line has one listener).
    explicit SpeakerAudio(Speaker& speaker);
    ~SpeakerAudio();
    SpeakerAudio(const SpeakerAudio&) = delete;
    SpeakerAudio& operator=(const SpeakerAudio&) = delete;

    // Appends every sample that no later change of the line can alter once the machine's clock
    // has reached `clock_count`; returns how many.
    size_t render_until(uint64_t clock_count, std::vector<float>& output);

    // The index of the output sample from which a change of the line at `clock_count` is heard.
    static uint64_t sample_heard_at(uint64_t clock_count);
    // How many samples are final once the machine's clock has reached `clock_count`.
    static uint64_t final_sample_count(uint64_t clock_count);
    // The clock count `sample_count` output periods after the start, rounded down: how far the
    // machine may run for that much sound.
    static uint64_t clock_covered_by(uint64_t sample_count);

    // The clock of the line's last change, if it has changed since this object was made.
    std::optional<uint64_t> last_change_clock() const { return synth_.latest_transition_clock_count(); }

    // Told of each change of the line after it has gone into the synthesis (for latency
    // measurements and the like).
    std::function<void(const SpeakerTransition&)> on_line_change;

private:
    void line_changed(const SpeakerTransition& transition);
    [[gnu::noinline]] void add_and_tell(const SpeakerTransition& transition);

    Speaker& speaker_;
    SpeakerSynth synth_;
};
