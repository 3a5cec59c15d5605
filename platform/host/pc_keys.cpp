#include "platform/host/pc_keys.hpp"

#include <array>
#include <cctype>
#include <string>

namespace {

// Scan codes of the main block of a US keyboard, by the unshifted character.
constexpr std::string_view MAIN_ROW_CHARACTERS[] = {
    "1234567890-=",  // scan codes 02h..0Dh
    "qwertyuiop[]",  // 10h..1Bh
    "asdfghjkl;'`",  // 1Eh..29h
    "\\zxcvbnm,./",  // 2Bh..35h
};
constexpr uint8_t MAIN_ROW_FIRST_SCAN[] = {0x02, 0x10, 0x1E, 0x2B};
constexpr std::string_view SHIFTED = "!@#$%^&*()_+";
constexpr std::string_view SHIFTED_DIGITS_ROW = "1234567890-=";
constexpr std::string_view SHIFTED_OTHERS = "{}:\"~|<>?";
constexpr std::string_view UNSHIFTED_OTHERS = "[];'`\\,./";

uint8_t scan_code_of(char unshifted) {
    for (size_t row = 0; row < 4; ++row) {
        const size_t position = MAIN_ROW_CHARACTERS[row].find(unshifted);
        if (position != std::string_view::npos) {
            return static_cast<uint8_t>(MAIN_ROW_FIRST_SCAN[row] + position);
        }
    }
    return 0;
}

char unshifted_of(uint8_t character) {
    if (std::isupper(character)) {
        return static_cast<char>(std::tolower(character));
    }
    if (const size_t at = SHIFTED.find(static_cast<char>(character)); at != std::string_view::npos) {
        return SHIFTED_DIGITS_ROW[at];
    }
    if (const size_t at = SHIFTED_OTHERS.find(static_cast<char>(character)); at != std::string_view::npos) {
        return UNSHIFTED_OTHERS[at];
    }
    return static_cast<char>(character);
}

struct NamedKey {
    std::string_view name;
    uint16_t bios_word;
};

constexpr std::array<NamedKey, 18> NAMED_KEYS = {{
    {"ESC", 0x011B},  {"ENTER", 0x1C0D}, {"SPACE", 0x3920}, {"TAB", 0x0F09}, {"BKSP", 0x0E08},
    {"F11", 0x8500},  {"F12", 0x8600},   {"UP", 0x4800},    {"DOWN", 0x5000}, {"LEFT", 0x4B00},
    {"RIGHT", 0x4D00}, {"HOME", 0x4700}, {"END", 0x4F00},   {"PGUP", 0x4900}, {"PGDN", 0x5100},
    {"INS", 0x5200},  {"DEL", 0x5300},   {"F10", 0x4400},
}};

}  // namespace

uint16_t bios_word_for_character(uint8_t character) {
    switch (character) {
    case 27: return 0x011B;
    case 13: return 0x1C0D;
    case 8: return 0x0E08;
    case 9: return 0x0F09;
    case ' ': return 0x3920;
    default: break;
    }
    if (character >= 1 && character <= 26) {
        return static_cast<uint16_t>(scan_code_of(static_cast<char>('a' + character - 1)) << 8 | character);
    }
    return static_cast<uint16_t>(scan_code_of(unshifted_of(character)) << 8 | character);
}

std::optional<uint16_t> bios_word_for_key_name(std::string_view name) {
    for (const NamedKey& key : NAMED_KEYS) {
        if (key.name == name) {
            return key.bios_word;
        }
    }
    if (name.size() == 2 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
        return static_cast<uint16_t>((0x3B + name[1] - '1') << 8);
    }
    if (name.size() == 6 && name.substr(0, 5) == "CTRL-" && name[5] >= 'A' && name[5] <= 'Z') {
        return bios_word_for_character(static_cast<uint8_t>(name[5] - 'A' + 1));
    }
    return std::nullopt;
}
