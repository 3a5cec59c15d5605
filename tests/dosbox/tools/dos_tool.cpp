/*
 * Reads the command line straight from the program segment prefix, creates and writes files
 * through DOS, and samples the BIOS tick counter. The number parser rests on the word parser,
 * which fetches every character with a far read through the code segment. The file writer creates
 * the file itself and leaves writing and closing to the bus functions. Nothing is kept between
 * calls.
 */
#include "tests/dosbox/tools/dos_tool.hpp"

#include "src/pc/bus.hpp"

namespace {

constexpr uint16_t BIOS_DATA_SEGMENT = 0x40;
constexpr uint16_t BIOS_TICK_COUNT_OFFSET = 0x6C;

// The command tail in the program segment prefix, which in a .COM is offset 0 of our segment:
// a length byte at 80h, the text from 81h, ended by a carriage return.
constexpr uint16_t COMMAND_TAIL_OFFSET = 0x80;

uint8_t command_tail(uint16_t position) {
    uint16_t program_segment = 0;
    asm("mov %%cs, %0" : "=r"(program_segment));
    return bus_read8(program_segment, static_cast<uint16_t>(COMMAND_TAIL_OFFSET + position));
}

int16_t dos_create(const char* name) {
    uint16_t ax = 0;
    bool failed = false;
    // Function 3Ch with attribute 0. Carry set means failure, and AX then holds an error code that
    // must not pass for a handle.
    asm volatile("int $0x21\n\tsetc %1"
                 : "=a"(ax), "=qm"(failed)
                 : "a"(0x3C00), "c"(0), "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)))
                 : "memory", "cc");
    return failed ? DOS_NO_HANDLE : static_cast<int16_t>(ax);
}

}  // namespace

bool dos_tool_first_argument(char* word, uint16_t capacity) {
    const uint16_t tail_length = command_tail(0);
    uint16_t position = 1;
    while (position <= tail_length && command_tail(position) == ' ') {
        ++position;
    }
    uint16_t word_length = 0;
    while (position <= tail_length && command_tail(position) != ' ' && command_tail(position) != '\r') {
        // Keeps one byte for the terminator: with a capacity of 11, the eleventh character fails
        // here.
        if (word_length + 1 >= capacity) {
            return false;
        }
        word[word_length++] = static_cast<char>(command_tail(position++));
    }
    word[word_length] = '\0';
    return word_length > 0;
}

bool dos_tool_number_argument(uint32_t& number) {
    // Ten digits and a terminator, the length of 4294967295.
    char word[11] = {};
    if (!dos_tool_first_argument(word, sizeof word)) {
        return false;
    }
    number = 0;
    for (const char* digit = word; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint32_t>(*digit - '0');
    }
    return true;
}

bool dos_tool_write_file(const char* name, const void* bytes, uint16_t byte_count) {
    const int16_t handle = dos_create(name);
    if (handle == DOS_NO_HANDLE) {
        return false;
    }
    const uint16_t written = bus_dos_write(static_cast<uint16_t>(handle), bytes, byte_count);
    bus_dos_close(static_cast<uint16_t>(handle));
    // DOS can report a full disk as a short count without an error.
    return written == byte_count;
}

uint16_t dos_tool_bios_ticks() { return bus_read16(BIOS_DATA_SEGMENT, BIOS_TICK_COUNT_OFFSET); }
