/*
 * Plays the part of a PC BIOS for the emulated machine: the state at power-on, the timer tick, the
 * keyboard buffer and teletype output. Nearly all its state lives in the BIOS data area of
 * emulated memory, where other code in the machine can read or change it, so the methods fetch it
 * afresh on each call. power_on must run first, since it installs the interrupt routines and sets
 * up the buffer pointers and cursor the other methods rely on.
 */
#include "platform/host/bios.hpp"

#include "platform/host/cpu.hpp"
#include "platform/host/io_bus.hpp"
#include "platform/host/keyboard.hpp"
#include "platform/host/memory.hpp"
#include "platform/host/vga.hpp"
#include "src/pc/io_ports.hpp"
#include "src/pc/vga_text.hpp"

#include <array>
#include <cstddef>

namespace {

constexpr uint16_t BDA = Memory::BIOS_DATA_SEGMENT;
constexpr uint16_t KEYBOARD_HEAD = 0x1A;
constexpr uint16_t KEYBOARD_TAIL = 0x1C;
// The buffer is a ring of 16 two-byte slots from 1Eh up to, but not including, 3Eh.
constexpr uint16_t KEYBOARD_BUFFER_START = 0x1E;
constexpr uint16_t KEYBOARD_BUFFER_END = 0x3E;
constexpr uint16_t VIDEO_MODE = 0x49;
constexpr uint16_t SCREEN_COLUMNS_WORD = 0x4A;
constexpr uint16_t CURSOR_POSITION = 0x50;
constexpr uint16_t TIME_OF_DAY = 0x6C;
constexpr uint16_t MIDNIGHT_FLAG = 0x70;
constexpr uint16_t KEYBOARD_BUFFER_START_POINTER = 0x80;
constexpr uint16_t KEYBOARD_BUFFER_END_POINTER = 0x82;
constexpr uint8_t USER_TICK_VECTOR = 0x1C;
constexpr uint8_t BLANK_ATTRIBUTE = 0x07;

constexpr std::array<uint8_t, 256 * 16> CP437_FONT = {
#include "font_cp437.inc"
};

// After the last slot, 3Ch, comes 3Eh, which is the end, so the result is 1Eh again.
uint16_t next_buffer_slot(uint16_t slot) {
    slot = static_cast<uint16_t>(slot + 2);
    return slot == KEYBOARD_BUFFER_END ? KEYBOARD_BUFFER_START : slot;
}

}  // namespace

void Bios::power_on(uint8_t video_mode, uint32_t time_of_day_ticks) {
    video_mode_ = video_mode;
    // The routines capture this object's address, so it must stay in place for as long as the CPU
    // can call them.
    cpu_.place_routine(TICK_HANDLER, "the BIOS timer tick handler", [this] { tick_handler(); });
    cpu_.place_routine(KEYBOARD_HANDLER, "the BIOS keyboard handler", [this] { keyboard_handler(); });
    cpu_.place_routine(DUMMY_HANDLER, "the BIOS's empty handler", [] {});
    // Every vector gets a valid target before the two real handlers replace theirs. Vector 1Ch
    // keeps the empty one, which gives tick_handler something to call until a program hooks it.
    for (unsigned vector = 0; vector < 256; ++vector) {
        cpu_.set_vector(static_cast<uint8_t>(vector), DUMMY_HANDLER);
    }
    cpu_.set_vector(0x08, TICK_HANDLER);
    cpu_.set_vector(0x09, KEYBOARD_HANDLER);

    memory_.write8(BDA, VIDEO_MODE, 3);
    memory_.write16(BDA, SCREEN_COLUMNS_WORD, TEXT_COLUMNS);
    memory_.write16(BDA, KEYBOARD_HEAD, KEYBOARD_BUFFER_START);
    memory_.write16(BDA, KEYBOARD_TAIL, KEYBOARD_BUFFER_START);
    memory_.write16(BDA, KEYBOARD_BUFFER_START_POINTER, KEYBOARD_BUFFER_START);
    memory_.write16(BDA, KEYBOARD_BUFFER_END_POINTER, KEYBOARD_BUFFER_END);
    // The remainder keeps the count below a full day, the range tick_handler maintains.
    memory_.write32(BDA, TIME_OF_DAY, time_of_day_ticks % TICKS_PER_DAY);
    memory_.write8(BDA, MIDNIGHT_FLAG, 0);
    keyboard_power_on();

    vga_.set_mode3_registers();
    // Each character has 32 bytes in the font plane, of which a 16-line glyph fills the first
    // half: code 65 is copied from 1040 to 2080.
    Vga::Plane& font = vga_.plane(2);
    for (size_t code = 0; code < 256; ++code) {
        for (size_t line = 0; line < 16; ++line) {
            font[code * 32 + line] = CP437_FONT[code * 16 + line];
        }
    }
    // In text mode a cell's character and attribute sit at the same even address of planes 0 and
    // 1, hence cell * 2.
    Vga::Plane& characters = vga_.plane(0);
    Vga::Plane& attributes = vga_.plane(1);
    for (size_t cell = 0; cell < static_cast<size_t>(TEXT_ROWS) * TEXT_COLUMNS; ++cell) {
        characters[cell * 2] = ' ';
        attributes[cell * 2] = BLANK_ATTRIBUTE;
    }
    set_cursor(0, 0);
}

