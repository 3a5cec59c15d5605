// The seam over the emulated PC: every call goes to the machine that is running the program.
#include "platform/host/machine.hpp"
#include "src/pc/bus.hpp"
#include "src/pc/tick_code.hpp"

namespace {
// Nearly every call first announces itself and then acts on the running machine. Port, memory and
// processor calls go through machine_at, or through the same test written out in the two tick
// calls; with a watcher present, the interrupt window is reported before the effect takes place.
// DOS calls always report a DOS service window instead, then look up the current machine.
Machine& machine() { return Machine::current(); }

// The port is an int so that -1 can mean "no port" without clashing with a real 16-bit port
// number.
[[gnu::noinline]] Machine& watched_machine(const char* seam_call, int port) {
    Machine::interrupt_window(seam_call, port);
    return machine();
}

// The machine a seam call goes to, once a watcher, if there is one, has been told of the call's
// interrupt window. Unwatched, as at every tick of a run, that is one test; the rest out of line.
Machine& machine_at(const char* seam_call, int port = -1) {
    if (Machine* const unwatched = Machine::unwatched()) [[likely]] {
        return *unwatched;
    }
    return watched_machine(seam_call, port);
}

// The tick's own calls keep even the watched path out of theirs: nothing is then kept across a
// call before the machine's code.
[[gnu::noinline]] void out8_watched(uint16_t port, uint8_t value) { watched_machine("out", port).out8(port, value); }
[[gnu::noinline]] void wait_for_interrupt_watched() { watched_machine("wait for interrupt", -1).wait_for_interrupt(); }
}  // namespace

TICK_CODE void bus_out8(uint16_t port, uint8_t value) {
    if (Machine* const unwatched = Machine::unwatched()) [[likely]] {
        unwatched->out8(port, value);
        return;
    }
    out8_watched(port, value);
}

void bus_out16(uint16_t port, uint16_t value) {
    // One window covers both bytes, so none is announced between them. The low byte goes first:
    // 0x1234 sends 0x34 to the port and 0x12 to the next one.
    Machine& target = machine_at("out (16 bits)", port);
    target.out8(port, static_cast<uint8_t>(value & 0xFF));
    target.out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t bus_in8(uint16_t port) {
    return machine_at("in", port).in8(port);
}

uint8_t bus_read8(uint16_t segment, uint16_t offset) {
    return machine_at("memory read").memory.read8(segment, offset);
}
void bus_write8(uint16_t segment, uint16_t offset, uint8_t value) {
    machine_at("memory write").memory.write8(segment, offset, value);
}
uint16_t bus_read16(uint16_t segment, uint16_t offset) {
    return machine_at("memory read").memory.read16(segment, offset);
}
void bus_write16(uint16_t segment, uint16_t offset, uint16_t value) {
    machine_at("memory write").memory.write16(segment, offset, value);
}

void bus_disable_interrupts() {
    // The window comes while the flag still has its old value; only afterwards are interrupts held
    // off.
    machine_at("cli").cpu.set_interrupt_flag(false);
}
// Interrupts already pending are taken inside this call, so their handlers may have run by the
// time it returns.
void bus_enable_interrupts() { machine().cpu.set_interrupt_flag(true); }
TICK_CODE void bus_wait_for_interrupt() {
    if (Machine* const unwatched = Machine::unwatched()) [[likely]] {
        unwatched->wait_for_interrupt();
        return;
    }
    wait_for_interrupt_watched();
}
void bus_counting_pause(uint16_t iteration_count) {
    machine_at("counting pause").counting_pause(iteration_count);
}

FarPtr bus_interrupt_entry(InterruptHandler handler) {
    return machine_at("interrupt entry").interrupt_entry(handler);
}
void bus_call_as_interrupt(FarPtr target) {
    machine_at("call as interrupt").cpu.call_as_interrupt(target, "a chained tick");
}

FarPtr bus_dos_get_vector(uint8_t vector) {
    Machine::dos_service_window("DOS get vector");
    return machine().cpu.vector(vector);
}
void bus_dos_set_vector(uint8_t vector, FarPtr target) {
    Machine::dos_service_window("DOS set vector");
    // Interrupt entry reads the table each time, so the new target serves the very next interrupt.
    machine().cpu.set_vector(vector, target);
}

// Only a bare name of at most 12 characters is accepted; a path, a leading dot or a directory
// gives DOS_NO_HANDLE.
int16_t bus_dos_open_read_only(const char* name) {
    Machine::dos_service_window("DOS open");
    return machine().dos.open_read_only(name);
}
// Returns the new position from the start of the file, or -1 for an unknown handle or a failed
// seek.
int32_t bus_dos_seek(uint16_t handle, int32_t distance, SeekOrigin origin) {
    Machine::dos_service_window("DOS seek");
    return machine().dos.seek(handle, distance, origin);
}
uint16_t bus_dos_read(uint16_t handle, void* buffer, uint16_t byte_count) {
    Machine::dos_service_window("DOS read");
    return machine().dos.read(handle, buffer, byte_count);
}
// Only DOS_STDOUT is writable; other handles return 0. A count below byte_count means the output
// failed part way.
uint16_t bus_dos_write(uint16_t handle, const void* buffer, uint16_t byte_count) {
    Machine::dos_service_window("DOS write");
    return machine().dos.write(handle, buffer, byte_count);
}
void bus_dos_close(uint16_t handle) {
    Machine::dos_service_window("DOS close");
    machine().dos.close(handle);
}
uint16_t bus_dos_device_info(uint16_t handle) {
    Machine::dos_service_window("DOS device information");
    return machine().dos.device_info(handle);
}
bool bus_dos_input_ready(uint16_t handle) {
    Machine::dos_service_window("DOS input status");
    return machine().dos.input_ready(handle);
}
// Blocks until a key comes. An extended key takes two calls: the word 0x4800 gives 0, then 0x48.
uint8_t bus_dos_read_char() {
    Machine::dos_service_window("DOS read character");
    return machine().dos.read_char();
}
DosDate bus_dos_get_date() {
    Machine::dos_service_window("DOS date");
    return machine().dos.date();
}
// Reading the time also moves the date on if midnight has passed.
DosTime bus_dos_get_time() {
    Machine::dos_service_window("DOS time");
    return machine().dos.time();
}

uint8_t bus_bios_video_mode() {
    return machine_at("BIOS video mode").bios.video_mode();
}

bool bus_shared_words_watched = false;

// Reports without testing for a watcher first, unlike machine_at.
void bus_shared_word_window(bool writing) { Machine::interrupt_window(writing ? "shared word write" : "shared word read"); }
