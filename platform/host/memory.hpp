// The processor's 1 MB real-mode address space: RAM, with the interrupt vector table at 0000:0000
// and the BIOS data area at 0040:0000, and the VGA answering for A0000h-BFFFFh.
#pragma once

#include "platform/host/vga.hpp"
#include "platform/host/zeroed_pages.hpp"

#include <cstdint>

class Memory {
public:
    static constexpr uint32_t SIZE = 1u << 20;
    static constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;

    explicit Memory(Vga& vga);

    static uint32_t physical(uint16_t segment, uint16_t offset) {
        return ((static_cast<uint32_t>(segment) << 4) + offset) & (SIZE - 1);  // A20 off: wraps
    }

    uint8_t read8(uint16_t segment, uint16_t offset) { return read_physical(physical(segment, offset)); }
    void write8(uint16_t segment, uint16_t offset, uint8_t value) { write_physical(physical(segment, offset), value); }
    // Little-endian, the low byte at the lower address, each byte through the same decoding (a
    // word access to the text screen is two byte accesses to the adapter). Where every byte is
    // plain RAM below the adapter's window, the bytes are read or written at once: the same
    // bytes, without the decoding (the BIOS fills the whole vector table so at power-on).
    uint16_t read16(uint16_t segment, uint16_t offset) {
        if (in_plain_ram(segment, offset, 2)) {
            const uint8_t* bytes = &ram_[physical(segment, offset)];
            return static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
        }
        return read16_decoded(segment, offset);
    }
    void write16(uint16_t segment, uint16_t offset, uint16_t value) {
        if (in_plain_ram(segment, offset, 2)) {
            uint8_t* bytes = &ram_[physical(segment, offset)];
            bytes[0] = static_cast<uint8_t>(value & 0xFF);
            bytes[1] = static_cast<uint8_t>(value >> 8);
            return;
        }
        write16_decoded(segment, offset, value);
    }
    uint32_t read32(uint16_t segment, uint16_t offset) {
        if (in_plain_ram(segment, offset, 4)) {
            const uint8_t* bytes = &ram_[physical(segment, offset)];
            return static_cast<uint32_t>(bytes[3]) << 24 | static_cast<uint32_t>(bytes[2]) << 16 |
                   static_cast<uint32_t>(bytes[1]) << 8 | bytes[0];
        }
        return read32_decoded(segment, offset);
    }
    void write32(uint16_t segment, uint16_t offset, uint32_t value) {
        if (in_plain_ram(segment, offset, 4)) {
            uint8_t* bytes = &ram_[physical(segment, offset)];
            for (unsigned index = 0; index < 4; ++index) {
                bytes[index] = static_cast<uint8_t>(value >> (8 * index));
            }
            return;
        }
        write32_decoded(segment, offset, value);
    }

    // The interrupt vector table, plain RAM at 0000:0000: for the processor's walk of it at every
    // interrupt, one load from a pointer kept instead of the decoding.
    const uint8_t* vector_table() const { return ram_.data(); }

    uint8_t read_physical(uint32_t address);
    void write_physical(uint32_t address, uint8_t value);

private:
    static constexpr uint32_t VGA_FIRST = 0xA0000;
    static constexpr uint32_t VGA_LAST = 0xBFFFF;

    // True when the `size` bytes at segment:offset are all RAM below the adapter, in one piece:
    // the offset does not wrap within the segment, nor the address within the megabyte.
    static bool in_plain_ram(uint16_t segment, uint16_t offset, uint32_t size) {
        return offset <= 0x10000 - size && physical(segment, offset) + size <= VGA_FIRST;
    }
    uint16_t read16_decoded(uint16_t segment, uint16_t offset);
    uint32_t read32_decoded(uint16_t segment, uint16_t offset);
    void write16_decoded(uint16_t segment, uint16_t offset, uint16_t value);
    void write32_decoded(uint16_t segment, uint16_t offset, uint32_t value);

    Vga& vga_;
    ZeroedPages ram_;
};
