/*
 * Feeds the speaker line's changes to the synthesizer as they happen and hands out the rendered
 * samples, converting between clock counts and sample numbers. An object holds the line's single
 * listener slot from construction to destruction.
 */
#include "platform/host/speaker_audio.hpp"

#include "platform/host/clock.hpp"

#include <stdexcept>

SpeakerAudio::SpeakerAudio(Speaker& speaker) : speaker_(speaker) {
    // Connecting would silently replace an earlier listener, which would then hear nothing more.
    if (speaker_.has_listener()) {
        throw std::logic_error("the speaker's line already has a listener");
    }
    speaker_.connect_listener(
        [](void* audio, const SpeakerTransition& transition) { static_cast<SpeakerAudio*>(audio)->line_changed(transition); },
        this);
}

SpeakerAudio::~SpeakerAudio() { speaker_.disconnect_listener(); }

void SpeakerAudio::line_changed(const SpeakerTransition& transition) {
    // Without a listener of its own the change goes straight on to the synthesis, as a tail call:
    // this runs twice a tick while the speaker talks.
    if (on_line_change) [[unlikely]] {
        add_and_tell(transition);
        return;
    }
    synth_.add_transition(transition);
}

void SpeakerAudio::add_and_tell(const SpeakerTransition& transition) {
    // The synthesizer gets the change first, so the callback runs with it already added.
    synth_.add_transition(transition);
    on_line_change(transition);
}

size_t SpeakerAudio::render_until(uint64_t clock_count, std::vector<float>& output) {
    return synth_.render_until(clock_count, output);
}

uint64_t SpeakerAudio::sample_heard_at(uint64_t clock_count) {
    return final_sample_count(clock_count) + SpeakerSynth::LATENCY_SAMPLES;
}

uint64_t SpeakerAudio::final_sample_count(uint64_t clock_count) {
    return SpeakerSynth::final_sample_count(clock_count);
}

// Multiplying before dividing keeps the fraction of the ratio; the result rounds down to a whole
// clock.
uint64_t SpeakerAudio::clock_covered_by(uint64_t sample_count) { return sample_count * PIT_CLOCK_HZ / OUTPUT_RATE_HZ; }
