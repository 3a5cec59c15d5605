// Key presses in the window turned into what a PC keyboard would send: keys going down and up by
// their PC scan codes, for the emulated keyboard (which repeats a held key by itself) and the
// emulated BIOS (which keeps the shift state and makes the words DOS reads).
//
// Keys without text (Escape, Enter, the function and cursor keys, the keypad, the modifiers) go
// by their place on the keyboard. A key that types goes as the key of a US keyboard that types
// the same character, so that the user's own layout decides it; when no US key gives that
// character with the shift state the emulated PC has (an é, or a & typed without Shift on a
// French layout), the key goes down with the BIOS's word for the character attached, which the
// BIOS stores as it is. Caps Lock and Num Lock follow the host's: when they differ at a key press,
// a press of the lock key is sent first.
#pragma once

#include "platform/host/held_keys.hpp"
#include "platform/host/keyboard.hpp"

#include <SDL_keyboard.h>

#include <cstdint>
#include <string_view>
#include <vector>

class KeyTranslator {
public:
    // `repeat`: the window system's own auto-repeat, which is ignored. Nothing yet for a key whose
    // character comes with the text that follows.
    std::vector<KeyAction> key_down(SDL_Keycode key, SDL_Scancode scancode, uint16_t modifiers, bool repeat);
    std::vector<KeyAction> key_up(SDL_Scancode scancode);
    // The text typed by the last key press, UTF-8; characters code page 437 cannot show are dropped.
    std::vector<KeyAction> text_input(std::string_view utf8);

private:
    void press(std::vector<KeyAction>& actions, SDL_Scancode scancode, PcKey key, std::optional<uint16_t> word);
    void follow_host_locks(std::vector<KeyAction>& actions, uint16_t modifiers);

    HeldKeys<SDL_Scancode> keys_;
    // The key whose text is expected next, and whether that text is to be dropped (an auto-repeat,
    // or a key already sent).
    SDL_Scancode text_key_ = SDL_SCANCODE_UNKNOWN;
    bool drop_text_ = false;
};
