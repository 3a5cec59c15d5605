// Key presses in the page turned into what a PC keyboard would send, by the rules the window
// follows (app/window/key_translator.hpp): keys without text go by their place on the keyboard
// (KeyboardEvent.code); a key that types goes as the key of a US keyboard that types the same
// character (KeyboardEvent.key), so that the user's own layout decides it, or with the BIOS's
// word for the character attached when no US key gives it in the emulated shift state; with Ctrl
// or Alt held, the layout's character names the key. Caps Lock and Num Lock follow the browser's.
#pragma once

#include "platform/host/held_keys.hpp"
#include "platform/host/keyboard.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PageKeys {
public:
    // `code`: KeyboardEvent.code; `character`: what KeyboardEvent.key types, in code page 437
    // (the character set of the emulated screen and of DOS), 0 for none. Browser auto-repeats
    // are left out by the page: the emulated keyboard repeats.
    std::vector<KeyAction> key_down(std::string_view code, uint8_t character, bool caps_lock, bool num_lock);
    std::vector<KeyAction> key_up(std::string_view code);
    // Every key still down goes up (the page lost the focus and will not see their release).
    std::vector<KeyAction> release_all();

private:
    void press(std::vector<KeyAction>& actions, std::string_view code, PcKey key, std::optional<uint16_t> word);

    HeldKeys<std::string> keys_;  // by KeyboardEvent.code
};
