/*
 * Turns script text into strokes sorted by clock, holding no state between calls. parse_key_script
 * cuts the text into words and splits each at its last '@'. parse_key resolves the left part into
 * a ScriptKey and parse_seconds reads the time or times on the right. presses and releases then
 * expand the ScriptKey into actions, put into one stroke or two. The first word that fails ends
 * the parse with its error, and the strokes gathered so far are dropped.
 */
#include "platform/host/key_script.hpp"

#include "platform/host/clock.hpp"
#include "platform/host/pc_keys.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

struct Modifier {
    std::string_view prefix;
    PcKey key;
    uint8_t shift_flag;
};

// parse_key takes the CTRL entry by its index, 1, so the order matters.
constexpr Modifier MODIFIERS[] = {
    {"SHIFT+", pc_key::LEFT_SHIFT, shift_flag::LEFT_SHIFT},
    {"CTRL+", pc_key::CONTROL, shift_flag::CONTROL},
    {"ALT+", pc_key::ALT, shift_flag::ALT},
};

// A key with the modifiers held for it, in the order they go down.
struct ScriptKey {
    std::vector<PcKey> modifiers;
    // One bit for each entry in `modifiers`; hold() keeps the two in step.
    uint8_t shift_flags = 0;
    PcKey key;
    std::optional<uint16_t> bios_word;  // \xNN: the word alone, no key
};

// A modifier already held is dropped, so SHIFT+SHIFT+F1 presses Shift once and lets it go once.
void hold(ScriptKey& script_key, const Modifier& modifier) {
    if ((script_key.shift_flags & modifier.shift_flag) == 0) {
        script_key.modifiers.push_back(modifier.key);
        script_key.shift_flags |= modifier.shift_flag;
    }
}

std::variant<ScriptKey, std::string> parse_key(std::string_view text) {
    ScriptKey script_key;
    // Passes repeat until one strips nothing, so modifiers may come in any order: ALT+CTRL+F5
    // loses ALT+ in the first pass and CTRL+ in the second.
    for (bool found = true; found;) {
        found = false;
        for (const Modifier& modifier : MODIFIERS) {
            // The text must be longer than the prefix, so something is left to be the key: SHIFT++
            // leaves '+'.
            if (text.size() > modifier.prefix.size() && text.substr(0, modifier.prefix.size()) == modifier.prefix) {
                hold(script_key, modifier);
                text.remove_prefix(modifier.prefix.size());
                found = true;
            }
        }
    }
    const bool modified = !script_key.modifiers.empty();
    const std::string unknown = "unknown key '" + std::string(text) + "'";
    if (text.size() == 4 && text[0] == '\\' && text[1] == 'x') {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + 2, text.data() + 4, value, 16);
        // Both digits must be consumed: \x1G stops at the G and is refused.
        if (error != std::errc() || end != text.data() + 4) {
            return unknown;
        }
        if (modified) {
            return "a character code alone comes from no key, so no modifier can go with it";
        }
        // Two hex digits give at most FFh, so the word's high byte is 0.
        script_key.bios_word = static_cast<uint16_t>(value);
        return script_key;
    }
    // Only 33 to 126 pass, whether char is signed or not; the lookup's result is used without a
    // test, so it relies on this range.
    if (text.size() == 1 && text[0] > ' ' && text[0] < 127) {
        const auto typed = key_for_character(static_cast<uint8_t>(text[0]));
        script_key.key = typed->key;
        // The character's own Shift is the right one, so that it cannot let go of a SHIFT the
        // script holds.
        if (typed->shifted && (script_key.shift_flags & shift_flag::LEFT_SHIFT) == 0) {
            hold(script_key, {"", pc_key::RIGHT_SHIFT, shift_flag::RIGHT_SHIFT});
        }
    } else if (text.size() == 6 && text.substr(0, 5) == "CTRL-" && text[5] >= 'A' && text[5] <= 'Z') {
        // CTRL-C comes out as CTRL+c does: Ctrl held with the key of 'c'. A CTRL+ written before
        // it adds nothing.
        hold(script_key, MODIFIERS[1]);
        script_key.key = key_for_character(static_cast<uint8_t>(text[5] - 'A' + 'a'))->key;
    } else if (const auto named = key_for_name(text)) {
        script_key.key = *named;
    } else {
        return unknown;
    }
    // Shift and lock keys are let through without a BIOS word; any other key must give one with
    // exactly the modifiers gathered above, the character's own Shift included.
    if (!is_shift_or_lock_key(script_key.key) && !bios_word_for_key(script_key.key, script_key.shift_flags)) {
        return "a PC gives no key code for that combination";
    }
    return script_key;
}

