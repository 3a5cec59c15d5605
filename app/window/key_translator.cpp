/*
 * Turns SDL key and text events into KeyAction lists, with keys_ holding what is down. A key press
 * is settled in one of two steps: key_down sends it at once when its place, or its character under
 * Ctrl or Alt, is enough to name it, and otherwise leaves it to the text_input that follows.
 * text_key_ and drop_text_ carry the press from the first step to the second, so key_down must
 * come before the text of the same key. Characters are compared as code page 437 bytes, the form
 * in which the BIOS words hold them.
 */
#include "app/window/key_translator.hpp"

#include <iconv.h>

#include <array>
#include <cstddef>

namespace {

struct KeyByPlace {
    SDL_Scancode scancode;
    // The flag after the make code tells apart keys that share one: Home is {0x47, true}, keypad 7
    // is {0x47}.
    PcKey key;
};

// The keys that never type by themselves: they go by their place on the keyboard, whatever the
// layout, and their text, if any, is dropped.
// clang-format off
constexpr std::array<KeyByPlace, 52> KEYS_WITHOUT_TEXT = {{
    {SDL_SCANCODE_ESCAPE, {0x01}},        {SDL_SCANCODE_BACKSPACE, {0x0E}},   {SDL_SCANCODE_TAB, {0x0F}},
    {SDL_SCANCODE_RETURN, {0x1C}},        {SDL_SCANCODE_SPACE, {0x39}},       {SDL_SCANCODE_LCTRL, {0x1D}},
    {SDL_SCANCODE_RCTRL, {0x1D, true}},   {SDL_SCANCODE_LSHIFT, {0x2A}},      {SDL_SCANCODE_RSHIFT, {0x36}},
    {SDL_SCANCODE_LALT, {0x38}},          {SDL_SCANCODE_RALT, {0x38, true}},  {SDL_SCANCODE_CAPSLOCK, {0x3A}},
    {SDL_SCANCODE_NUMLOCKCLEAR, {0x45}},  {SDL_SCANCODE_SCROLLLOCK, {0x46}},  {SDL_SCANCODE_F1, {0x3B}},
    {SDL_SCANCODE_F2, {0x3C}},            {SDL_SCANCODE_F3, {0x3D}},          {SDL_SCANCODE_F4, {0x3E}},
    {SDL_SCANCODE_F5, {0x3F}},            {SDL_SCANCODE_F6, {0x40}},          {SDL_SCANCODE_F7, {0x41}},
    {SDL_SCANCODE_F8, {0x42}},            {SDL_SCANCODE_F9, {0x43}},          {SDL_SCANCODE_F10, {0x44}},
    {SDL_SCANCODE_F11, {0x57}},           {SDL_SCANCODE_F12, {0x58}},         {SDL_SCANCODE_HOME, {0x47, true}},
    {SDL_SCANCODE_UP, {0x48, true}},      {SDL_SCANCODE_PAGEUP, {0x49, true}}, {SDL_SCANCODE_LEFT, {0x4B, true}},
    {SDL_SCANCODE_RIGHT, {0x4D, true}},   {SDL_SCANCODE_END, {0x4F, true}},   {SDL_SCANCODE_DOWN, {0x50, true}},
    {SDL_SCANCODE_PAGEDOWN, {0x51, true}}, {SDL_SCANCODE_INSERT, {0x52, true}}, {SDL_SCANCODE_DELETE, {0x53, true}},
    {SDL_SCANCODE_KP_ENTER, {0x1C, true}}, {SDL_SCANCODE_KP_DIVIDE, {0x35, true}}, {SDL_SCANCODE_KP_MULTIPLY, {0x37}},
    {SDL_SCANCODE_KP_MINUS, {0x4A}},      {SDL_SCANCODE_KP_PLUS, {0x4E}},     {SDL_SCANCODE_KP_7, {0x47}},
    {SDL_SCANCODE_KP_8, {0x48}},          {SDL_SCANCODE_KP_9, {0x49}},        {SDL_SCANCODE_KP_4, {0x4B}},
    {SDL_SCANCODE_KP_5, {0x4C}},          {SDL_SCANCODE_KP_6, {0x4D}},        {SDL_SCANCODE_KP_1, {0x4F}},
    {SDL_SCANCODE_KP_2, {0x50}},          {SDL_SCANCODE_KP_3, {0x51}},        {SDL_SCANCODE_KP_0, {0x52}},
    {SDL_SCANCODE_KP_PERIOD, {0x53}},
}};
// clang-format on

std::optional<PcKey> key_without_text(SDL_Scancode scancode) {
    for (const KeyByPlace& place : KEYS_WITHOUT_TEXT) {
        if (place.scancode == scancode) {
            return place.key;
        }
    }
    return std::nullopt;
}

// The PC key in the place of a typing key, for a character that no US key gives: the key that
// goes down with the word, and up when the user's key does.
std::optional<PcKey> typing_key_place(SDL_Scancode scancode) {
    // SDL numbers the letters alphabetically but PC make codes follow the keyboard's rows, so the
    // code is looked up by character, not computed. The result is dereferenced unchecked:
    // key_for_character must know each lowercase letter.
    constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz";
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return key_for_character(static_cast<uint8_t>(LETTERS[scancode - SDL_SCANCODE_A]))->key;
    }
    // SDL puts 0 after 9, as the PC's number row does, so one offset serves all ten: 1 gives 0x02
    // and 0 gives 0x02 + 9 = 0x0B.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
        return PcKey{static_cast<uint8_t>(0x02 + scancode - SDL_SCANCODE_1)};
    }
    switch (scancode) {
    case SDL_SCANCODE_MINUS: return PcKey{0x0C};
    case SDL_SCANCODE_EQUALS: return PcKey{0x0D};
    case SDL_SCANCODE_LEFTBRACKET: return PcKey{0x1A};
    case SDL_SCANCODE_RIGHTBRACKET: return PcKey{0x1B};
    case SDL_SCANCODE_SEMICOLON: return PcKey{0x27};
    case SDL_SCANCODE_APOSTROPHE: return PcKey{0x28};
    case SDL_SCANCODE_GRAVE: return PcKey{0x29};
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH: return PcKey{0x2B};
    case SDL_SCANCODE_COMMA: return PcKey{0x33};
    case SDL_SCANCODE_PERIOD: return PcKey{0x34};
    case SDL_SCANCODE_SLASH: return PcKey{0x35};
    case SDL_SCANCODE_NONUSBACKSLASH: return PcKey{0x56};  // the extra key of a 102-key keyboard
    default: return std::nullopt;
    }
}

