// One utterance: the first 29,700 samples through the speaker, the mouth moving through a fixed
// script of frames in step with the sample positions (so in step at every pitch).
#pragma once

#include <stdint.h>

constexpr uint16_t PAUSE_COUNT = 50000;
constexpr int SCRIPT_SEGMENT_COUNT = 9;

// Every mark is moved this many samples earlier; main sets it once.
extern uint16_t script_lead;

void speak();