// Modifiers go down first, so the shift state is set when the key's code arrives. The key comes
// last also because Keyboard repeats the key pressed last, which must not be a modifier.
std::vector<KeyAction> presses(const ScriptKey& script_key) {
    if (script_key.bios_word) {
        return {{KeyAction::Kind::press, {}, script_key.bios_word}};
    }
    std::vector<KeyAction> actions;
    for (const PcKey modifier : script_key.modifiers) {
        actions.push_back({KeyAction::Kind::press, modifier, std::nullopt});
    }
    actions.push_back({KeyAction::Kind::press, script_key.key, std::nullopt});
    return actions;
}

// Undoes presses() backwards: the key, then the modifiers, last one first. A bare word has nothing
// to let go, so \x41@1..2 acts as \x41@1.
std::vector<KeyAction> releases(const ScriptKey& script_key) {
    if (script_key.bios_word) {
        return {};
    }
    std::vector<KeyAction> actions = {{KeyAction::Kind::release, script_key.key, std::nullopt}};
    for (auto modifier = script_key.modifiers.rbegin(); modifier != script_key.modifiers.rend(); ++modifier) {
        actions.push_back({KeyAction::Kind::release, *modifier, std::nullopt});
    }
    return actions;
}

// Plain decimal seconds ("2", "2.5", "1e-3"); strtod would also take hexadecimal, "inf", "nan", a
// leading '+' and leading space, so the characters are checked first. The conversion runs in the C
// locale, which the program never changes, so a decimal point is '.' everywhere.
std::optional<double> parse_seconds(std::string_view text) {
    // A '-' is let in here, but a value below zero is refused after the conversion.
    const bool starts_as_a_number =
        !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.' || text[0] == '-');
    if (!starts_as_a_number || text.size() > 64 ||
        text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) {
        return std::nullopt;
    }
    // strtod needs a terminated string, which a view into the script is not.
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
    // Only presses are held to this order: "a@1..5 b@2" is accepted although a's release comes
    // after b's press, while "a@2 b@1" is refused.
    uint64_t last_press_clock = 0;
    size_t position = 0;
    // Words are separated by any white space, so a script read from a file may end in a newline.
    constexpr std::string_view WHITE_SPACE = " \t\n\r\v\f";
    while (position < script.size()) {
        if (WHITE_SPACE.find(script[position]) != std::string_view::npos) {
            ++position;
            continue;
        }
        // For the last word the search finds nothing and returns npos, which min turns into the
        // script's end.
        const size_t word_end = std::min(script.find_first_of(WHITE_SPACE, position), script.size());
        const std::string_view word = script.substr(position, word_end - position);
        position = word_end;
        const auto error = [&word](std::string reason) { return KeyScriptError{std::string(word), std::move(reason)}; };
        // The last '@' separates, so that '@' can itself be the key: "@@2" presses '@' at 2 s,
        // while "@2" has no key and is refused.
        const size_t at = word.rfind('@');
        if (at == std::string_view::npos || at == 0) {
            return error("expected KEY@SECONDS or KEY@FROM..TO");
        }
        const auto key = parse_key(word.substr(0, at));
        if (const auto* reason = std::get_if<std::string>(&key)) {
            return error(*reason);
        }
        const std::string_view times = word.substr(at + 1);
        // The first ".." splits the range, so "1..2.5" gives 1 and 2.5. "1.." leaves an empty
        // second time, which parse_seconds refuses.
        const size_t range = times.find("..");
        const auto press_seconds = parse_seconds(times.substr(0, range));
        const auto release_seconds =
            range == std::string_view::npos ? press_seconds : parse_seconds(times.substr(range + 2));
        if (!press_seconds || !release_seconds) {
            return error("the time must be seconds, 0 or more");
        }
        const uint64_t press_clock = clock_count_from_seconds(*press_seconds);
        const uint64_t release_clock = clock_count_from_seconds(*release_seconds);
        // Times are compared as clock counts, so two that convert to the same count are
        // simultaneous.
        if (press_clock < last_press_clock) {
            return error("key times must not go backwards");
        }
        if (release_clock < press_clock) {
            return error("a key cannot be let go before it is pressed");
        }
        last_press_clock = press_clock;
        const ScriptKey& script_key = std::get<ScriptKey>(key);
        std::vector<KeyAction> actions = presses(script_key);
        std::vector<KeyAction> let_go = releases(script_key);
        // A key with no range, or with equal ends, goes down and up within one stroke.
        if (release_clock == press_clock) {
            actions.insert(actions.end(), let_go.begin(), let_go.end());
            let_go.clear();
        }
        strokes.push_back({press_clock, std::move(actions)});
        if (!let_go.empty()) {
            strokes.push_back({release_clock, std::move(let_go)});
        }
    }
    // Releases of held keys fall among the later words' strokes; at the same time, in word order.
    std::stable_sort(strokes.begin(), strokes.end(),
                     [](const KeyStroke& a, const KeyStroke& b) { return a.clock_count < b.clock_count; });
    return strokes;
}
