// The layout of the file STATE.COM writes: what a run of the program must leave as it found it.
// Shared by the DOS tool that writes it and the host test that reads it.
#pragma once

#include <stdint.h>

namespace machine_state {

constexpr uint16_t TEXT_PAGE_BYTES = 80 * 25 * 2;  // B800:0000, characters and attributes
constexpr uint16_t FONT_BYTES = 256 * 32;          // plane 2 from its start: the whole first font

constexpr uint16_t TEXT_PAGE_AT = 0;
constexpr uint16_t FONT_AT = TEXT_PAGE_AT + TEXT_PAGE_BYTES;
constexpr uint16_t TIMER_VECTOR_AT = FONT_AT + FONT_BYTES;      // offset word, then segment word
constexpr uint16_t INTERRUPT_MASK_AT = TIMER_VECTOR_AT + 4;     // port 21h
constexpr uint16_t SPEAKER_CONTROL_AT = INTERRUPT_MASK_AT + 1;  // port 61h
// PIT channel 0's status from the read-back command: counter mode and access mode.
constexpr uint16_t TIMER_STATUS_AT = SPEAKER_CONTROL_AT + 1;
constexpr uint16_t RESERVED_AT = TIMER_STATUS_AT + 1;
// PIT input clocks per timer interrupt, 32 bits: timed with channel 2 between BIOS ticks.
constexpr uint16_t TICK_PERIOD_AT = RESERVED_AT + 1;
constexpr uint16_t TOTAL_BYTES = TICK_PERIOD_AT + 4;

}  // namespace machine_state
