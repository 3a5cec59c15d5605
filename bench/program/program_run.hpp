// One utterance of the real program on the emulated PC, as the benchmarks and the measuring tools
// run it: the shipped voice (data/varkint.dat), a calendar time at start chosen so that the
// program's first random draw gives the pitch divisor wanted, and a key script.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/speaker_transition.hpp"
#include "testing/scratch_directory.hpp"

class Machine;

// The key strokes of a run, in the recorder's --keys form: one key, and Escape as soon as the
// program waits for the next.
inline constexpr const char* UTTERANCE_KEY_SCRIPT = "a@0.01";

// The program reads varkint.dat from the current directory: this makes it the source tree's data/.
void enter_shipped_data_directory();
std::string shipped_voice_path();

// The first calendar time (whole seconds since 1970, as for --time) at which the program's first
// draw of its own generator picks `divisor`; throws std::invalid_argument when none does.
int64_t start_seconds_for_divisor(uint16_t divisor);

// Queues a key script (valid: ours) on the machine's keyboard and closes its input.
void queue_keys(Machine& machine, const char* key_script = UTTERANCE_KEY_SCRIPT);

struct ProgramLine {
    std::vector<SpeakerTransition> transitions;  // the speaker line over the whole run
    uint64_t end_clock_count = 0;                // where the program ended
};

// Runs the program for one utterance at `divisor` and keeps its speaker line; throws
// std::runtime_error when the program does not end with status 0 or the timer was given another
// divisor than the one the start time was chosen for.
ProgramLine run_utterance_line(uint16_t divisor, const char* key_script = UTTERANCE_KEY_SCRIPT);

// `facetalk record ARGUMENTS...` in this process, in the current directory; its exit status.
int run_recorder(std::vector<std::string> arguments);
