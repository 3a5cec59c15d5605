#include "platform/host/speaker_audio.hpp"

SpeakerAudio::SpeakerAudio(Speaker& speaker) : speaker_(speaker) {
    speaker_.on_line_change = [this](const SpeakerTransition& transition) {
        synth_.add_transition(transition);
        if (on_line_change) {
            on_line_change(transition);
        }
    };
}

SpeakerAudio::~SpeakerAudio() { speaker_.on_line_change = nullptr; }

size_t SpeakerAudio::render_until(uint64_t clock_count, std::vector<float>& output) {
    return synth_.render_until(clock_count, output);
}

uint64_t SpeakerAudio::sample_heard_at(uint64_t clock_count) {
    return SpeakerSynth::final_sample_count(clock_count) + SpeakerSynth::LATENCY_SAMPLES;
}
