// IDLE.COM TICKS: sleeps for TICKS system timer ticks (about 55 ms each), halting between them.
// DOSBox drops the sound it still holds when it exits; this lets the last of it play out.
#include "src/pc/bus.hpp"
#include "tests/dosbox/tools/dos_tool.hpp"

int program_main() {
    uint32_t tick_count = 0;
    if (!dos_tool_number_argument(tick_count) || tick_count > 0xFFFF) {
        static const char usage[] = "usage: IDLE ticks (0 to 65535)\r\n";
        bus_dos_write(2, usage, sizeof usage - 1);
        return 2;
    }
    const uint16_t start = dos_tool_bios_ticks();
    while (static_cast<uint16_t>(dos_tool_bios_ticks() - start) < tick_count) {
        bus_wait_for_interrupt();
    }
    return 0;
}
