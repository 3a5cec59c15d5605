// The keys of a US PC keyboard as it sends them (scan code set 1), and the words the BIOS keyboard
// handler stores for them: scan code in the high byte, character in the low byte (0 for an
// extended key such as an arrow or a function key, which DOS then gives as 0 and the scan code).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A key by its make code; its break code is the make code with bit 7 set. The grey keys of the
// enhanced keyboard (the cursor block, the right Ctrl and Alt, the keypad's Enter and /) send
// their codes after an E0h prefix.
struct PcKey {
    uint8_t make_code = 0;  // 0: no key
    bool extended = false;

    bool operator==(const PcKey&) const = default;
};

namespace pc_key {
constexpr uint8_t EXTENDED_PREFIX = 0xE0;
constexpr uint8_t BREAK_BIT = 0x80;
constexpr PcKey ESCAPE = {0x01};
constexpr PcKey CONTROL = {0x1D};
constexpr PcKey LEFT_SHIFT = {0x2A};
constexpr PcKey RIGHT_SHIFT = {0x36};
constexpr PcKey ALT = {0x38};
constexpr PcKey CAPS_LOCK = {0x3A};
constexpr PcKey NUM_LOCK = {0x45};
constexpr PcKey SCROLL_LOCK = {0x46};
}  // namespace pc_key

// The shift state the BIOS keeps at 0040:0017h.
namespace shift_flag {
constexpr uint8_t RIGHT_SHIFT = 0x01;
constexpr uint8_t LEFT_SHIFT = 0x02;
constexpr uint8_t CONTROL = 0x04;
constexpr uint8_t ALT = 0x08;
constexpr uint8_t SCROLL_LOCK = 0x10;
constexpr uint8_t NUM_LOCK = 0x20;
constexpr uint8_t CAPS_LOCK = 0x40;
constexpr uint8_t INSERT = 0x80;
}  // namespace shift_flag

// Shift, Ctrl, Alt and the lock keys: they change the shift state and type nothing.
bool is_shift_or_lock_key(PcKey key);

// The word the BIOS stores when `key` goes down in shift state `shift_flags`; nothing for a
// modifier or lock key, or a combination for which the PC has no code (Ctrl with 1, say). Alt goes
// before Ctrl and Ctrl before Shift, as in the BIOS. Grey keys give the same words as their
// keypad twins (with E0h turned into 00h, as INT 16h function 0 returns them).
std::optional<uint16_t> bios_word_for_key(PcKey key, uint8_t shift_flags);

// The key of a US keyboard that types a printable ASCII character, and whether Shift is needed.
struct TypedKey {
    PcKey key;
    bool shifted = false;
};
std::optional<TypedKey> key_for_character(uint8_t character);

// ESC, ENTER, SPACE, TAB, BKSP, F1..F12, UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN, INS, DEL
// (the grey keys), SHIFT, CTRL, ALT (the left ones), CAPS; nothing for any other name.
std::optional<PcKey> key_for_name(std::string_view name);
