// Key strokes at emulated times, written as "x@2.5 ESC@6": a key, '@', seconds since the program
// started. A key is one printable character (typed as on a US keyboard, with Shift where it needs
// it), a key name (see pc_keys.hpp), CTRL-A..CTRL-Z, or \xNN (that character code alone, from no
// key). Modifiers go before the key: SHIFT+F1, CTRL+LEFT, CTRL+ALT+F5. A key may be held:
// a@1..2.5 presses it at 1 s and lets it go at 2.5 s, the keyboard repeating it meanwhile.
#pragma once

#include "platform/host/keyboard.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct KeyScriptError {
    std::string offending_word;
    std::string reason;
};

// The strokes in time order.
std::variant<std::vector<KeyStroke>, KeyScriptError> parse_key_script(std::string_view script);
