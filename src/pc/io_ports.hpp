// The PC's I/O map as far as this program and our emulated PC use it, and the shape of the colour
// text screen: the one place these numbers are written down, for the program and the emulator
// alike.
#pragma once

#include <stdint.h>

// 8259A interrupt controller. Writing 20h to its command port ends the interrupt in service.
constexpr uint16_t PIC_COMMAND_PORT = 0x20;
constexpr uint16_t PIC_MASK_PORT = 0x21;
constexpr uint8_t PIC_NON_SPECIFIC_EOI = 0x20;

// 8254 timer: three counters and their control word.
constexpr uint16_t PIT_CHANNEL0_PORT = 0x40;
constexpr uint16_t PIT_CHANNEL1_PORT = 0x41;
constexpr uint16_t PIT_CHANNEL2_PORT = 0x42;
constexpr uint16_t PIT_COMMAND_PORT = 0x43;

// 8042 keyboard controller's output buffer, and the system control port B: bit 0 gates timer
// channel 2, bit 1 lets its output reach the speaker.
constexpr uint16_t KEYBOARD_DATA_PORT = 0x60;
constexpr uint16_t SPEAKER_CONTROL_PORT = 0x61;

// VGA registers, colour addressing.
constexpr uint16_t VGA_ATTRIBUTE_PORT = 0x3C0;
constexpr uint16_t VGA_SEQUENCER_INDEX_PORT = 0x3C4;
constexpr uint16_t VGA_SEQUENCER_DATA_PORT = 0x3C5;
constexpr uint16_t VGA_GRAPHICS_INDEX_PORT = 0x3CE;
constexpr uint16_t VGA_GRAPHICS_DATA_PORT = 0x3CF;
constexpr uint16_t VGA_CRTC_INDEX_PORT = 0x3D4;
constexpr uint16_t VGA_CRTC_DATA_PORT = 0x3D5;
constexpr uint16_t VGA_INPUT_STATUS_1_PORT = 0x3DA;
constexpr uint16_t VGA_FIRST_PORT = 0x3C0;
constexpr uint16_t VGA_LAST_PORT = 0x3DF;

// The colour text screen of mode 3.
constexpr uint16_t TEXT_COLUMNS = 80;
constexpr uint16_t TEXT_ROWS = 25;
