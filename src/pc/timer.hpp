// The system timer (PIT channel 0, IRQ 0 on vector 8), the speaker (PIT channel 2 through port
// 61h) and the interrupt controller's mask, as an utterance takes them over and gives them back.
#pragma once

#include "src/pc/bus.hpp"

#include <stdint.h>

constexpr uint8_t TIMER_VECTOR = 8;

// The vector-8 handler found when the portrait appeared: the system's own tick handler.
extern FarPtr system_tick_vector;

FarPtr get_tick_vector();
void set_tick_vector(FarPtr handler);

// Runs the timer at `divisor` with `tick_handler` on its vector, the speaker on channel 2.
void sound_start(uint16_t divisor, InterruptHandler tick_handler);
void sound_stop();
void speaker_pulse(uint8_t pulse_clock_count);
void tick_ack();
void chain_tick();
