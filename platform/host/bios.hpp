// The parts of the PC BIOS the program meets: the state it leaves after setting mode 3 (VGA
// registers, the code page 437 font in plane 2, a blank screen), the timer tick handler that keeps
// the time of day, the keyboard handler and its buffer, the video mode query and the teletype
// that DOS uses to write to the console.
#pragma once

#include "src/pc/bus.hpp"

#include <cstdint>
#include <optional>

class Cpu;
class IoBus;
class Keyboard;
class Memory;
class Vga;

class Bios {
public:
    // Where the handlers live: the addresses of the IBM PC BIOS entry points.
    static constexpr FarPtr TICK_HANDLER = {0xFEA5, 0xF000};
    static constexpr FarPtr KEYBOARD_HANDLER = {0xE987, 0xF000};
    static constexpr FarPtr DUMMY_HANDLER = {0xFF53, 0xF000};
    static constexpr uint32_t TICKS_PER_DAY = 0x1800B0;  // 1,573,040

    // What the BIOS code reaches: memory, the processor's vectors and interrupt calls, the VGA's
    // registers, the keyboard controller and the I/O ports.
    Bios(Memory& memory, Cpu& cpu, Vga& vga, Keyboard& keyboard, IoBus& io)
        : memory_(memory), cpu_(cpu), vga_(vga), keyboard_(keyboard), io_(io) {}

    void power_on(uint8_t video_mode, uint32_t time_of_day_ticks);

    uint8_t video_mode() const { return video_mode_; }
    uint32_t time_of_day_ticks() const;
    bool midnight_flag() const;
    void clear_midnight_flag();

    // The shift and lock state at 0040:0017h (see shift_flag in pc_keys.hpp).
    uint8_t shift_flags() const;
    // The BIOS keyboard buffer: 16 words at 0040:001Eh, of which 15 can hold keys.
    std::optional<uint16_t> take_key();
    bool key_available() const;

    void teletype(uint8_t character);

private:
    void tick_handler();
    void keyboard_power_on();
    void keyboard_handler();
    void translate_scan_code(uint8_t code);
    // Into the buffer; a full buffer drops the key (the real BIOS beeps).
    void store_key(uint16_t word);
    void end_of_interrupt();
    void set_cursor(int row, int column);
    void scroll_up();

    Memory& memory_;
    Cpu& cpu_;
    Vga& vga_;
    Keyboard& keyboard_;
    IoBus& io_;
    uint8_t video_mode_ = 3;
};
