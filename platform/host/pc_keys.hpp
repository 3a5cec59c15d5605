// The words the BIOS keyboard handler stores for keys of a US PC keyboard: scan code in the high
// byte, character in the low byte (0 for an extended key such as an arrow or a function key).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

uint16_t bios_word_for_character(uint8_t character);
// ESC, ENTER, SPACE, TAB, BKSP, CTRL-A..CTRL-Z, F1..F12, UP, DOWN, LEFT, RIGHT, HOME, END, PGUP,
// PGDN, INS, DEL; nothing for any other name.
std::optional<uint16_t> bios_word_for_key_name(std::string_view name);
