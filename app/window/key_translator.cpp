#include "app/window/key_translator.hpp"

#include "platform/host/pc_keys.hpp"

#include <iconv.h>

#include <array>
#include <cstddef>

namespace {

struct NamedKeyCode {
    SDL_Keycode key;
    const char* name;  // as pc_keys.hpp knows it
};

constexpr std::array<NamedKeyCode, 27> KEYS_WITHOUT_TEXT = {{
    {SDLK_ESCAPE, "ESC"},   {SDLK_RETURN, "ENTER"}, {SDLK_KP_ENTER, "ENTER"}, {SDLK_BACKSPACE, "BKSP"},
    {SDLK_TAB, "TAB"},      {SDLK_F1, "F1"},        {SDLK_F2, "F2"},          {SDLK_F3, "F3"},
    {SDLK_F4, "F4"},        {SDLK_F5, "F5"},        {SDLK_F6, "F6"},          {SDLK_F7, "F7"},
    {SDLK_F8, "F8"},        {SDLK_F9, "F9"},        {SDLK_F10, "F10"},        {SDLK_F11, "F11"},
    {SDLK_F12, "F12"},      {SDLK_UP, "UP"},        {SDLK_DOWN, "DOWN"},      {SDLK_LEFT, "LEFT"},
    {SDLK_RIGHT, "RIGHT"},  {SDLK_HOME, "HOME"},    {SDLK_END, "END"},        {SDLK_PAGEUP, "PGUP"},
    {SDLK_PAGEDOWN, "PGDN"}, {SDLK_INSERT, "INS"},  {SDLK_DELETE, "DEL"},
}};

// With Num Lock off the keypad is the cursor block of the original PC keyboard.
constexpr std::array<NamedKeyCode, 10> KEYPAD_WITHOUT_NUM_LOCK = {{
    {SDLK_KP_8, "UP"},   {SDLK_KP_2, "DOWN"}, {SDLK_KP_4, "LEFT"}, {SDLK_KP_6, "RIGHT"}, {SDLK_KP_7, "HOME"},
    {SDLK_KP_1, "END"},  {SDLK_KP_9, "PGUP"}, {SDLK_KP_3, "PGDN"}, {SDLK_KP_0, "INS"},   {SDLK_KP_PERIOD, "DEL"},
}};

// The scan codes the BIOS gives the function keys and some cursor keys held with Shift, Ctrl or
// Alt (character 0, like the keys alone).
struct ModifiedScanCodes {
    SDL_Keycode key;
    uint8_t with_shift, with_control, with_alt;  // 0: the BIOS gives the key's own code
};

constexpr std::array<ModifiedScanCodes, 18> MODIFIED_SCAN_CODES = {{
    {SDLK_F1, 0x54, 0x5E, 0x68},  {SDLK_F2, 0x55, 0x5F, 0x69},   {SDLK_F3, 0x56, 0x60, 0x6A},
    {SDLK_F4, 0x57, 0x61, 0x6B},  {SDLK_F5, 0x58, 0x62, 0x6C},   {SDLK_F6, 0x59, 0x63, 0x6D},
    {SDLK_F7, 0x5A, 0x64, 0x6E},  {SDLK_F8, 0x5B, 0x65, 0x6F},   {SDLK_F9, 0x5C, 0x66, 0x70},
    {SDLK_F10, 0x5D, 0x67, 0x71}, {SDLK_F11, 0x87, 0x89, 0x8B},  {SDLK_F12, 0x88, 0x8A, 0x8C},
    {SDLK_LEFT, 0, 0x73, 0},      {SDLK_RIGHT, 0, 0x74, 0},      {SDLK_END, 0, 0x75, 0},
    {SDLK_PAGEDOWN, 0, 0x76, 0},  {SDLK_HOME, 0, 0x77, 0},       {SDLK_PAGEUP, 0, 0x84, 0},
}};

std::optional<uint16_t> modified_word(SDL_Keycode key, bool shift, bool control, bool alt) {
    for (const ModifiedScanCodes& codes : MODIFIED_SCAN_CODES) {
        if (codes.key != key) {
            continue;
        }
        const uint8_t scan_code = alt ? codes.with_alt : control ? codes.with_control : shift ? codes.with_shift : 0;
        if (scan_code != 0) {
            return static_cast<uint16_t>(scan_code << 8);
        }
    }
    return std::nullopt;
}

std::optional<uint16_t> word_for_key_without_text(SDL_Keycode key, uint16_t modifiers) {
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool control = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & (KMOD_ALT | KMOD_MODE)) != 0;
    if (control && !alt && key >= SDLK_a && key <= SDLK_z) {
        return bios_word_for_character(static_cast<uint8_t>(key - SDLK_a + 1));
    }
    // Alt with a letter or a digit: no character, the key's scan code (0, then the scan code).
    if (alt && !control && ((key >= SDLK_a && key <= SDLK_z) || (key >= SDLK_0 && key <= SDLK_9))) {
        const uint16_t word = bios_word_for_character(static_cast<uint8_t>(key));
        // The digit row's scan codes move up by 76h with Alt (Alt+1 is 78h).
        const uint16_t scan_code = key >= SDLK_0 && key <= SDLK_9 ? static_cast<uint16_t>((word >> 8) + 0x76) : word >> 8;
        return static_cast<uint16_t>(scan_code << 8);
    }
    if (const auto word = modified_word(key, shift, control, alt)) {
        return word;
    }
    for (const NamedKeyCode& named : KEYS_WITHOUT_TEXT) {
        if (named.key == key) {
            return bios_word_for_key_name(named.name);
        }
    }
    if ((modifiers & KMOD_NUM) == 0) {
        for (const NamedKeyCode& named : KEYPAD_WITHOUT_NUM_LOCK) {
            if (named.key == key) {
                return bios_word_for_key_name(named.name);
            }
        }
    }
    return std::nullopt;
}

