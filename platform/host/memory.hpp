// The processor's 1 MB real-mode address space: RAM, with the interrupt vector table at 0000:0000
// and the BIOS data area at 0040:0000, and the VGA answering for A0000h-BFFFFh.
#pragma once

#include "platform/host/vga.hpp"

#include <cstdint>
#include <vector>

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
    uint16_t read16(uint16_t segment, uint16_t offset);
    void write16(uint16_t segment, uint16_t offset, uint16_t value);
    uint32_t read32(uint16_t segment, uint16_t offset);
    void write32(uint16_t segment, uint16_t offset, uint32_t value);

    uint8_t read_physical(uint32_t address);
    void write_physical(uint32_t address, uint8_t value);

private:
    Vga& vga_;
    std::vector<uint8_t> ram_;
};
