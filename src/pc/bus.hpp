// The only way down from the program to a machine. Everything above this header is written
// once; platform/dos implements it over a real PC, platform/host over our emulated one.
// The shape follows the hardware: ports, segment:offset memory, the interrupt flag, interrupt
// vectors, the handful of DOS and BIOS services the program calls.
#pragma once

#include <stdint.h>

struct FarPtr {
    uint16_t offset;
    uint16_t segment;
};

constexpr bool operator==(FarPtr a, FarPtr b) { return a.offset == b.offset && a.segment == b.segment; }
constexpr bool operator!=(FarPtr a, FarPtr b) { return !(a == b); }

// --- I/O ports -------------------------------------------------------------------------------
void bus_out8(uint16_t port, uint8_t value);
// One 16-bit OUT: low byte to `port`, high byte to `port + 1` (how the VGA index/data pairs are
// written in one instruction).
void bus_out16(uint16_t port, uint16_t value);
uint8_t bus_in8(uint16_t port);

// --- Processor memory, real-mode segment:offset ---------------------------------------------
uint8_t bus_read8(uint16_t segment, uint16_t offset);
void bus_write8(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t bus_read16(uint16_t segment, uint16_t offset);
void bus_write16(uint16_t segment, uint16_t offset, uint16_t value);

// --- Processor ---------------------------------------------------------------------------------
void bus_disable_interrupts();  // cli
void bus_enable_interrupts();   // sti
// Enables interrupts and sleeps until at least one interrupt has been taken (sti; hlt).
void bus_wait_for_interrupt();
// An empty counting loop of `iteration_count` passes, with interrupts serviced meanwhile.
void bus_counting_pause(uint16_t iteration_count);

using InterruptHandler = void (*)();
// The far address at which the machine enters `handler` as an interrupt service routine
// (registers saved, program data segment loaded, return by IRET). At most two handlers.
FarPtr bus_interrupt_entry(InterruptHandler handler);
// Calls the handler at `target` as an interrupt would: flags pushed, then a far call; the
// handler returns with IRET.
void bus_call_as_interrupt(FarPtr target);

// A real processor may take an interrupt between any two instructions. The emulated one, whose
// foreground takes no time, is told of the moments that matter beside the calls here: each access
// to a word shared with a tick handler (src/pc/shared_word.hpp). DOS needs no call.
#ifdef BUS_SHARED_WORDS_PLAIN
inline void bus_shared_word_access(bool /*writing*/) {}
#else
// True while the machine watches those moments; an access nobody watches costs this one test.
extern bool bus_shared_words_watched;
void bus_shared_word_window(bool writing);
inline void bus_shared_word_access(bool writing) {
    if (bus_shared_words_watched) {
        bus_shared_word_window(writing);
    }
}
#endif

// --- DOS services (interrupt 21h) -------------------------------------------------------------
FarPtr bus_dos_get_vector(uint8_t vector);               // function 35h
void bus_dos_set_vector(uint8_t vector, FarPtr target);  // function 25h

constexpr int16_t DOS_NO_HANDLE = -1;
constexpr uint16_t DOS_STDIN = 0;
constexpr uint16_t DOS_STDOUT = 1;

int16_t bus_dos_open_read_only(const char* name);  // function 3Dh, mode 0; DOS_NO_HANDLE on failure

enum class SeekOrigin : uint8_t { start = 0, current = 1, end = 2 };
// Function 42h: the new position from the start of the file, or -1 when it fails.
int32_t bus_dos_seek(uint16_t handle, int32_t distance, SeekOrigin origin);
// Function 3Fh into the program's own memory: the number of bytes read (0 on failure).
uint16_t bus_dos_read(uint16_t handle, void* buffer, uint16_t byte_count);
// Function 40h from the program's own memory: the number of bytes written.
uint16_t bus_dos_write(uint16_t handle, const void* buffer, uint16_t byte_count);
void bus_dos_close(uint16_t handle);  // function 3Eh

// Function 44h subfunction 00h: the device information word; bit 7 set means a character device.
// For a device, bit 6 is clear once its input is at its end of file: NUL always is (8084h), the
// console (80D3h) is not.
constexpr uint16_t DOS_DEVICE_INFO_IS_DEVICE = 0x80;
constexpr uint16_t DOS_DEVICE_INFO_INPUT_NOT_AT_END = 0x40;
uint16_t bus_dos_device_info(uint16_t handle);
// Function 44h subfunction 06h: for a file, false once its end has been reached.
bool bus_dos_input_ready(uint16_t handle);

// Function 07h: one character from standard input, no echo, no break check; waits for it.
uint8_t bus_dos_read_char();

struct DosDate {
    uint16_t year;  // 1980..2099
    uint8_t month;  // 1..12
    uint8_t day;    // 1..31
};
struct DosTime {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t hundredths;
};
DosDate bus_dos_get_date();  // function 2Ah
DosTime bus_dos_get_time();  // function 2Ch

// --- BIOS video service (interrupt 10h) --------------------------------------------------------
uint8_t bus_bios_video_mode();  // function 0Fh, AL
