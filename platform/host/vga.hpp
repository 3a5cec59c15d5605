// The VGA's memory and the registers that decide what the processor sees of it at A0000h-BFFFFh:
// four 64 KB planes, the Sequencer (map mask, memory mode), the Graphics Controller (set/reset,
// rotate, read map, mode, memory map, bit mask) with the four latches, the CRT controller's
// start address and cursor, the attribute controller's palette and mode. Text scan-out is in
// vga_scanout.
#pragma once

#include "platform/host/zeroed_pages.hpp"

#include <array>
#include <cstdint>
#include <optional>

class Vga {
public:
    static constexpr uint32_t PLANE_BYTES = 65536;

    // The registers as the BIOS sets them for mode 3 (80x25 colour text, 9-dot cells).
    void set_mode3_registers();

    void write_port(uint16_t port, uint8_t value);
    uint8_t read_port(uint16_t port);

    // `physical` is inside A0000h-BFFFFh; outside the memory map the adapter does not answer.
    uint8_t cpu_read(uint32_t physical);
    void cpu_write(uint32_t physical, uint8_t value);

    using Plane = std::array<uint8_t, PLANE_BYTES>;
    Plane& plane(unsigned index) {
        ++change_count_;
        load_latches(ALL_PLANES);
        return planes()[index];
    }
    const Plane& plane(unsigned index) const { return planes()[index]; }

    uint8_t sequencer(unsigned index) const { return sequencer_[index]; }
    uint8_t graphics(unsigned index) const { return graphics_[index]; }
    uint8_t crtc(unsigned index) const { return crtc_[index]; }
    uint8_t attribute(unsigned index) const { return attribute_[index]; }
    void set_crtc(unsigned index, uint8_t value) {
        crtc_[index] = value;
        ++change_count_;
    }
    // Counts the writes that may have changed the picture: if it has not moved, only the blinking
    // can have.
    uint64_t change_count() const { return change_count_; }

    // The same planes, registers and latches (loaded or not yet).
    bool operator==(const Vga& other) const;

private:
    // Graphics Controller Miscellaneous bits 3-2: which part of A0000h-BFFFFh the adapter decodes:
    // 128 KB from A0000h (the planes repeat), 64 KB from A0000h, 32 KB from B0000h or from B8000h.
    std::optional<uint32_t> window_offset(uint32_t physical) const {
        static constexpr uint32_t WINDOW_FIRST[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
        static constexpr uint32_t WINDOW_BYTES[4] = {0x20000, 0x10000, 0x8000, 0x8000};
        const unsigned memory_map = (graphics_[6] >> 2) & 3;
        const uint32_t from_first = physical - WINDOW_FIRST[memory_map];  // wraps round below the window
        if (from_first >= WINDOW_BYTES[memory_map]) {
            return std::nullopt;
        }
        return from_first & (PLANE_BYTES - 1);
    }
    // Any write but the plain one: write mode 1 (the latches), or mode 0 through set/reset,
    // rotation, the logical operation and the bit mask.
    void write_through_graphics_controller(uint32_t address, uint8_t plane_select, uint8_t value);
    bool sequential_writes() const { return (sequencer_[4] & 0x04) != 0; }
    bool odd_even_reads() const { return (graphics_[5] & 0x10) != 0; }

    using Planes = std::array<Plane, 4>;
    // Bytes only, so the zero pages hold the planes as they are.
    Planes& planes() { return *reinterpret_cast<Planes*>(plane_bytes_.data()); }
    const Planes& planes() const { return *reinterpret_cast<const Planes*>(plane_bytes_.data()); }
    ZeroedPages plane_bytes_{sizeof(Planes)};
    // The four latches. Every read from the planes loads them with the bytes at the address
    // read, but only a write in mode 1 or through the logical operation or the bit mask uses
    // them, and the reads a run makes (the font saved before it is redefined) are followed by
    // none: loading them would only touch pages of planes nothing else reads. A read keeps its
    // address instead, and a latch is loaded from it before a write changes the byte it holds,
    // or needs it.
    void load_latches(uint8_t planes_mask) {
        const uint8_t loading = latches_at_address_ & planes_mask;
        for (unsigned p = 0; p < 4; ++p) {
            if ((loading & (1u << p)) != 0) {
                latches_[p] = planes()[p][latched_address_];
            }
        }
        latches_at_address_ = static_cast<uint8_t>(latches_at_address_ & ~planes_mask);
    }
    uint8_t latch(unsigned p) const {
        return (latches_at_address_ & (1u << p)) != 0 ? planes()[p][latched_address_] : latches_[p];
    }
    static constexpr uint8_t ALL_PLANES = 0x0F;
    uint32_t latched_address_ = 0;
    uint8_t latches_at_address_ = 0;  // a bit for each latch not loaded yet: still the planes' byte there
    std::array<uint8_t, 4> latches_{};
    std::array<uint8_t, 5> sequencer_{};
    std::array<uint8_t, 9> graphics_{};
    std::array<uint8_t, 25> crtc_{};
    std::array<uint8_t, 21> attribute_{};
    uint8_t sequencer_index_ = 0;
    uint8_t graphics_index_ = 0;
    uint8_t crtc_index_ = 0;
    uint8_t attribute_index_ = 0;
    bool attribute_flip_flop_data_ = false;
    uint64_t change_count_ = 0;
};
