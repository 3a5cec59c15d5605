/*
 * Translates between key strokes, BIOS keyboard words and the characters or names that stand for
 * keys. In one direction a make code and the shift state select a set of four words, taken from a
 * table or computed for letters and F1 to F10, and one of the four is picked by the modifiers
 * held. In the other direction a character or name is looked up to find the key to press. Both
 * directions share the letter rows and the table of other keys, so a change there affects both.
 * Nothing here keeps state between calls.
 */
#include "platform/host/pc_keys.hpp"

#include <array>

namespace {

// The words of one key, alone and with Shift, Ctrl or Alt; 0 where the BIOS stores nothing.
struct KeyWords {
    uint8_t make_code;
    uint16_t alone, with_shift, with_control, with_alt;
};

// The keys that are not letters, function keys or the keypad's cursor block.
// clang-format off
constexpr std::array<KeyWords, 32> OTHER_KEYS = {{
    {0x01, 0x011B, 0x011B, 0x011B, 0x0100},  // Escape
    {0x02, 0x0231, 0x0221, 0, 0x7800},      {0x03, 0x0332, 0x0340, 0x0300, 0x7900},
    {0x04, 0x0433, 0x0423, 0, 0x7A00},      {0x05, 0x0534, 0x0524, 0, 0x7B00},
    {0x06, 0x0635, 0x0625, 0, 0x7C00},      {0x07, 0x0736, 0x075E, 0x071E, 0x7D00},
    {0x08, 0x0837, 0x0826, 0, 0x7E00},      {0x09, 0x0938, 0x092A, 0, 0x7F00},
    {0x0A, 0x0A39, 0x0A28, 0, 0x8000},      {0x0B, 0x0B30, 0x0B29, 0, 0x8100},
    {0x0C, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200}, {0x0D, 0x0D3D, 0x0D2B, 0, 0x8300},
    {0x0E, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // Backspace
    {0x0F, 0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
    {0x1A, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00}, {0x1B, 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},
    {0x1C, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // Enter
    {0x27, 0x273B, 0x273A, 0, 0x2700},      {0x28, 0x2827, 0x2822, 0, 0x2800},
    {0x29, 0x2960, 0x297E, 0, 0x2900},      {0x2B, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    {0x33, 0x332C, 0x333C, 0, 0x3300},      {0x34, 0x342E, 0x343E, 0, 0x3400},
    {0x35, 0x352F, 0x353F, 0, 0x3500},      {0x37, 0x372A, 0x372A, 0x9600, 0x3700},  // keypad *
    {0x39, 0x3920, 0x3920, 0x3920, 0x3920},  // Space
    {0x4A, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00}, {0x4E, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},  // keypad - +
    {0x57, 0x8500, 0x8700, 0x8900, 0x8B00}, {0x58, 0x8600, 0x8800, 0x8A00, 0x8C00},  // F11 F12
}};
// clang-format on

// The keypad's cursor block: a cursor key, or with Num Lock (or Shift) a digit. Alt with a
// keypad digit enters a character code on a PC; that entry is not modelled.
// clang-format off
constexpr std::array<KeyWords, 11> KEYPAD_KEYS = {{
    {0x47, 0x4700, 0x4737, 0x7700, 0}, {0x48, 0x4800, 0x4838, 0x8D00, 0}, {0x49, 0x4900, 0x4939, 0x8400, 0},
    {0x4B, 0x4B00, 0x4B34, 0x7300, 0}, {0x4C, 0, 0x4C35, 0x8F00, 0},      {0x4D, 0x4D00, 0x4D36, 0x7400, 0},
    {0x4F, 0x4F00, 0x4F31, 0x7500, 0}, {0x50, 0x5000, 0x5032, 0x9100, 0}, {0x51, 0x5100, 0x5133, 0x7600, 0},
    {0x52, 0x5200, 0x5230, 0x9200, 0}, {0x53, 0x5300, 0x532E, 0x9300, 0},
}};
// clang-format on

// The grey keys (after E0h): neither Num Lock nor Shift makes them digits.
// clang-format off
constexpr std::array<KeyWords, 12> GREY_KEYS = {{
    {0x1C, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600}, {0x35, 0x352F, 0x352F, 0x9500, 0xA400},
    {0x47, 0x4700, 0x4700, 0x7700, 0x9700}, {0x48, 0x4800, 0x4800, 0x8D00, 0x9800},
    {0x49, 0x4900, 0x4900, 0x8400, 0x9900}, {0x4B, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {0x4D, 0x4D00, 0x4D00, 0x7400, 0x9D00}, {0x4F, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {0x50, 0x5000, 0x5000, 0x9100, 0xA000}, {0x51, 0x5100, 0x5100, 0x7600, 0xA100},
    {0x52, 0x5200, 0x5200, 0x9200, 0xA200}, {0x53, 0x5300, 0x5300, 0x9300, 0xA300},
}};
// clang-format on

// The letter rows of a US keyboard, by make code.
constexpr std::string_view LETTER_ROWS[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
// Parallel to LETTER_ROWS: the make codes run on without a gap along each row, so a letter's code
// is its row's first code plus its position. With s at position 1 of the second row, that is 1Eh +
// 1 = 1Fh.
constexpr uint8_t LETTER_ROW_FIRST_CODE[] = {0x10, 0x1E, 0x2C};

constexpr uint8_t F1_MAKE_CODE = 0x3B;
constexpr uint8_t F10_MAKE_CODE = 0x44;
constexpr uint8_t KEYPAD_STAR = 0x37;
constexpr uint8_t KEYPAD_MINUS = 0x4A;
constexpr uint8_t KEYPAD_PLUS = 0x4E;

// Gives the lower-case letter. The upper bound is exclusive: the first row covers 10h to 19h, and
// 1Ah, the bracket key, falls through to nothing.
std::optional<char> letter_of(uint8_t make_code) {
    for (size_t row = 0; row < 3; ++row) {
        if (make_code >= LETTER_ROW_FIRST_CODE[row] &&
            make_code < LETTER_ROW_FIRST_CODE[row] + LETTER_ROWS[row].size()) {
            return LETTER_ROWS[row][make_code - LETTER_ROW_FIRST_CODE[row]];
        }
    }
    return std::nullopt;
}

const KeyWords* find_words(const auto& table, uint8_t make_code) {
    for (const KeyWords& words : table) {
        if (words.make_code == make_code) {
            return &words;
        }
    }
    return nullptr;
}

// `shifted` is the caller's verdict, not the Shift bits of `shift_flags`, because Caps Lock and
// Num Lock invert it for some keys. It counts only when neither Alt nor Ctrl is held.
uint16_t pick(const KeyWords& words, bool shifted, uint8_t shift_flags) {
    if (shift_flags & shift_flag::ALT) return words.with_alt;
    if (shift_flags & shift_flag::CONTROL) return words.with_control;
    return shifted ? words.with_shift : words.alone;
}

// Turns the tables' 0 into an empty result, so that a caller cannot mistake it for a word to
// store.
std::optional<uint16_t> word_or_nothing(uint16_t word) {
    return word == 0 ? std::nullopt : std::optional<uint16_t>(word);
}

}  // namespace

bool is_shift_or_lock_key(PcKey key) {
    const uint8_t code = key.make_code;
    // Ctrl, Alt and Shift are compared by make code alone, so the right Ctrl and Alt, which come
    // with the E0h prefix, count too. The lock keys must come without it.
    return code == pc_key::CONTROL.make_code || code == pc_key::ALT.make_code || code == pc_key::LEFT_SHIFT.make_code ||
           code == pc_key::RIGHT_SHIFT.make_code ||
           (!key.extended && (key == pc_key::CAPS_LOCK || key == pc_key::NUM_LOCK || key == pc_key::SCROLL_LOCK));
}

// Modifier and lock keys need no test of their own: their codes lie outside the letter rows and
// the function key range and are in none of the tables, so they reach an empty result.
std::optional<uint16_t> bios_word_for_key(PcKey key, uint8_t shift_flags) {
    const bool shift = (shift_flags & (shift_flag::LEFT_SHIFT | shift_flag::RIGHT_SHIFT)) != 0;
    // The prefix must be examined first, since grey and keypad keys share make codes: 47h with Num
    // Lock on is the digit 7 from the keypad but still Home from the grey block.
    if (key.extended) {
        const KeyWords* words = find_words(GREY_KEYS, key.make_code);
        return words ? word_or_nothing(pick(*words, shift, shift_flags)) : std::nullopt;
    }
    const uint8_t code = key.make_code;
    if (const auto letter = letter_of(code)) {
        const auto scan = static_cast<uint16_t>(code << 8);
        // Shift and Caps Lock cancel each other: with both active the letter is lower case again.
        const bool upper = shift != ((shift_flags & shift_flag::CAPS_LOCK) != 0);
        // For a (1Eh) the four words are 1E61h, 1E41h, 1E01h and 1E00h: the letter, its capital,
        // its control code counted from 1, and the bare scan code for Alt. None can be 0, so
        // word_or_nothing is not needed.
        return pick({code, static_cast<uint16_t>(scan | *letter), static_cast<uint16_t>(scan | (*letter - 'a' + 'A')),
                     static_cast<uint16_t>(scan | (*letter - 'a' + 1)), scan},
                    upper, shift_flags);
    }
    if (code >= F1_MAKE_CODE && code <= F10_MAKE_CODE) {
        // The shifted, Ctrl and Alt words each take a run of ten scan codes of their own. F3 (3Dh)
        // has offset 2 and gives 3D00h alone, 5600h with Shift, 6000h with Ctrl and 6A00h with
        // Alt.
        const auto offset = static_cast<uint16_t>(code - F1_MAKE_CODE);
        return pick({code, static_cast<uint16_t>(code << 8), static_cast<uint16_t>((0x54 + offset) << 8),
                     static_cast<uint16_t>((0x5E + offset) << 8), static_cast<uint16_t>((0x68 + offset) << 8)},
                    shift, shift_flags);
    }
    if (const KeyWords* words = find_words(KEYPAD_KEYS, code)) {
        // Shift reverses Num Lock: with both active, 47h gives Home (4700h), and with just one of
        // them the digit 7 (4737h).
        const bool digit = shift != ((shift_flags & shift_flag::NUM_LOCK) != 0);
        return word_or_nothing(pick(*words, digit, shift_flags));
    }
    if (const KeyWords* words = find_words(OTHER_KEYS, code)) {
        return word_or_nothing(pick(*words, shift, shift_flags));
    }
    return std::nullopt;
}

std::optional<TypedKey> key_for_character(uint8_t character) {
    // Besides refusing what is not printable, this keeps 0 away from the table search below, where
    // the low byte of F11's word would match it.
    if (character < ' ' || character > '~') {
        return std::nullopt;
    }
    if (character >= 'a' && character <= 'z') {
        for (size_t row = 0; row < 3; ++row) {
            if (const size_t at = LETTER_ROWS[row].find(static_cast<char>(character)); at != std::string_view::npos) {
                return TypedKey{{static_cast<uint8_t>(LETTER_ROW_FIRST_CODE[row] + at)}, false};
            }
        }
    }
    if (character >= 'A' && character <= 'Z') {
        // Recurses once, for the lower-case letter. The result can be dereferenced unchecked
        // because the three rows together hold all 26 letters; dropping one from them would break
        // this.
        const auto key = key_for_character(static_cast<uint8_t>(character - 'A' + 'a'));
        return TypedKey{key->key, true};
    }
    for (const KeyWords& words : OTHER_KEYS) {
        if (words.make_code == KEYPAD_STAR || words.make_code == KEYPAD_MINUS || words.make_code == KEYPAD_PLUS) {
            continue;  // the keypad's * - + : the main block has keys of their own for them
        }
        // The low byte of a word is its character, so % (25h) is found in 0625h, the shifted word
        // of key 06h. The unshifted word is tried first, which gives Space without Shift.
        if ((words.alone & 0xFF) == character) return TypedKey{{words.make_code}, false};
        if ((words.with_shift & 0xFF) == character) return TypedKey{{words.make_code}, true};
    }
    return std::nullopt;
}

std::optional<PcKey> key_for_name(std::string_view name) {
    struct NamedKey {
        std::string_view name;
        PcKey key;
    };
    static constexpr std::array<NamedKey, 22> NAMED_KEYS = {{
        {"F10", {F10_MAKE_CODE}},
        {"ESC", pc_key::ESCAPE},
        {"ENTER", {0x1C}},
        {"SPACE", {0x39}},
        {"TAB", {0x0F}},
        {"BKSP", {0x0E}},
        {"F11", {0x57}},
        {"F12", {0x58}},
        {"UP", {0x48, true}},
        {"DOWN", {0x50, true}},
        {"LEFT", {0x4B, true}},
        {"RIGHT", {0x4D, true}},
        {"HOME", {0x47, true}},
        {"END", {0x4F, true}},
        {"PGUP", {0x49, true}},
        {"PGDN", {0x51, true}},
        {"INS", {0x52, true}},
        {"DEL", {0x53, true}},
        {"SHIFT", pc_key::LEFT_SHIFT},
        {"CTRL", pc_key::CONTROL},
        {"ALT", pc_key::ALT},
        {"CAPS", pc_key::CAPS_LOCK},
    }};
    for (const NamedKey& named : NAMED_KEYS) {
        if (named.name == name) {
            return named.key;
        }
    }
    // F1 to F9 are computed, F5 being 3Bh + 4 = 3Fh. Names with two digits must be in the table.
    // Matching is exact, so lower-case names find nothing.
    if (name.size() == 2 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
        return PcKey{static_cast<uint8_t>(F1_MAKE_CODE + name[1] - '1')};
    }
    return std::nullopt;
}
