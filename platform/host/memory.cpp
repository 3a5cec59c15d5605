/*
 * Routes each byte by physical address to the VGA or to RAM, and splits words and doublewords that
 * are not wholly plain RAM into smaller accesses.
 */
#include "platform/host/memory.hpp"

Memory::Memory(Vga& vga) : vga_(vga), ram_(SIZE) {}

uint8_t Memory::read_physical(uint32_t address) {
    if (address >= VGA_FIRST && address <= VGA_LAST) {
        return vga_.cpu_read(address);
    }
    // The address must already be below SIZE, as physical() leaves it.
    return ram_[address];
}

void Memory::write_physical(uint32_t address, uint8_t value) {
    if (address >= VGA_FIRST && address <= VGA_LAST) {
        vga_.cpu_write(address, value);
        return;
    }
    ram_[address] = value;
}

uint16_t Memory::read16_decoded(uint16_t segment, uint16_t offset) {
    const uint8_t low = read8(segment, offset);
    // The cast wraps offset FFFFh to 0 within the same segment.
    const uint8_t high = read8(segment, static_cast<uint16_t>(offset + 1));
    return static_cast<uint16_t>(high << 8 | low);
}

void Memory::write16_decoded(uint16_t segment, uint16_t offset, uint16_t value) {
    write8(segment, offset, static_cast<uint8_t>(value & 0xFF));
    write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

uint32_t Memory::read32_decoded(uint16_t segment, uint16_t offset) {
    // Each half chooses its path again: for a doubleword at 9FFFEh the low word is plain RAM,
    // while the high word at A0000h goes to the adapter.
    return read16(segment, offset) | static_cast<uint32_t>(read16(segment, static_cast<uint16_t>(offset + 2))) << 16;
}

void Memory::write32_decoded(uint16_t segment, uint16_t offset, uint32_t value) {
    write16(segment, offset, static_cast<uint16_t>(value & 0xFFFF));
    write16(segment, static_cast<uint16_t>(offset + 2), static_cast<uint16_t>(value >> 16));
}