size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;  // a stray continuation byte: skipped on its own
}

// One UTF-8 character as code page 437, the character set of the emulated screen and of DOS.
std::optional<uint8_t> cp437_from_utf8(std::string_view character) {
    static const iconv_t converter = iconv_open("CP437", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::array<char, 8> input{};
    character.copy(input.data(), std::min(character.size(), input.size()));
    char* in = input.data();
    size_t in_left = std::min(character.size(), input.size());
    char output[4] = {};
    char* out = output;
    size_t out_left = sizeof output;
    if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1) || out != output + 1) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(output[0]);
}

}  // namespace

std::optional<TranslatedKey> KeyTranslator::key_down(SDL_Keycode key, SDL_Scancode scancode, uint16_t modifiers,
                                                     bool repeat) {
    const auto word = word_for_key_without_text(key, modifiers);
    // Whatever text this press may still bring is either the same stroke or an auto-repeat.
    text_key_ = word ? SDL_SCANCODE_UNKNOWN : scancode;
    text_is_repeat_ = word.has_value() || repeat;
    if (!word || repeat) {
        return std::nullopt;
    }
    return TranslatedKey{*word, scancode};
}

std::vector<TranslatedKey> KeyTranslator::text_input(std::string_view utf8) {
    std::vector<TranslatedKey> strokes;
    if (text_is_repeat_) {
        text_is_repeat_ = false;
        return strokes;
    }
    size_t position = 0;
    while (position < utf8.size()) {
        const size_t length = utf8_sequence_length(static_cast<unsigned char>(utf8[position]));
        const auto character = cp437_from_utf8(utf8.substr(position, length));
        position += length;
        if (!character || *character < ' ') {
            continue;
        }
        // Only the first character is the held key's; text from an input method does not repeat.
        strokes.push_back({bios_word_for_character(*character), strokes.empty() ? text_key_ : SDL_SCANCODE_UNKNOWN});
    }
    text_key_ = SDL_SCANCODE_UNKNOWN;
    return strokes;
}