uint32_t Bios::time_of_day_ticks() const { return memory_.read32(BDA, TIME_OF_DAY); }

bool Bios::midnight_flag() const { return memory_.read8(BDA, MIDNIGHT_FLAG) != 0; }

void Bios::clear_midnight_flag() { memory_.write8(BDA, MIDNIGHT_FLAG, 0); }

// The new count is stored before vector 1Ch is called, so a hooked routine sees the current time.
// The end of interrupt comes last, which holds back further timer interrupts until that routine
// has returned. The midnight flag stays set until clear_midnight_flag.
void Bios::tick_handler() {
    uint32_t ticks = memory_.read32(BDA, TIME_OF_DAY) + 1;
    if (ticks >= TICKS_PER_DAY) {
        ticks = 0;
        memory_.write8(BDA, MIDNIGHT_FLAG, 1);
    }
    memory_.write32(BDA, TIME_OF_DAY, ticks);
    cpu_.call_as_interrupt(cpu_.vector(USER_TICK_VECTOR), "interrupt vector 1Ch");
    end_of_interrupt();
}

void Bios::store_key(uint16_t word) {
    const uint16_t tail = memory_.read16(BDA, KEYBOARD_TAIL);
    const uint16_t next_tail = next_buffer_slot(tail);
    // Equal head and tail mean an empty buffer, so one slot always stays free: 15 keys fit, and a
    // further one is dropped.
    if (next_tail != memory_.read16(BDA, KEYBOARD_HEAD)) {
        memory_.write16(BDA, tail, word);
        memory_.write16(BDA, KEYBOARD_TAIL, next_tail);
    }
}

void Bios::end_of_interrupt() { io_.out8(PIC_COMMAND_PORT, PIC_NON_SPECIFIC_EOI); }

bool Bios::key_available() const { return memory_.read16(BDA, KEYBOARD_HEAD) != memory_.read16(BDA, KEYBOARD_TAIL); }

// Returns at once with nothing when the buffer is empty; it does not wait for a key.
std::optional<uint16_t> Bios::take_key() {
    if (!key_available()) {
        return std::nullopt;
    }
    const uint16_t head = memory_.read16(BDA, KEYBOARD_HEAD);
    const uint16_t word = memory_.read16(BDA, head);
    memory_.write16(BDA, KEYBOARD_HEAD, next_buffer_slot(head));
    return word;
}

void Bios::set_cursor(int row, int column) {
    memory_.write8(BDA, CURSOR_POSITION, static_cast<uint8_t>(column));
    memory_.write8(BDA, CURSOR_POSITION + 1, static_cast<uint8_t>(row));
    // The CRTC takes the cursor as a cell number, high byte in register 0Eh. In 80 columns, row
    // 24, column 79 is 1999, or 07CFh: 07h and CFh.
    const auto position = static_cast<uint16_t>(row * TEXT_COLUMNS + column);
    vga_.set_crtc(0x0E, static_cast<uint8_t>(position >> 8));
    vga_.set_crtc(0x0F, static_cast<uint8_t>(position & 0xFF));
}

void Bios::scroll_up() {
    constexpr uint16_t SCREEN = TEXT_SCREEN_SEGMENT;
    constexpr uint16_t ROW_BYTES = TEXT_COLUMNS * 2;
    // Each word is read one row ahead of where it is written, so the ascending copy never
    // overwrites a cell it still needs.
    for (uint16_t offset = 0; offset < (TEXT_ROWS - 1) * ROW_BYTES; offset = static_cast<uint16_t>(offset + 2)) {
        memory_.write16(SCREEN, offset, memory_.read16(SCREEN, static_cast<uint16_t>(offset + ROW_BYTES)));
    }
    for (uint16_t column = 0; column < TEXT_COLUMNS; ++column) {
        memory_.write16(SCREEN, static_cast<uint16_t>((TEXT_ROWS - 1) * ROW_BYTES + column * 2),
                        BLANK_ATTRIBUTE << 8 | ' ');
    }
}

void Bios::teletype(uint8_t character) {
    int column = memory_.read8(BDA, CURSOR_POSITION);
    int row = memory_.read8(BDA, CURSOR_POSITION + 1);
    switch (character) {
    case '\a': return;  // the bell: the console's beep is not the program's sound
    case '\b':
        // Backspace only moves the cursor: it erases nothing and stops at column 0.
        if (column > 0) --column;
        break;
    case '\r': column = 0; break;
    case '\n': ++row; break;
    default:
        // The teletype writes the character and keeps the cell's attribute.
        memory_.write8(TEXT_SCREEN_SEGMENT, static_cast<uint16_t>((row * TEXT_COLUMNS + column) * 2), character);
        if (++column == TEXT_COLUMNS) {
            column = 0;
            ++row;
        }
        break;
    }
    // One character moves down at most one row, so testing for equality is enough. Filling the
    // last cell of the screen scrolls at once, not at the next character.
    if (row == TEXT_ROWS) {
        scroll_up();
        row = TEXT_ROWS - 1;
    }
    set_cursor(row, column);
}
