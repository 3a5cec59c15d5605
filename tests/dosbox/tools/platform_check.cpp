// CHECK.COM: the seam over real hardware, checked from inside DOS. Run as
//     CHECK.COM < INPUT.BIN > RESULT.TXT
// with INPUT.BIN holding PLATFORM_CHECK_INPUT. It writes one line per check, "ok NAME" or
// "FAIL NAME", then PLATFORM_CHECK_DONE, and ends with the number of failed checks as its status.
#include "src/pc/bus.hpp"
#include "tests/dosbox/tools/dos_tool.hpp"
#include "tests/dosbox/tools/platform_check.hpp"
#include "tests/dosbox/tools/register_probe.hpp"

#include <stddef.h>

extern "C" {
// From the linker script: the end of what the .COM file holds, loaded at offset 100h.
extern const uint8_t __file_end[];
// C linkage gives these two the plain names that the assembly probe refers to.
ProbeRegisters probe_registers_after;
volatile uint16_t probe_ticks_remaining;
}

namespace {

// Opened without a path, so the program must keep this name and be run from its own directory.
constexpr char OWN_FILE_NAME[] = "CHECK.COM";
constexpr uint16_t COM_LOAD_OFFSET = 0x100;
constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint8_t BREAK_VECTOR = 0x23;
constexpr uint8_t SPARE_VECTOR = 0x60;
constexpr uint8_t IRET_OPCODE = 0xCF;
constexpr uint16_t FLAGS_DIRECTION = 0x0400;
constexpr uint16_t TEXT_SEGMENT = 0xB800;
constexpr uint16_t TICKS_PER_PROBE = 3;

// Raised by report() and returned by program_main() as the exit status.
uint16_t failed_check_count = 0;

uint16_t our_segment() {
    uint16_t segment = 0;
    asm("mov %%cs, %0" : "=r"(segment));
    return segment;
}

// A near pointer is an offset into the one segment that a .COM program's code, data and stack
// share, so paired with our_segment() it makes a full far address.
uint16_t near_offset(const volatile void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

void write_text(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    bus_dos_write(DOS_STDOUT, text, length);
}

// A failure is only counted, so the checks after it still run and write their lines.
void report(const char* name, bool passed) {
    write_text(passed ? "ok " : "FAIL ");
    write_text(name);
    write_text("\r\n");
    if (!passed) {
        ++failed_check_count;
    }
}

// --- memory and ports ------------------------------------------------------------------------

volatile uint16_t far_target = 0;

void check_far_memory() {
    const uint16_t segment = our_segment();
    const uint16_t offset = near_offset(&far_target);
    // The bus functions write through segment and offset while far_target is read as an ordinary
    // variable. It is volatile, so each comparison loads it again instead of reusing a value the
    // compiler remembers.
    bus_write16(segment, offset, 0xBEEF);
    bool passed = far_target == 0xBEEF;
    // The same byte through a segment one paragraph higher.
    bus_write8(static_cast<uint16_t>(segment + 1), static_cast<uint16_t>(offset - 16), 0x12);
    // The low byte comes first in memory, so writing 0x12 at the word's own offset turns 0xBEEF
    // into 0xBE12, and the byte at offset + 1 is still 0xBE.
    passed = passed && far_target == 0xBE12;
    passed = passed && bus_read16(segment, offset) == 0xBE12;
    passed = passed && bus_read8(segment, static_cast<uint16_t>(offset + 1)) == 0xBE;
    // Flips the lowest attribute bit of the top left character cell to show that video memory
    // takes writes, then puts the saved cell back so that the screen is unchanged.
    const uint16_t cell = bus_read16(TEXT_SEGMENT, 0);
    bus_write16(TEXT_SEGMENT, 0, static_cast<uint16_t>(cell ^ 0x0100));
    passed = passed && bus_read16(TEXT_SEGMENT, 0) == (cell ^ 0x0100);
    bus_write16(TEXT_SEGMENT, 0, cell);
    report("far_memory", passed);
}

// One 16-bit OUT puts the index into 3CEh and the value into 3CFh.
void check_port_word_output() {
    constexpr uint16_t GRAPHICS_INDEX = 0x3CE;
    constexpr uint8_t READ_MAP_SELECT = 0x04;
    // The word is 0x0204: low byte 4 is the index, high byte 2 the value. The index is then
    // selected again by itself, so that reading the next port returns what that register holds.
    bus_out16(GRAPHICS_INDEX, 0x0200 | READ_MAP_SELECT);
    bus_out8(GRAPHICS_INDEX, READ_MAP_SELECT);
    const uint8_t read_back = bus_in8(GRAPHICS_INDEX + 1);
    // Sets the register to 0 again, so that later reads of video memory do not come from plane 2.
    bus_out16(GRAPHICS_INDEX, READ_MAP_SELECT);
    report("port_word_output", read_back == 2);
}

// --- start-up -----------------------------------------------------------------------------------

volatile uint16_t constructor_mark = 0;

// Its constructor writes a volatile, so the compiler cannot make it static data: it runs from
// .init_array, through the start-up code.
struct ConstructedAtStart {
    ConstructedAtStart() { constructor_mark = 0xC0DE; }
};
ConstructedAtStart constructed_at_start;

// The mark is 0 until the constructor runs, so this fails if the start-up code skips .init_array.
void check_static_constructors() { report("static_constructors_ran", constructor_mark == 0xC0DE); }

// --- the block functions gcc may call -------------------------------------------------------

extern "C" {
void* memcpy(void* destination, const void* source, size_t byte_count);
void* memmove(void* destination, const void* source, size_t byte_count);
void* memset(void* destination, int value, size_t byte_count);
int memcmp(const void* first, const void* second, size_t byte_count);
}

// Through volatile pointers, so that the compiler calls the functions instead of expanding them.
void check_block_functions() {
    static uint8_t bytes[16];
    for (uint8_t i = 0; i < sizeof bytes; ++i) {
        bytes[i] = i;
    }
    void* (*volatile copy)(void*, const void*, size_t) = memcpy;
    void* (*volatile move)(void*, const void*, size_t) = memmove;
    void* (*volatile fill)(void*, int, size_t) = memset;
    int (*volatile compare)(const void*, const void*, size_t) = memcmp;
    static uint8_t copied[4];
    // Must come before the moves, which overwrite bytes 4 to 7.
    copy(copied, bytes + 4, 4);      // 4 5 6 7
    // A plain forward copy would read bytes it had already replaced and give 0 1 0 1 0 1 0 1. The
    // next move is the opposite case, where copying backwards would give 12 12 12 instead of 10 11
    // 12.
    move(bytes + 2, bytes, 6);       // overlapping upwards: 0 1 0 1 2 3 4 5 8 ...
    move(bytes + 9, bytes + 10, 3);  // overlapping downwards: ... 8 10 11 12 12 13 ...
    fill(bytes + 14, 0xAB, 2);
    static constexpr uint8_t expected[16] = {0, 1, 0, 1, 2, 3, 4, 5, 8, 10, 11, 12, 12, 13, 0xAB, 0xAB};
    static constexpr uint8_t expected_copy[4] = {4, 5, 6, 7};
    uint8_t direction_flag_after = 0;
    // The direction flag is bit 10 of the flags, so the shift brings it to bit 0. Compiled code
    // expects it clear: a memmove that copied backwards and left it set would make later string
    // instructions run the wrong way.
    asm volatile("pushfw\n\tpopw %%ax\n\tshrw $10, %%ax\n\tandb $1, %%al" : "=a"(direction_flag_after));
    // Only the sign of a comparison is defined, so the unequal case, first byte 0 against 4, is
    // tried in both orders and tested against zero.
    report("block_functions", compare(bytes, expected, sizeof bytes) == 0 &&
                                  compare(copied, expected_copy, sizeof copied) == 0 &&
                                  compare(expected, expected_copy, 1) < 0 && compare(expected_copy, expected, 1) > 0 &&
                                  direction_flag_after == 0);
}

// --- DOS and BIOS services ---------------------------------------------------------------------

// The program reads its own file: its bytes are what DOS loaded at 100h.
void check_file_services() {
    report("open_missing_file", bus_dos_open_read_only("NOSUCH.DAT") == DOS_NO_HANDLE);

    const int16_t opened = bus_dos_open_read_only(OWN_FILE_NAME);
    if (opened == DOS_NO_HANDLE) {
        report("open_file", false);
        return;
    }
    const uint16_t handle = static_cast<uint16_t>(opened);
    // The linker symbol is an offset in the segment, so the load offset comes off: an end at
    // 0x2100 would mean a file of 0x2000 bytes.
    const int32_t file_size = near_offset(__file_end) - COM_LOAD_OFFSET;
    const bool size_found = bus_dos_seek(handle, 0, SeekOrigin::end) == file_size;
    // Depends on the seek just before it: readiness is sampled once at the end of the file and
    // once more after going back to the start.
    const bool ended_at_end = !bus_dos_input_ready(handle);
    const bool back_at_start = bus_dos_seek(handle, 0, SeekOrigin::start) == 0;
    const bool ready_at_start = bus_dos_input_ready(handle);

    static uint8_t first_bytes[256];
    const bool read_whole = bus_dos_read(handle, first_bytes, sizeof first_bytes) == sizeof first_bytes;
    bool same_bytes = true;
    for (uint16_t i = 0; i < sizeof first_bytes; ++i) {
        // Holds only while the first 256 bytes in memory are as DOS loaded them, so nothing that
        // changes at run time may be placed there.
        same_bytes = same_bytes && first_bytes[i] == bus_read8(our_segment(), COM_LOAD_OFFSET + i);
    }
    const bool position_after_read = bus_dos_seek(handle, 0, SeekOrigin::current) == sizeof first_bytes;
    // Asks for 256 bytes with 10 left and expects a count of 10. It reuses the buffer, so it has
    // to follow the comparison with memory.
    const bool short_read_at_end = bus_dos_seek(handle, -10, SeekOrigin::end) == file_size - 10 &&
                                   bus_dos_read(handle, first_bytes, sizeof first_bytes) == 10;
    bus_dos_close(handle);

    report("seek_to_end_gives_size", size_found);
    report("input_ready_at_end_of_file", ended_at_end);
    report("seek_to_start", back_at_start);
    report("input_ready_before_end_of_file", ready_at_start);
    report("read_file", read_whole && same_bytes && position_after_read);
    report("short_read_at_end", short_read_at_end);
}

// Needs both standard input and standard output redirected. It uses up the input, so it can run
// only once per start.
void check_standard_handles() {
    report("stdout_redirected_is_a_file", (bus_dos_device_info(DOS_STDOUT) & DOS_DEVICE_INFO_IS_DEVICE) == 0);
    report("stderr_is_a_device", (bus_dos_device_info(2) & DOS_DEVICE_INFO_IS_DEVICE) != 0);
    bool same_bytes = true;
    for (uint8_t expected : PLATFORM_CHECK_INPUT) {
        // Readiness is tested before each read, so that missing input fails the check instead of
        // waiting for a key. After a mismatch nothing more is read, and the bytes left over can
        // make the end-of-input check fail too.
        same_bytes = same_bytes && bus_dos_input_ready(DOS_STDIN) && bus_dos_read_char() == expected;
    }
    report("read_char_from_redirected_input", same_bytes);
    report("redirected_input_ends", !bus_dos_input_ready(DOS_STDIN));
}

void check_clock_and_video() {
    const DosDate date = bus_dos_get_date();
    const DosTime time = bus_dos_get_time();
    // DOS dates run from 1980 to 2099. The clock's real value is unknown here, so only the ranges
    // are tested.
    report("date", date.year >= 1980 && date.year <= 2099 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
                       date.day <= 31);
    report("time", time.hour < 24 && time.minute < 60 && time.second < 60 && time.hundredths < 100);
    report("video_mode_is_colour_text", bus_bios_video_mode() == 3);
}

void check_vectors() {
    const FarPtr original = bus_dos_get_vector(SPARE_VECTOR);
    // A made-up address that is only stored and read back. Nothing may raise this interrupt until
    // the original vector is restored.
    const FarPtr probe{0x1234, 0x5678};
    bus_dos_set_vector(SPARE_VECTOR, probe);
    const bool round_trip = bus_dos_get_vector(SPARE_VECTOR) == probe;
    bus_dos_set_vector(SPARE_VECTOR, original);
    report("vector_round_trip", round_trip && bus_dos_get_vector(SPARE_VECTOR) == original);

    // DOS calls this vector on Ctrl-C. A handler that is just an IRET returns at once and the
    // program carries on.
    const FarPtr break_handler = bus_dos_get_vector(BREAK_VECTOR);
    report("break_requests_ignored", break_handler.segment == our_segment() &&
                                         bus_read8(break_handler.segment, break_handler.offset) == IRET_OPCODE);
}

// --- interrupt entry ---------------------------------------------------------------------------

enum HandlerFault : uint16_t {
    // Each fault is a separate bit, so that several can be gathered in handler_faults with OR,
    // across nested entries and ticks.
    DIRECTION_FLAG_SET = 1,
    SEGMENTS_NOT_OURS = 2,
    STACK_POINTER_UPPER_HALF = 4,
    NESTED_ENTRY_MISSED = 8,
    FRAME_OVERWRITTEN = 16,
};

// Volatile because handlers change these while other code is running.
volatile uint16_t handler_faults = 0;
volatile uint16_t software_interrupt_count = 0;
FarPtr system_tick_vector{0, 0};

// What every handler may take for granted once its stub has run.
void check_handler_environment() {
    uint16_t flags = 0;
    uint16_t cs = 0;
    uint16_t ds = 0;
    uint16_t es = 0;
    uint16_t ss = 0;
    uint32_t esp = 0;
    asm volatile("pushfw\n\tpopw %0" : "=r"(flags));
    asm volatile("mov %%cs, %0\n\tmov %%ds, %1\n\tmov %%es, %2\n\tmov %%ss, %3\n\tmovl %%esp, %4"
                 : "=r"(cs), "=r"(ds), "=r"(es), "=r"(ss), "=r"(esp));
    uint16_t faults = 0;
    if ((flags & FLAGS_DIRECTION) != 0) {
        faults |= DIRECTION_FLAG_SET;
    }
    if (ds != cs || es != cs || ss != cs) {
        faults |= SEGMENTS_NOT_OURS;
    }
    // Pushes in a 16-bit stack segment use only SP, but 32-bit addressing uses all of ESP. Upper
    // bits left over from the interrupted code would put such accesses outside the 64 KB segment.
    if ((esp >> 16) != 0) {
        faults |= STACK_POINTER_UPPER_HALF;
    }
    handler_faults = handler_faults | faults;
}

void software_interrupt_handler() {
    check_handler_environment();
    software_interrupt_count = static_cast<uint16_t>(software_interrupt_count + 1);
}

// On each tick: enters the other handler twice, nested on the current stack and from a foreign
// stack, with a frame of its own that must come through unharmed; then chains to the system.
void tick_handler() {
    check_handler_environment();
    // Volatile, so that the pattern is really stored on the stack and read back after the nested
    // entries, which would spoil it if a stub reused stack space still in use.
    volatile uint8_t frame[64];
    for (uint16_t i = 0; i < sizeof frame; ++i) {
        frame[i] = static_cast<uint8_t>(i ^ 0x5A);
    }
    const uint16_t entries_before = software_interrupt_count;
    asm volatile("int %0" : : "i"(PROBE_SOFTWARE_INTERRUPT) : "memory");
    probe_interrupt_on_foreign_stack(1);
    // One entry from the INT above and one from the foreign stack, so the count must have risen by
    // two.
    if (software_interrupt_count != entries_before + 2) {
        handler_faults = handler_faults | NESTED_ENTRY_MISSED;
    }
    for (uint16_t i = 0; i < sizeof frame; ++i) {
        if (frame[i] != static_cast<uint8_t>(i ^ 0x5A)) {
            handler_faults = handler_faults | FRAME_OVERWRITTEN;
        }
    }
    // More ticks can arrive after the count reaches 0 and before the vector is restored. Without
    // this test the count would wrap to 65535 and the probe could go on halting.
    if (probe_ticks_remaining != 0) {
        probe_ticks_remaining = static_cast<uint16_t>(probe_ticks_remaining - 1);
    }
    // The system's handler keeps the BIOS tick count running and acknowledges the interrupt to the
    // controller, without which no further ticks would come.
    bus_call_as_interrupt(system_tick_vector);
}

void check_entry_slots() {
    // Asking twice for the same handler must give the same entry, since check_tick_entry() asks
    // again on each of its runs.
    const FarPtr tick_entry = bus_interrupt_entry(tick_handler);
    const FarPtr software_entry = bus_interrupt_entry(software_interrupt_handler);
    report("entry_slots", tick_entry == bus_interrupt_entry(tick_handler) && tick_entry != software_entry &&
                              tick_entry.segment == our_segment() && software_entry.segment == our_segment());
}

bool registers_came_back(uint16_t stack_paragraph_shift) {
    // For ESP only the upper half has a fixed pattern to compare. SS must be our segment plus the
    // shift, and the direction flag must still be set, as the handlers' own cleared flag must not
    // leak into the interrupted code.
    const ProbeRegisters& after = probe_registers_after;
    return after.eax == PROBE_PATTERN_EAX && after.ebx == PROBE_PATTERN_EBX && after.ecx == PROBE_PATTERN_ECX &&
           after.edx == PROBE_PATTERN_EDX && after.esi == PROBE_PATTERN_ESI && after.edi == PROBE_PATTERN_EDI &&
           after.ebp == PROBE_PATTERN_EBP && (after.esp & 0xFFFF0000) == PROBE_PATTERN_ESP_UPPER &&
           after.ds == PROBE_PATTERN_DS && after.es == PROBE_PATTERN_ES && after.fs == PROBE_PATTERN_FS &&
           after.gs == PROBE_PATTERN_GS && after.ss == our_segment() + stack_paragraph_shift &&
           (after.flags & FLAGS_DIRECTION) != 0;
}

// The timer interrupts hostile code on our own stack (shift 0) or on a foreign one (shift 1).
void check_tick_entry(const char* registers_name, const char* handler_name, uint16_t stack_paragraph_shift) {
    // All the state the handlers use is set before they are installed. The timer vector in
    // particular must be read first, or tick_handler() would chain to itself.
    handler_faults = 0;
    software_interrupt_count = 0;
    probe_ticks_remaining = TICKS_PER_PROBE;
    system_tick_vector = bus_dos_get_vector(TIMER_VECTOR);
    const FarPtr software_vector = bus_dos_get_vector(PROBE_SOFTWARE_INTERRUPT);
    const uint16_t bios_ticks_before = dos_tool_bios_ticks();

    // The software interrupt goes in first, because tick_handler() raises it on the very first
    // tick. The vectors are taken out in the opposite order for the same reason.
    bus_dos_set_vector(PROBE_SOFTWARE_INTERRUPT, bus_interrupt_entry(software_interrupt_handler));
    bus_dos_set_vector(TIMER_VECTOR, bus_interrupt_entry(tick_handler));
    probe_wait_for_ticks(stack_paragraph_shift);
    bus_dos_set_vector(TIMER_VECTOR, system_tick_vector);
    bus_dos_set_vector(PROBE_SOFTWARE_INTERRUPT, software_vector);
    bus_enable_interrupts();

    // The 16-bit difference stays right when the low word wraps: from 0xFFFE to 0x0001 is 3 ticks.
    const bool system_clock_ran = static_cast<uint16_t>(dos_tool_bios_ticks() - bios_ticks_before) >= TICKS_PER_PROBE;
    report(registers_name, registers_came_back(stack_paragraph_shift));
    // Three ticks with two entries each make at least 6. More is allowed, as another tick may land
    // before the vector is restored.
    report(handler_name, handler_faults == 0 && software_interrupt_count >= 2 * TICKS_PER_PROBE && system_clock_ran);
}

}  // namespace

int program_main() {
    check_static_constructors();
    check_far_memory();
    check_port_word_output();
    check_block_functions();
    check_file_services();
    check_standard_handles();
    check_clock_and_video();
    check_vectors();
    check_entry_slots();
    check_tick_entry("registers_kept_on_our_stack", "handler_entered_from_our_stack", 0);
    check_tick_entry("registers_kept_on_foreign_stack", "handler_entered_from_foreign_stack", 1);
    // Written even when checks have failed, so it shows that the run got to its end, not that it
    // passed.
    write_text(PLATFORM_CHECK_DONE);
    write_text("\r\n");
    return failed_check_count;
}
