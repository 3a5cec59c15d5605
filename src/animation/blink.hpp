// The blinking of the idle portrait, driven by the system timer's 18.2 ticks a second.
#pragma once

#include <stdint.h>

// Only blink_tick touches these; they keep their values across utterances.
extern int16_t blink_state;
extern int16_t blink_countdown;
extern int16_t blink_prev;
extern int16_t blink_last;

// The vector-8 handler while the portrait waits for a key. Passes every tick on to the system's
// handler, which acknowledges the interrupt.
void blink_tick();
