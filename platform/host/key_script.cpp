#include "platform/host/key_script.hpp"

#include "platform/host/clock.hpp"
#include "platform/host/pc_keys.hpp"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

std::optional<uint16_t> parse_key(std::string_view key) {
    if (key.size() == 1 && key[0] > ' ' && key[0] < 127) {
        return bios_word_for_character(static_cast<uint8_t>(key[0]));
    }
    if (key.size() == 4 && key[0] == '\\' && key[1] == 'x') {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(key.data() + 2, key.data() + 4, value, 16);
        if (error == std::errc() && end == key.data() + 4) {
            return static_cast<uint16_t>(value);  // the character alone, no scan code
        }
        return std::nullopt;
    }
    return bios_word_for_key_name(key);
}

// Plain decimal seconds ("2", "2.5", "1e-3"); strtod would also take hexadecimal, "inf", "nan", a
// leading '+' and leading space, so the characters are checked first. The conversion runs in the C
// locale, which the program never changes, so a decimal point is '.' everywhere.
std::optional<double> parse_seconds(std::string_view text) {
    const bool starts_as_a_number = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) ||
                                                      text[0] == '.' || text[0] == '-');
    if (!starts_as_a_number || text.size() > 64 || text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string digits(text);
    char* end = nullptr;
    const double seconds = std::strtod(digits.c_str(), &end);
    // An underflow to zero (1e-400) is a time of 0, not an error.
    if (end != digits.c_str() + digits.size() || !std::isfinite(seconds) || seconds < 0 || seconds > 1e7) {
        return std::nullopt;
    }
    return seconds;
}

}  // namespace

std::variant<std::vector<KeyStroke>, KeyScriptError> parse_key_script(std::string_view script) {
    std::vector<KeyStroke> strokes;
    size_t position = 0;
    // Words are separated by any white space, so a script read from a file may end in a newline.
    constexpr std::string_view WHITE_SPACE = " \t\n\r\v\f";
    while (position < script.size()) {
        if (WHITE_SPACE.find(script[position]) != std::string_view::npos) {
            ++position;
            continue;
        }
        const size_t word_end = std::min(script.find_first_of(WHITE_SPACE, position), script.size());
        const std::string_view word = script.substr(position, word_end - position);
        position = word_end;
        const size_t at = word.rfind('@');
        if (at == std::string_view::npos || at == 0) {
            return KeyScriptError{std::string(word), "expected KEY@SECONDS"};
        }
        const auto key = parse_key(word.substr(0, at));
        if (!key) {
            return KeyScriptError{std::string(word), "unknown key '" + std::string(word.substr(0, at)) + "'"};
        }
        const auto seconds = parse_seconds(word.substr(at + 1));
        if (!seconds) {
            return KeyScriptError{std::string(word), "the time must be seconds, 0 or more"};
        }
        const uint64_t clock = clock_count_from_seconds(*seconds);
        if (!strokes.empty() && clock < strokes.back().clock_count) {
            return KeyScriptError{std::string(word), "key times must not go backwards"};
        }
        strokes.push_back({clock, *key});
    }
    return strokes;
}
