// Key strokes at emulated times, written as "x@2.5 ESC@6": a key, '@', seconds since the program
// started. A key is one printable character, a key name (see pc_keys.hpp) or \xNN.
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

std::variant<std::vector<KeyStroke>, KeyScriptError> parse_key_script(std::string_view script);
