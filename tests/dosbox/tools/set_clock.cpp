// SETCLOCK.COM: sets the DOS clock to 2000-01-01 00:00:00, so that a run of the program that
// follows at once draws its pitches from a known seed. The date goes through DOS (function 2Bh);
// the time of day is the BIOS's tick count, from which DOS derives it (DOSBox accepts function
// 2Dh but ignores it).
#include "src/pc/bus.hpp"

namespace {

constexpr uint16_t BIOS_DATA_SEGMENT = 0x40;
constexpr uint16_t BIOS_TICK_COUNT_OFFSET = 0x6C;  // 32 bits
constexpr uint16_t BIOS_MIDNIGHT_FLAG_OFFSET = 0x70;
constexpr uint16_t YEAR = 2000;
constexpr uint8_t MONTH = 1;
constexpr uint8_t DAY = 1;

}  // namespace

int program_main() {
    uint16_t ax = 0;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x2B00), "c"(YEAR), "d"(MONTH << 8 | DAY) : "memory");
    bus_disable_interrupts();
    bus_write16(BIOS_DATA_SEGMENT, BIOS_TICK_COUNT_OFFSET, 0);
    bus_write16(BIOS_DATA_SEGMENT, BIOS_TICK_COUNT_OFFSET + 2, 0);
    bus_write8(BIOS_DATA_SEGMENT, BIOS_MIDNIGHT_FLAG_OFFSET, 0);
    bus_enable_interrupts();
    const DosDate date = bus_dos_get_date();
    const DosTime time = bus_dos_get_time();
    const bool set = (ax & 0xFF) == 0 && date.year == YEAR && date.month == MONTH && date.day == DAY &&
                     time.hour == 0 && time.minute == 0 && time.second == 0;
    if (!set) {
        static const char failure[] = "SETCLOCK: the clock did not take the new date and time\r\n";
        bus_dos_write(2, failure, sizeof failure - 1);
        return 1;
    }
    return 0;
}