// Judged by the lead byte alone: é starts with 0xC3, and 0xC3 & 0xE0 is 0xC0, so 2. The length may
// run past the end of a cut-off text; the caller's substr shortens it.
size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;  // a stray continuation byte: skipped on its own
}

// One UTF-8 character as code page 437, the character set of the emulated screen and of DOS.
std::optional<uint8_t> cp437_from_utf8(std::string_view character) {
    // Opened once and kept for the whole run; if that fails, every character is refused. The
    // descriptor holds conversion state, so two threads must not convert at once.
    static const iconv_t converter = iconv_open("CP437", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // Puts the converter back in its initial state, so that an earlier failed conversion cannot
    // affect this one.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::array<char, 8> input{};
    character.copy(input.data(), std::min(character.size(), input.size()));
    char* in = input.data();
    size_t in_left = std::min(character.size(), input.size());
    char output[4] = {};
    char* out = output;
    size_t out_left = sizeof output;
    // Exactly one byte must come out: é gives 0x82, while an invalid or incomplete sequence gives
    // nothing.
    if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1) || out != output + 1) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(output[0]);
}

}  // namespace

void KeyTranslator::press(std::vector<KeyAction>& actions, SDL_Scancode scancode, PcKey key,
                          std::optional<uint16_t> word) {
    // An unknown scancode is passed on as no key, since no later key_up could name it.
    keys_.press(actions, scancode == SDL_SCANCODE_UNKNOWN ? std::nullopt : std::optional(scancode), key, word);
}

void KeyTranslator::follow_host_locks(std::vector<KeyAction>& actions, uint16_t modifiers) {
    keys_.follow_locks(actions, (modifiers & KMOD_CAPS) != 0, (modifiers & KMOD_NUM) != 0);
}

