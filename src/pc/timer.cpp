#include "src/pc/timer.hpp"

#include "src/pc/io_ports.hpp"
#include "src/pc/program_state.hpp"
#include "src/pc/tick_code.hpp"

namespace {

constexpr uint8_t SPEAKER_GATE_AND_DATA = 0x03;
constexpr uint8_t ONLY_TIMER_AND_KEYBOARD = 0xFC;
constexpr uint8_t CHANNEL0_RATE_GENERATOR = 0x34;  // channel 0, low then high byte, mode 2
constexpr uint8_t CHANNEL0_SQUARE_WAVE = 0x36;     // channel 0, low then high byte, mode 3
constexpr uint8_t CHANNEL2_ONE_SHOT = 0x90;        // channel 2, low byte only, mode 0

PROGRAM_STATE FarPtr idle_tick_vector = {0, 0};
PROGRAM_STATE uint8_t speaker_port_saved = 0;
PROGRAM_STATE uint8_t interrupt_mask_saved = 0;

}  // namespace

PROGRAM_STATE FarPtr system_tick_vector = {0, 0};

FarPtr get_tick_vector() { return bus_dos_get_vector(TIMER_VECTOR); }

void set_tick_vector(FarPtr handler) { bus_dos_set_vector(TIMER_VECTOR, handler); }

void sound_start(uint16_t divisor, InterruptHandler tick_handler) {
    bus_disable_interrupts();
    speaker_port_saved = bus_in8(SPEAKER_CONTROL_PORT);
    idle_tick_vector = get_tick_vector();
    bus_out8(SPEAKER_CONTROL_PORT, speaker_port_saved | SPEAKER_GATE_AND_DATA);
    set_tick_vector(bus_interrupt_entry(tick_handler));
    bus_disable_interrupts();  // the DOS call may have enabled them
    // Saved so that sound_stop gives back exactly the lines the system had enabled.
    interrupt_mask_saved = bus_in8(PIC_MASK_PORT);
    bus_out8(PIC_MASK_PORT, ONLY_TIMER_AND_KEYBOARD);
    bus_out8(PIT_COMMAND_PORT, CHANNEL0_RATE_GENERATOR);
    bus_out8(PIT_CHANNEL0_PORT, static_cast<uint8_t>(divisor & 0xFF));
    bus_out8(PIT_CHANNEL0_PORT, static_cast<uint8_t>(divisor >> 8));
    // No count yet: channel 2's output stays low until play_tick writes the first one.
    bus_out8(PIT_COMMAND_PORT, CHANNEL2_ONE_SHOT);
    bus_enable_interrupts();
}

void sound_stop() {
    bus_out8(PIT_COMMAND_PORT, CHANNEL0_SQUARE_WAVE);
    bus_out8(PIT_CHANNEL0_PORT, 0x00);  // divisor 65536: 18.2 ticks a second
    bus_out8(PIT_CHANNEL0_PORT, 0x00);
    set_tick_vector(idle_tick_vector);
    bus_out8(SPEAKER_CONTROL_PORT, speaker_port_saved);
    bus_out8(PIC_MASK_PORT, interrupt_mask_saved);
    bus_enable_interrupts();
}

TICK_CODE void speaker_pulse(uint8_t pulse_clock_count) { bus_out8(PIT_CHANNEL2_PORT, pulse_clock_count); }

TICK_CODE void tick_ack() { bus_out8(PIC_COMMAND_PORT, PIC_NON_SPECIFIC_EOI); }

void chain_tick() { bus_call_as_interrupt(system_tick_vector); }
