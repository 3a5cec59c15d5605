// STATE.COM FILE: writes to FILE what a run of the program must leave as it found it (layout in
// machine_state.hpp): the text page, the first font of plane 2 read through the program's own
// font_open/font_close, vector 8, the interrupt mask, port 61h, and the timer's mode and rate.
#include "src/pc/bus.hpp"
#include "src/pc/io_ports.hpp"
#include "src/pc/vga_text.hpp"
#include "tests/dosbox/tools/dos_tool.hpp"
#include "tests/dosbox/tools/machine_state.hpp"

namespace {

constexpr uint8_t READ_BACK_CHANNEL0_STATUS = 0xE2;
constexpr uint8_t CHANNEL2_RATE_GENERATOR = 0xB4;  // low then high byte, mode 2
constexpr uint8_t CHANNEL2_LATCH = 0x80;
constexpr uint8_t GATE_ON_SPEAKER_OFF = 0x01;
constexpr uint8_t SPEAKER_BITS = 0x03;
constexpr uint8_t TIMER_VECTOR_NUMBER = 8;
constexpr uint16_t MEASURED_TICKS = 4;

uint8_t state[machine_state::TOTAL_BYTES];

void put16(uint16_t at, uint16_t value) {
    state[at] = static_cast<uint8_t>(value);
    state[at + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t channel2_count() {
    bus_out8(PIT_COMMAND_PORT, CHANNEL2_LATCH);
    const uint8_t low = bus_in8(PIT_CHANNEL2_PORT);
    return static_cast<uint16_t>(bus_in8(PIT_CHANNEL2_PORT) << 8 | low);
}

void wait_for_next_tick() {
    const uint16_t start = dos_tool_bios_ticks();
    while (dos_tool_bios_ticks() == start) {
    }
}

// Channel 2 counts down from 65536 at the PIT clock, a stopwatch independent of channel 0; its
// count is sampled far more often than it wraps. The speaker stays disconnected meanwhile.
uint32_t measure_tick_period_clocks() {
    const uint8_t speaker_control = bus_in8(SPEAKER_CONTROL_PORT);
    bus_out8(SPEAKER_CONTROL_PORT, static_cast<uint8_t>((speaker_control & ~SPEAKER_BITS) | GATE_ON_SPEAKER_OFF));
    bus_out8(PIT_COMMAND_PORT, CHANNEL2_RATE_GENERATOR);
    bus_out8(PIT_CHANNEL2_PORT, 0);
    bus_out8(PIT_CHANNEL2_PORT, 0);
    wait_for_next_tick();
    const uint16_t first_tick = dos_tool_bios_ticks();
    uint16_t previous_count = channel2_count();
    uint32_t elapsed_clocks = 0;
    while (static_cast<uint16_t>(dos_tool_bios_ticks() - first_tick) < MEASURED_TICKS) {
        const uint16_t count = channel2_count();
        elapsed_clocks += static_cast<uint16_t>(previous_count - count);
        previous_count = count;
    }
    bus_out8(SPEAKER_CONTROL_PORT, speaker_control);
    return elapsed_clocks / MEASURED_TICKS;
}

}  // namespace

int program_main() {
    char file_name[64] = {};
    if (!dos_tool_first_argument(file_name, sizeof file_name)) {
        static const char usage[] = "usage: STATE file\r\n";
        bus_dos_write(2, usage, sizeof usage - 1);
        return 2;
    }
    for (uint16_t i = 0; i < machine_state::TEXT_PAGE_BYTES; ++i) {
        state[machine_state::TEXT_PAGE_AT + i] = bus_read8(TEXT_SCREEN_SEGMENT, i);
    }
    font_open();
    for (uint16_t i = 0; i < machine_state::FONT_BYTES; ++i) {
        state[machine_state::FONT_AT + i] = bus_read8(FONT_SEGMENT, i);
    }
    font_close();
    const FarPtr timer_vector = bus_dos_get_vector(TIMER_VECTOR_NUMBER);
    put16(machine_state::TIMER_VECTOR_AT, timer_vector.offset);
    put16(machine_state::TIMER_VECTOR_AT + 2, timer_vector.segment);
    state[machine_state::INTERRUPT_MASK_AT] = bus_in8(PIC_MASK_PORT);
    state[machine_state::SPEAKER_CONTROL_AT] = bus_in8(SPEAKER_CONTROL_PORT);
    bus_out8(PIT_COMMAND_PORT, READ_BACK_CHANNEL0_STATUS);
    state[machine_state::TIMER_STATUS_AT] = bus_in8(PIT_CHANNEL0_PORT);
    const uint32_t period = measure_tick_period_clocks();
    put16(machine_state::TICK_PERIOD_AT, static_cast<uint16_t>(period));
    put16(machine_state::TICK_PERIOD_AT + 2, static_cast<uint16_t>(period >> 16));
    if (!dos_tool_write_file(file_name, state, sizeof state)) {
        static const char failure[] = "STATE: cannot write the file\r\n";
        bus_dos_write(2, failure, sizeof failure - 1);
        return 1;
    }
    return 0;
}
