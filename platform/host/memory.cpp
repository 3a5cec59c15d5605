#include "platform/host/memory.hpp"

namespace {
constexpr uint32_t VGA_FIRST = 0xA0000;
constexpr uint32_t VGA_LAST = 0xBFFFF;

// True when the Word at segment:offset is all RAM below the adapter, in one piece: the offset
// does not wrap within the segment, nor the address within the megabyte.
template <typename Word>
bool in_plain_ram(uint16_t segment, uint16_t offset) {
    return offset <= 0x10000 - sizeof(Word) && Memory::physical(segment, offset) + sizeof(Word) <= VGA_FIRST;
}
}  // namespace

Memory::Memory(Vga& vga) : vga_(vga), ram_(SIZE, 0) {}

uint8_t Memory::read_physical(uint32_t address) {
    if (address >= VGA_FIRST && address <= VGA_LAST) {
        return vga_.cpu_read(address);
    }
    return ram_[address];
}

void Memory::write_physical(uint32_t address, uint8_t value) {
    if (address >= VGA_FIRST && address <= VGA_LAST) {
        vga_.cpu_write(address, value);
        return;
    }
    ram_[address] = value;
}

// Little-endian, the low byte at the lower address, each byte through the same decoding (a word
// access to the text screen is two byte accesses to the adapter). Where every byte is plain RAM
// below the adapter's window, the bytes are copied at once: the same value, without the decoding.
uint16_t Memory::read16(uint16_t segment, uint16_t offset) {
    if (in_plain_ram<uint16_t>(segment, offset)) {
        const uint8_t* bytes = &ram_[physical(segment, offset)];
        return static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
    }
    const uint8_t low = read8(segment, offset);
    const uint8_t high = read8(segment, static_cast<uint16_t>(offset + 1));
    return static_cast<uint16_t>(high << 8 | low);
}

void Memory::write16(uint16_t segment, uint16_t offset, uint16_t value) {
    write8(segment, offset, static_cast<uint8_t>(value & 0xFF));
    write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

uint32_t Memory::read32(uint16_t segment, uint16_t offset) {
    if (in_plain_ram<uint32_t>(segment, offset)) {
        const uint8_t* bytes = &ram_[physical(segment, offset)];
        return static_cast<uint32_t>(bytes[3]) << 24 | static_cast<uint32_t>(bytes[2]) << 16 |
               static_cast<uint32_t>(bytes[1]) << 8 | bytes[0];
    }
    return read16(segment, offset) | static_cast<uint32_t>(read16(segment, static_cast<uint16_t>(offset + 2))) << 16;
}

void Memory::write32(uint16_t segment, uint16_t offset, uint32_t value) {
    write16(segment, offset, static_cast<uint16_t>(value & 0xFFFF));
    write16(segment, static_cast<uint16_t>(offset + 2), static_cast<uint16_t>(value >> 16));
}
