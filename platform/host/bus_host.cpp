// The seam over the emulated PC: every call goes to the machine that is running the program.
#include "platform/host/machine.hpp"
#include "src/pc/bus.hpp"

namespace {
Machine& machine() { return Machine::current(); }
}  // namespace

void bus_out8(uint16_t port, uint8_t value) { machine().out8(port, value); }

void bus_out16(uint16_t port, uint16_t value) {
    machine().out8(port, static_cast<uint8_t>(value & 0xFF));
    machine().out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t bus_in8(uint16_t port) { return machine().in8(port); }

uint8_t bus_read8(uint16_t segment, uint16_t offset) { return machine().memory.read8(segment, offset); }
void bus_write8(uint16_t segment, uint16_t offset, uint8_t value) { machine().memory.write8(segment, offset, value); }
uint16_t bus_read16(uint16_t segment, uint16_t offset) { return machine().memory.read16(segment, offset); }
void bus_write16(uint16_t segment, uint16_t offset, uint16_t value) {
    machine().memory.write16(segment, offset, value);
}

void bus_disable_interrupts() { machine().cpu.set_interrupt_flag(false); }
void bus_enable_interrupts() { machine().cpu.set_interrupt_flag(true); }
void bus_wait_for_interrupt() { machine().wait_for_interrupt(); }
void bus_counting_pause(uint16_t iteration_count) { machine().counting_pause(iteration_count); }

FarPtr bus_interrupt_entry(InterruptHandler handler) { return machine().interrupt_entry(handler); }
void bus_call_as_interrupt(FarPtr target) { machine().cpu.call_as_interrupt(target, "a chained tick"); }

FarPtr bus_dos_get_vector(uint8_t vector) { return machine().cpu.vector(vector); }
void bus_dos_set_vector(uint8_t vector, FarPtr target) { machine().cpu.set_vector(vector, target); }

int16_t bus_dos_open_read_only(const char* name) { return machine().dos.open_read_only(name); }
int32_t bus_dos_seek(uint16_t handle, int32_t distance, SeekOrigin origin) {
    return machine().dos.seek(handle, distance, origin);
}
uint16_t bus_dos_read(uint16_t handle, void* buffer, uint16_t byte_count) {
    return machine().dos.read(handle, buffer, byte_count);
}
uint16_t bus_dos_write(uint16_t handle, const void* buffer, uint16_t byte_count) {
    return machine().dos.write(handle, buffer, byte_count);
}
void bus_dos_close(uint16_t handle) { machine().dos.close(handle); }
uint16_t bus_dos_device_info(uint16_t handle) { return machine().dos.device_info(handle); }
bool bus_dos_input_ready(uint16_t handle) { return machine().dos.input_ready(handle); }
uint8_t bus_dos_read_char() { return machine().dos.read_char(); }
DosDate bus_dos_get_date() { return machine().dos.date(); }
DosTime bus_dos_get_time() { return machine().dos.time(); }

uint8_t bus_bios_video_mode() { return machine().bios.video_mode(); }
