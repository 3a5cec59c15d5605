// The BIOS's keyboard handler on IRQ 1: it reads the scan code at port 60h, keeps the shift and
// lock state in the BIOS data area and stores the word for a key going down in its buffer.
#include "platform/host/bios.hpp"

#include "platform/host/io_bus.hpp"
#include "platform/host/keyboard.hpp"
#include "platform/host/memory.hpp"
#include "src/pc/io_ports.hpp"

namespace {

constexpr uint16_t BDA = Memory::BIOS_DATA_SEGMENT;
constexpr uint16_t SHIFT_FLAGS = 0x17;
// Which of the lock keys are held now (so that their repeats do not toggle again), and the left
// Ctrl and Alt; the right ones are in KEYBOARD_STATUS.
constexpr uint16_t HELD_FLAGS = 0x18;
constexpr uint8_t HELD_LEFT_CONTROL = 0x01;
constexpr uint8_t HELD_LEFT_ALT = 0x02;
constexpr uint8_t HELD_SCROLL_LOCK = 0x10;
constexpr uint8_t HELD_NUM_LOCK = 0x20;
constexpr uint8_t HELD_CAPS_LOCK = 0x40;
constexpr uint8_t HELD_INSERT = 0x80;
constexpr uint16_t KEYBOARD_STATUS = 0x96;
constexpr uint8_t STATUS_LAST_CODE_WAS_E0 = 0x02;
constexpr uint8_t STATUS_RIGHT_CONTROL = 0x04;
constexpr uint8_t STATUS_RIGHT_ALT = 0x08;
constexpr uint8_t STATUS_ENHANCED_KEYBOARD = 0x10;
constexpr uint8_t INSERT_MAKE_CODE = 0x52;

void set_bits(Memory& memory, uint16_t offset, uint8_t bits, bool on) {
    const uint8_t value = memory.read8(BDA, offset);
    memory.write8(BDA, offset, static_cast<uint8_t>(on ? value | bits : value & ~bits));
}

bool bits_set(Memory& memory, uint16_t offset, uint8_t bits) { return (memory.read8(BDA, offset) & bits) != 0; }

// A lock key toggles its state when it goes down, not again while it is held and repeats.
void lock_key(Memory& memory, bool down, uint8_t shift_bit, uint8_t held_bit) {
    if (down && !bits_set(memory, HELD_FLAGS, held_bit)) {
        memory.write8(BDA, SHIFT_FLAGS, memory.read8(BDA, SHIFT_FLAGS) ^ shift_bit);
    }
    set_bits(memory, HELD_FLAGS, held_bit, down);
}

// Shift, Ctrl, Alt and the lock keys change the state and store nothing; true for those.
bool modifier_key(Memory& memory, PcKey key, bool down) {
    if (key == pc_key::LEFT_SHIFT || key == pc_key::RIGHT_SHIFT) {
        // With E0h these are the shifts an enhanced keyboard fakes around a grey key: ignored.
        if (!key.extended) {
            set_bits(memory, SHIFT_FLAGS, key == pc_key::LEFT_SHIFT ? shift_flag::LEFT_SHIFT : shift_flag::RIGHT_SHIFT,
                     down);
        }
        return true;
    }
    if (key.make_code == pc_key::CONTROL.make_code || key.make_code == pc_key::ALT.make_code) {
        const bool control = key.make_code == pc_key::CONTROL.make_code;
        if (key.extended) {
            set_bits(memory, KEYBOARD_STATUS, control ? STATUS_RIGHT_CONTROL : STATUS_RIGHT_ALT, down);
        } else {
            set_bits(memory, HELD_FLAGS, control ? HELD_LEFT_CONTROL : HELD_LEFT_ALT, down);
        }
        const bool either = bits_set(memory, KEYBOARD_STATUS, control ? STATUS_RIGHT_CONTROL : STATUS_RIGHT_ALT) ||
                            bits_set(memory, HELD_FLAGS, control ? HELD_LEFT_CONTROL : HELD_LEFT_ALT);
        set_bits(memory, SHIFT_FLAGS, control ? shift_flag::CONTROL : shift_flag::ALT, either);
        return true;
    }
    if (key.extended) {
        return false;
    }
    if (key == pc_key::CAPS_LOCK) {
        lock_key(memory, down, shift_flag::CAPS_LOCK, HELD_CAPS_LOCK);
        return true;
    }
    if (key == pc_key::NUM_LOCK) {
        lock_key(memory, down, shift_flag::NUM_LOCK, HELD_NUM_LOCK);
        return true;
    }
    if (key == pc_key::SCROLL_LOCK) {
        lock_key(memory, down, shift_flag::SCROLL_LOCK, HELD_SCROLL_LOCK);
        return true;
    }
    return false;
}

}  // namespace

void Bios::keyboard_power_on() {
    Memory& memory = memory_;
    memory.write8(BDA, SHIFT_FLAGS, 0);  // Num Lock off, as the IBM AT starts
    memory.write8(BDA, HELD_FLAGS, 0);
    memory.write8(BDA, KEYBOARD_STATUS, STATUS_ENHANCED_KEYBOARD);
}

uint8_t Bios::shift_flags() const { return memory_.read8(BDA, SHIFT_FLAGS); }

void Bios::keyboard_handler() {
    const uint8_t code = io_.in8(KEYBOARD_DATA_PORT);
    if (const auto word = keyboard_.word_read()) {
        store_key(*word);
    } else {
        translate_scan_code(code);
    }
    end_of_interrupt();
}

void Bios::translate_scan_code(uint8_t code) {
    Memory& memory = memory_;
    if (code == pc_key::EXTENDED_PREFIX) {
        set_bits(memory, KEYBOARD_STATUS, STATUS_LAST_CODE_WAS_E0, true);
        return;
    }
    const PcKey key = {static_cast<uint8_t>(code & ~pc_key::BREAK_BIT),
                       bits_set(memory, KEYBOARD_STATUS, STATUS_LAST_CODE_WAS_E0)};
    set_bits(memory, KEYBOARD_STATUS, STATUS_LAST_CODE_WAS_E0, false);
    const bool down = (code & pc_key::BREAK_BIT) == 0;
    if (modifier_key(memory, key, down)) {
        return;
    }
    const uint8_t flags = memory.read8(BDA, SHIFT_FLAGS);
    if (key.make_code == INSERT_MAKE_CODE) {
        // Insert toggles the insert state where it is a cursor key, not where it types a 0.
        const bool shifted = (flags & (shift_flag::LEFT_SHIFT | shift_flag::RIGHT_SHIFT)) != 0;
        const bool digit = !key.extended && shifted != ((flags & shift_flag::NUM_LOCK) != 0);
        if (!down || ((flags & (shift_flag::CONTROL | shift_flag::ALT)) == 0 && !digit)) {
            lock_key(memory, down, shift_flag::INSERT, HELD_INSERT);
        }
    }
    if (!down) {
        return;
    }
    if (const auto word = bios_word_for_key(key, flags)) {
        store_key(*word);
    }
}
