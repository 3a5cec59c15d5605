// Key presses in the window turned into what DOS would deliver: the word the BIOS keyboard handler
// stores (scan code high, character low; character 0 for an extended key, which DOS then gives as
// 0 followed by the scan code). Printable characters come from the window system's text input,
// so the user's own layout decides them; the keys that have no text are mapped from key codes.
#pragma once

#include <SDL_keyboard.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// A key stroke for the program and the physical key that stays held down for it (the keyboard
// repeats the stroke while that key is held); SDL_SCANCODE_UNKNOWN when nothing repeats it.
struct TranslatedKey {
    uint16_t bios_word = 0;
    SDL_Scancode held_key = SDL_SCANCODE_UNKNOWN;

    bool operator==(const TranslatedKey&) const = default;
};

class KeyTranslator {
public:
    // `repeat`: the window system's own auto-repeat, which is ignored (the emulated keyboard
    // repeats by itself). Returns the stroke for a key that has no text.
    std::optional<TranslatedKey> key_down(SDL_Keycode key, SDL_Scancode scancode, uint16_t modifiers, bool repeat);
    // The text typed by the last key press, UTF-8; characters code page 437 cannot show are dropped.
    std::vector<TranslatedKey> text_input(std::string_view utf8);

private:
    // The key whose text is expected next, and whether that text is an auto-repeat to drop.
    SDL_Scancode text_key_ = SDL_SCANCODE_UNKNOWN;
    bool text_is_repeat_ = false;
};
