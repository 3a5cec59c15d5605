// The seam over a real PC in real mode. The code model (tiny, g++ -m16) keeps DS = ES = SS = our
// segment at all times; far memory goes through FS, which the compiler never uses, so nothing
// has to be put back after a far access. DOS and the BIOS preserve every register they do not
// return a result in; ES is the exception wherever a service returns a far pointer in it.
#include "src/pc/bus.hpp"

extern "C" {
// The entry stubs (interrupt_entry.S) call through these slots.
InterruptHandler interrupt_handlers[2];
void bus_interrupt_stub_0();
void bus_interrupt_stub_1();
}

namespace {

uint16_t program_segment() {
    uint16_t segment = 0;
    asm("mov %%cs, %0" : "=r"(segment));
    return segment;
}

uint16_t near_offset(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }

uint16_t near_offset(void (*function)()) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(function)); }

struct DosResult {
    uint16_t ax;
    bool failed;  // carry flag
};

// A DOS call whose inputs are AX, BX, CX and DX and whose result is AX and the carry flag.
DosResult dos_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    DosResult result{0, false};
    asm volatile("int $0x21\n\tsetc %1"
                 : "=a"(result.ax), "=qm"(result.failed)
                 : "a"(ax), "b"(bx), "c"(cx), "d"(dx)
                 : "memory", "cc");
    return result;
}

}  // namespace

// --- I/O ports -------------------------------------------------------------------------------

void bus_out8(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port) : "memory"); }

void bus_out16(uint16_t port, uint16_t value) { asm volatile("outw %0, %1" : : "a"(value), "Nd"(port) : "memory"); }

uint8_t bus_in8(uint16_t port) {
    uint8_t value = 0;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port) : "memory");
    return value;
}

// --- Processor memory --------------------------------------------------------------------------
// The offset is passed zero-extended: the compiled code addresses memory in 32-bit form. The
// operand size of the move follows the register the compiler picks for the value.

