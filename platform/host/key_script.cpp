#include "platform/host/key_script.hpp"

#include "platform/host/clock.hpp"
#include "platform/host/pc_keys.hpp"

#include <charconv>
#include <cmath>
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

std::optional<double> parse_seconds(std::string_view text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds < 0 ||
        seconds > 1e7) {
        return std::nullopt;
    }
    return seconds;
}

}  // namespace

std::variant<std::vector<KeyStroke>, KeyScriptError> parse_key_script(std::string_view script) {
    std::vector<KeyStroke> strokes;
    size_t position = 0;
    while (position < script.size()) {
        if (script[position] == ' ') {
            ++position;
            continue;
        }
        const size_t word_end = std::min(script.find(' ', position), script.size());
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
