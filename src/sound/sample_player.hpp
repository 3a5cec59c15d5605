// The sample player: during an utterance the timer interrupts once per sample and play_tick sends
// that sample to the speaker as a pulse length. Also the program's random generator, which picks
// the playback rate of each utterance.
#pragma once

#include "src/pc/shared_word.hpp"

#include <stdint.h>

// Shared between the utterance script (foreground) and play_tick. The script writes
// segment_limit before it clears segment_done, and sample_index only while segment_done is 1.
extern SharedWord sample_index;
extern SharedWord segment_limit;
extern SharedWord segment_done;
extern uint16_t pitch_divisor;

void seed_rand15(uint16_t seed);
uint16_t rand15();
void choose_pitch();

// The vector-8 handler while an utterance plays.
void play_tick();