namespace {

template <typename Value>
Value far_read(uint16_t segment, uint16_t offset) {
    Value value = 0;
    asm volatile("mov %w1, %%fs\n\tmov %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

template <typename Value>
void far_write(uint16_t segment, uint16_t offset, Value value) {
    asm volatile("mov %w0, %%fs\n\tmov %2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
                 : "memory");
}

}  // namespace

uint8_t bus_read8(uint16_t segment, uint16_t offset) { return far_read<uint8_t>(segment, offset); }

void bus_write8(uint16_t segment, uint16_t offset, uint8_t value) { far_write(segment, offset, value); }

uint16_t bus_read16(uint16_t segment, uint16_t offset) { return far_read<uint16_t>(segment, offset); }

void bus_write16(uint16_t segment, uint16_t offset, uint16_t value) { far_write(segment, offset, value); }

// --- Processor ---------------------------------------------------------------------------------

void bus_disable_interrupts() { asm volatile("cli" : : : "memory"); }

void bus_enable_interrupts() { asm volatile("sti" : : : "memory"); }

// STI takes effect after the next instruction, so no interrupt can slip in between the two and
// leave HLT waiting for the one after it.
void bus_wait_for_interrupt() { asm volatile("sti\n\thlt" : : : "memory"); }

// The interrupt flag is left as the caller has it.
void bus_counting_pause(uint16_t iteration_count) {
    for (volatile uint16_t count = 0; count != iteration_count; count = static_cast<uint16_t>(count + 1)) {
    }
}

FarPtr bus_interrupt_entry(InterruptHandler handler) {
    static constexpr void (*stubs[2])() = {bus_interrupt_stub_0, bus_interrupt_stub_1};
    for (uint16_t slot = 0; slot < 2; ++slot) {
        if (interrupt_handlers[slot] == nullptr) {
            interrupt_handlers[slot] = handler;
        }
        if (interrupt_handlers[slot] == handler) {
            return FarPtr{near_offset(stubs[slot]), program_segment()};
        }
    }
    // A third handler is a fault of the program; ending here is better than jumping nowhere.
    static const char message[] = "\r\nMore than two interrupt handlers\r\n";
    bus_dos_write(2, message, sizeof message - 1);
    asm volatile("int $0x21" : : "a"(0x4CFF));
    __builtin_unreachable();
}

// PUSHAL/POPAL keep the upper halves of our registers whatever 16-bit code the target is.
void bus_call_as_interrupt(FarPtr target) {
    asm volatile("pushal\n\tpushfw\n\tlcallw *(%0)\n\tpopal" : : "r"(&target) : "memory", "cc");
}

// --- DOS services ------------------------------------------------------------------------------

FarPtr bus_dos_get_vector(uint8_t vector) {
    uint16_t segment = 0;
    uint16_t offset = 0;
    asm volatile("pushw %%es\n\tint $0x21\n\tmov %%es, %0\n\tpopw %%es"
                 : "=r"(segment), "=b"(offset)
                 : "a"(static_cast<uint16_t>(0x3500 | vector))
                 : "memory");
    return FarPtr{offset, segment};
}

void bus_dos_set_vector(uint8_t vector, FarPtr target) {
    asm volatile("pushw %%ds\n\tmov %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | vector)), "r"(target.segment), "d"(target.offset)
                 : "memory");
}

int16_t bus_dos_open_read_only(const char* name) {
    const DosResult result = dos_call(0x3D00, 0, 0, near_offset(name));
    return result.failed ? DOS_NO_HANDLE : static_cast<int16_t>(result.ax);
}

int32_t bus_dos_seek(uint16_t handle, int32_t distance, SeekOrigin origin) {
    const uint32_t distance_bits = static_cast<uint32_t>(distance);
    uint16_t position_low = 0;
    uint16_t position_high = 0;
    bool failed = false;
    asm volatile("int $0x21\n\tsetc %2"
                 : "=a"(position_low), "=d"(position_high), "=qm"(failed)
                 : "a"(static_cast<uint16_t>(0x4200 | static_cast<uint8_t>(origin))), "b"(handle),
                   "c"(static_cast<uint16_t>(distance_bits >> 16)), "d"(static_cast<uint16_t>(distance_bits))
                 : "memory", "cc");
    if (failed) {
        return -1;
    }
    return static_cast<int32_t>((static_cast<uint32_t>(position_high) << 16) | position_low);
}

uint16_t bus_dos_read(uint16_t handle, void* buffer, uint16_t byte_count) {
    const DosResult result = dos_call(0x3F00, handle, byte_count, near_offset(buffer));
    return result.failed ? 0 : result.ax;
}

uint16_t bus_dos_write(uint16_t handle, const void* buffer, uint16_t byte_count) {
    const DosResult result = dos_call(0x4000, handle, byte_count, near_offset(buffer));
    return result.failed ? 0 : result.ax;
}

void bus_dos_close(uint16_t handle) { dos_call(0x3E00, handle, 0, 0); }

uint16_t bus_dos_device_info(uint16_t handle) {
    uint16_t info = 0;
    bool failed = false;
    asm volatile("int $0x21\n\tsetc %1" : "=d"(info), "=qm"(failed) : "a"(0x4400), "b"(handle) : "memory", "cc");
    return failed ? 0 : info;
}

// An input that cannot even be asked is as good as ended.
bool bus_dos_input_ready(uint16_t handle) {
    const DosResult result = dos_call(0x4406, handle, 0, 0);
    return !result.failed && (result.ax & 0xFF) != 0;
}

uint8_t bus_dos_read_char() {
    uint16_t ax = 0;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x0700) : "memory");
    return static_cast<uint8_t>(ax);
}

DosDate bus_dos_get_date() {
    uint16_t year = 0;
    uint16_t month_day = 0;
    asm volatile("int $0x21" : "=c"(year), "=d"(month_day) : "a"(0x2A00) : "memory");
    return DosDate{year, static_cast<uint8_t>(month_day >> 8), static_cast<uint8_t>(month_day)};
}

DosTime bus_dos_get_time() {
    uint16_t hour_minute = 0;
    uint16_t second_hundredths = 0;
    asm volatile("int $0x21" : "=c"(hour_minute), "=d"(second_hundredths) : "a"(0x2C00) : "memory");
    return DosTime{static_cast<uint8_t>(hour_minute >> 8), static_cast<uint8_t>(hour_minute),
                   static_cast<uint8_t>(second_hundredths >> 8), static_cast<uint8_t>(second_hundredths)};
}

// --- BIOS video service ------------------------------------------------------------------------

// Some video BIOSes do not preserve BP; BH comes back with the display page.
uint8_t bus_bios_video_mode() {
    uint16_t ax = 0;
    asm volatile("pushw %%bp\n\tint $0x10\n\tpopw %%bp" : "=a"(ax) : "a"(0x0F00) : "bx", "memory");
    return static_cast<uint8_t>(ax);
}
