/*
 * Turns the browser's key events into presses and releases of PC keys. A key is first looked up by
 * its place among those that type no text; otherwise its character decides which PC key goes down
 * and whether a ready-made BIOS word goes with it. What is held, the shift flags and the locks
 * live in keys_, under the browser's code for each key, which ties a release to its press.
 */
#include "app/web/page_keys.hpp"

#include <array>
#include <optional>

namespace {

// Keys that share a make code, such as Enter and NumpadEnter with 0x1C, are told apart by the
// key's second value.
struct KeyByCode {
    std::string_view code;
    PcKey key;
};

// The keys that never type by themselves: they go by their place on the keyboard.
// clang-format off
constexpr std::array<KeyByCode, 51> KEYS_WITHOUT_TEXT = {{
    {"Escape", {0x01}},          {"Backspace", {0x0E}},         {"Tab", {0x0F}},
    {"Enter", {0x1C}},           {"ControlLeft", {0x1D}},       {"ControlRight", {0x1D, true}},
    {"ShiftLeft", {0x2A}},       {"ShiftRight", {0x36}},        {"AltLeft", {0x38}},
    {"AltRight", {0x38, true}},  {"CapsLock", {0x3A}},          {"NumLock", {0x45}},
    {"ScrollLock", {0x46}},      {"F1", {0x3B}},                {"F2", {0x3C}},
    {"F3", {0x3D}},              {"F4", {0x3E}},                {"F5", {0x3F}},
    {"F6", {0x40}},              {"F7", {0x41}},                {"F8", {0x42}},
    {"F9", {0x43}},              {"F10", {0x44}},               {"F11", {0x57}},
    {"F12", {0x58}},             {"Home", {0x47, true}},        {"ArrowUp", {0x48, true}},
    {"PageUp", {0x49, true}},    {"ArrowLeft", {0x4B, true}},   {"ArrowRight", {0x4D, true}},
    {"End", {0x4F, true}},       {"ArrowDown", {0x50, true}},   {"PageDown", {0x51, true}},
    {"Insert", {0x52, true}},    {"Delete", {0x53, true}},      {"NumpadEnter", {0x1C, true}},
    {"NumpadDivide", {0x35, true}}, {"NumpadMultiply", {0x37}}, {"NumpadSubtract", {0x4A}},
    {"NumpadAdd", {0x4E}},       {"Numpad7", {0x47}},           {"Numpad8", {0x48}},
    {"Numpad9", {0x49}},         {"Numpad4", {0x4B}},           {"Numpad5", {0x4C}},
    {"Numpad6", {0x4D}},         {"Numpad1", {0x4F}},           {"Numpad2", {0x50}},
    {"Numpad3", {0x51}},         {"Numpad0", {0x52}},           {"NumpadDecimal", {0x53}},
}};
// clang-format on

// The typing keys by their place, for a character that no US key gives: the key that goes down
// with the word, and up when the user's key does.
// clang-format off
constexpr std::array<KeyByCode, 48> TYPING_KEY_PLACES = {{
    {"Digit1", {0x02}}, {"Digit2", {0x03}}, {"Digit3", {0x04}}, {"Digit4", {0x05}}, {"Digit5", {0x06}},
    {"Digit6", {0x07}}, {"Digit7", {0x08}}, {"Digit8", {0x09}}, {"Digit9", {0x0A}}, {"Digit0", {0x0B}},
    {"Minus", {0x0C}},  {"Equal", {0x0D}},  {"KeyQ", {0x10}},   {"KeyW", {0x11}},   {"KeyE", {0x12}},
    {"KeyR", {0x13}},   {"KeyT", {0x14}},   {"KeyY", {0x15}},   {"KeyU", {0x16}},   {"KeyI", {0x17}},
    {"KeyO", {0x18}},   {"KeyP", {0x19}},   {"BracketLeft", {0x1A}}, {"BracketRight", {0x1B}},
    {"KeyA", {0x1E}},   {"KeyS", {0x1F}},   {"KeyD", {0x20}},   {"KeyF", {0x21}},   {"KeyG", {0x22}},
    {"KeyH", {0x23}},   {"KeyJ", {0x24}},   {"KeyK", {0x25}},   {"KeyL", {0x26}},   {"Semicolon", {0x27}},
    {"Quote", {0x28}},  {"Backquote", {0x29}}, {"Backslash", {0x2B}}, {"KeyZ", {0x2C}}, {"KeyX", {0x2D}},
    {"KeyC", {0x2E}},   {"KeyV", {0x2F}},   {"KeyB", {0x30}},   {"KeyN", {0x31}},   {"KeyM", {0x32}},
    {"Comma", {0x33}},  {"Period", {0x34}}, {"Slash", {0x35}},  {"IntlBackslash", {0x56}},
}};
// clang-format on

template <size_t N>
std::optional<PcKey> find_key(const std::array<KeyByCode, N>& table, std::string_view code) {
    for (const KeyByCode& entry : table) {
        if (entry.code == code) {
            return entry.key;
        }
    }
    return std::nullopt;
}

}  // namespace

