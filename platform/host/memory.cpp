#include "platform/host/memory.hpp"

#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>

std::unique_ptr<uint8_t[], Memory::ReleaseRam> Memory::zeroed_ram() {
    void* const pages = mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return std::unique_ptr<uint8_t[], ReleaseRam>(static_cast<uint8_t*>(pages));
}

void Memory::ReleaseRam::operator()(uint8_t* ram) const { munmap(ram, SIZE); }
#else
std::unique_ptr<uint8_t[], Memory::ReleaseRam> Memory::zeroed_ram() {
    void* const bytes = std::calloc(SIZE, 1);
    if (bytes == nullptr) {
        throw std::bad_alloc();
    }
    return std::unique_ptr<uint8_t[], ReleaseRam>(static_cast<uint8_t*>(bytes));
}

void Memory::ReleaseRam::operator()(uint8_t* ram) const { std::free(ram); }
#endif

Memory::Memory(Vga& vga) : vga_(vga), ram_(zeroed_ram()) {}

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

uint16_t Memory::read16_decoded(uint16_t segment, uint16_t offset) {
    const uint8_t low = read8(segment, offset);
    const uint8_t high = read8(segment, static_cast<uint16_t>(offset + 1));
    return static_cast<uint16_t>(high << 8 | low);
}

void Memory::write16(uint16_t segment, uint16_t offset, uint16_t value) {
    write8(segment, offset, static_cast<uint8_t>(value & 0xFF));
    write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

uint32_t Memory::read32_decoded(uint16_t segment, uint16_t offset) {
    return read16(segment, offset) | static_cast<uint32_t>(read16(segment, static_cast<uint16_t>(offset + 2))) << 16;
}

void Memory::write32(uint16_t segment, uint16_t offset, uint32_t value) {
    write16(segment, offset, static_cast<uint16_t>(value & 0xFFFF));
    write16(segment, static_cast<uint16_t>(offset + 2), static_cast<uint16_t>(value >> 16));
}