std::vector<KeyAction> KeyTranslator::key_down(SDL_Keycode key, SDL_Scancode scancode, uint16_t modifiers,
                                               bool repeat) {
    std::vector<KeyAction> actions;
    text_key_ = scancode;
    // Set before the early returns, so that each of them leaves the key's text to be dropped; only
    // the last path clears it.
    drop_text_ = true;
    if (repeat || keys_.is_down(scancode)) {
        return actions;
    }
    if (const auto place = key_without_text(scancode)) {
        // Here the key itself can be Caps Lock or Num Lock, so before_press gets the key along
        // with the host's lock state.
        keys_.before_press(actions, *place, (modifiers & KMOD_CAPS) != 0, (modifiers & KMOD_NUM) != 0);
        press(actions, scancode, *place, std::nullopt);
        return actions;
    }
    // With Ctrl or Alt the key's character on the user's layout names the key; no text follows
    // that the BIOS would take.
    const bool control_or_alt = (keys_.shift_flags() & (shift_flag::CONTROL | shift_flag::ALT)) != 0;
    // Only ASCII keycodes qualify; SDL's codes for keys without a character lie far above 127. A
    // key that fails here, or that no US key matches, still waits for its text.
    if (control_or_alt && key > 0 && key < 128) {
        if (const auto typed = key_for_character(static_cast<uint8_t>(key))) {
            follow_host_locks(actions, modifiers);
            press(actions, scancode, typed->key, std::nullopt);
            return actions;
        }
    }
    // The locks are brought into line now because text_input gets no modifiers, yet compares the
    // text with the emulated shift state.
    follow_host_locks(actions, modifiers);
    drop_text_ = false;
    return actions;
}

std::vector<KeyAction> KeyTranslator::key_up(SDL_Scancode scancode) {
    std::vector<KeyAction> actions;
    // The scancode is enough, even if the layout or Shift has changed since the press: the
    // character is not worked out again.
    keys_.release(actions, scancode);
    return actions;
}

std::vector<KeyAction> KeyTranslator::text_input(std::string_view utf8) {
    std::vector<KeyAction> actions;
    if (drop_text_) {
        // The flag covers a single text event, so the next one is handled normally unless another
        // key_down sets it.
        drop_text_ = false;
        return actions;
    }
    size_t position = 0;
    while (position < utf8.size()) {
        const size_t length = utf8_sequence_length(static_cast<unsigned char>(utf8[position]));
        const auto character = cp437_from_utf8(utf8.substr(position, length));
        position += length;
        // Control characters are skipped; Enter, Tab and Escape have already gone by place in
        // key_down.
        if (!character || *character < ' ') {
            continue;
        }
        // Only the first character is the key's; text from an input method has none.
        const SDL_Scancode scancode = actions.empty() ? text_key_ : SDL_SCANCODE_UNKNOWN;
        const auto typed = key_for_character(*character);
        const auto word = typed ? bios_word_for_key(typed->key, keys_.shift_flags()) : std::nullopt;
        // A plain press will do only if the emulated shift state makes the same character of it. A
        // & typed without Shift fails: its US key, 7, would give '7' (0x37), not 0x26.
        if (word && (*word & 0xFF) == *character && scancode != SDL_SCANCODE_UNKNOWN) {
            press(actions, scancode, typed->key, std::nullopt);
            continue;
        }
        // The high byte is the make code of the US key, or 0 if there is none: & gives 0x0826, é
        // gives 0x0082.
        const auto bios_word = static_cast<uint16_t>((typed ? typed->key.make_code << 8 : 0) | *character);
        const auto place = scancode == SDL_SCANCODE_UNKNOWN ? std::nullopt : typing_key_place(scancode);
        // The key that goes down is the one in the user's place, not the one in the word: & on a
        // French layout presses 0x02. Without a place, an empty PcKey carries the word.
        press(actions, scancode, place.value_or(PcKey{}), bios_word);
    }
    // Text that arrives later without a key press must not be tied to this key.
    text_key_ = SDL_SCANCODE_UNKNOWN;
    return actions;
}
