#pragma once

#include "platform/host/speaker.hpp"

#include <vector>

// Makes `line` the speaker line's listener: every change is appended to it, until something else
// listens. `line` must outlive the listening.
inline void record_speaker_line(Speaker& speaker, std::vector<SpeakerTransition>& line) {
    speaker.connect_listener(
        [](void* recorded, const SpeakerTransition& transition) {
            static_cast<std::vector<SpeakerTransition>*>(recorded)->push_back(transition);
        },
        &line);
}