// Files the press under the browser's code and not the PC key, since the two can differ by layout.
// A word is passed only where the PC key alone would not give the character.
void PageKeys::press(std::vector<KeyAction>& actions, std::string_view code, PcKey key, std::optional<uint16_t> word) {
    keys_.press(actions, std::string(code), key, word);
}

std::vector<KeyAction> PageKeys::key_down(std::string_view code, uint8_t character, bool caps_lock, bool num_lock) {
    std::vector<KeyAction> actions;
    // A browser repeats the event while a key is held; the repeats give no actions.
    if (keys_.is_down(code)) {
        return actions;
    }
    if (const auto place = find_key(KEYS_WITHOUT_TEXT, code)) {
        keys_.before_press(actions, *place, caps_lock, num_lock);
        press(actions, code, *place, std::nullopt);
        return actions;
    }
    // Enter, Tab, Backspace and Escape were dealt with by the table above, so a control character
    // or zero here types nothing.
    if (character < ' ') {
        return actions;
    }
    // Must come before the shift flags are read below, so that the word is worked out with the
    // user's current lock state.
    keys_.follow_locks(actions, caps_lock, num_lock);
    const auto typed = key_for_character(character);
    // With Ctrl or Alt the key's character on the user's layout names the key.
    if ((keys_.shift_flags() & (shift_flag::CONTROL | shift_flag::ALT)) != 0) {
        // A character that no US key gives has no key to combine with Ctrl or Alt, so nothing is
        // pressed.
        if (typed) {
            press(actions, code, typed->key, std::nullopt);
        }
        return actions;
    }
    const auto word = typed ? bios_word_for_key(typed->key, keys_.shift_flags()) : std::nullopt;
    // The low byte of a BIOS word is the character. When it matches, the ordinary press is enough:
    // a layout that types a at the place KeyQ presses the A key, 0x1E, and not 0x10.
    if (word && (*word & 0xFF) == character) {
        press(actions, code, typed->key, std::nullopt);
        return actions;
    }
    // Make code in the high byte, character in the low one: 0x1E with 0x41 gives 0x1E41, and
    // character 0x82 without a US key gives 0x0082.
    const auto bios_word = static_cast<uint16_t>((typed ? typed->key.make_code << 8 : 0) | character);
    // The key that goes down is the one at the user's place on the keyboard, while the word
    // carries the character. A code missing from the table goes down as an empty PcKey.
    press(actions, code, find_key(TYPING_KEY_PLACES, code).value_or(PcKey{}), bios_word);
    return actions;
}

// The code is enough to find the press, so it does not matter if the layout, Shift or the locks
// have changed since key_down.
std::vector<KeyAction> PageKeys::key_up(std::string_view code) {
    std::vector<KeyAction> actions;
    keys_.release(actions, code);
    return actions;
}

std::vector<KeyAction> PageKeys::release_all() {
    std::vector<KeyAction> actions;
    keys_.release_all(actions);
    return actions;
}
