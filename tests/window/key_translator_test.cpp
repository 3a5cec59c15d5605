// Key presses in the window against the words the BIOS would store for them.
#include "app/window/key_translator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

struct Down {
    SDL_Keycode key;
    SDL_Scancode scancode;
    uint16_t modifiers = KMOD_NONE;
    bool repeat = false;
};
struct Text {
    std::string utf8;
};
using Input = std::variant<Down, Text>;

struct KeyCase {
    const char* name;
    std::vector<Input> inputs;
    std::vector<TranslatedKey> expected;
};

constexpr SDL_Scancode NONE = SDL_SCANCODE_UNKNOWN;

std::vector<TranslatedKey> translate(const std::vector<Input>& inputs) {
    KeyTranslator translator;
    std::vector<TranslatedKey> strokes;
    for (const Input& input : inputs) {
        if (const auto* down = std::get_if<Down>(&input)) {
            if (const auto stroke = translator.key_down(down->key, down->scancode, down->modifiers, down->repeat)) {
                strokes.push_back(*stroke);
            }
        } else {
            for (const TranslatedKey& stroke : translator.text_input(std::get<Text>(input).utf8)) {
                strokes.push_back(stroke);
            }
        }
    }
    return strokes;
}

const KeyCase KEY_CASES[] = {
    {"letter_from_text", {Down{SDLK_a, SDL_SCANCODE_A}, Text{"a"}}, {{0x1E61, SDL_SCANCODE_A}}},
    {"shifted_letter", {Down{SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT}, Text{"A"}}, {{0x1E41, SDL_SCANCODE_A}}},
    // The layout decides the character: the key where a US keyboard has A gives 'q' on AZERTY.
    {"layout_decides_character", {Down{SDLK_q, SDL_SCANCODE_A}, Text{"q"}}, {{0x1071, SDL_SCANCODE_A}}},
    {"space", {Down{SDLK_SPACE, SDL_SCANCODE_SPACE}, Text{" "}}, {{0x3920, SDL_SCANCODE_SPACE}}},
    {"digit_from_keypad_with_num_lock", {Down{SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM}, Text{"8"}},
     {{0x0938, SDL_SCANCODE_KP_8}}},
    {"escape", {Down{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE}}, {{0x011B, SDL_SCANCODE_ESCAPE}}},
    {"enter", {Down{SDLK_RETURN, SDL_SCANCODE_RETURN}}, {{0x1C0D, SDL_SCANCODE_RETURN}}},
    {"keypad_enter", {Down{SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER}}, {{0x1C0D, SDL_SCANCODE_KP_ENTER}}},
    {"backspace", {Down{SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE}}, {{0x0E08, SDL_SCANCODE_BACKSPACE}}},
    {"tab", {Down{SDLK_TAB, SDL_SCANCODE_TAB}}, {{0x0F09, SDL_SCANCODE_TAB}}},
    {"ctrl_a_is_1", {Down{SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL}}, {{0x1E01, SDL_SCANCODE_A}}},
    // Ctrl-C is a character like any other here: it speaks.
    {"ctrl_c_is_3", {Down{SDLK_c, SDL_SCANCODE_C, KMOD_RCTRL}}, {{0x2E03, SDL_SCANCODE_C}}},
    {"ctrl_z_is_26", {Down{SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL}}, {{0x2C1A, SDL_SCANCODE_Z}}},
    {"f1", {Down{SDLK_F1, SDL_SCANCODE_F1}}, {{0x3B00, SDL_SCANCODE_F1}}},
    {"f10", {Down{SDLK_F10, SDL_SCANCODE_F10}}, {{0x4400, SDL_SCANCODE_F10}}},
    {"f11", {Down{SDLK_F11, SDL_SCANCODE_F11}}, {{0x8500, SDL_SCANCODE_F11}}},
    {"f12", {Down{SDLK_F12, SDL_SCANCODE_F12}}, {{0x8600, SDL_SCANCODE_F12}}},
    {"up", {Down{SDLK_UP, SDL_SCANCODE_UP}}, {{0x4800, SDL_SCANCODE_UP}}},
    {"down", {Down{SDLK_DOWN, SDL_SCANCODE_DOWN}}, {{0x5000, SDL_SCANCODE_DOWN}}},
    {"left", {Down{SDLK_LEFT, SDL_SCANCODE_LEFT}}, {{0x4B00, SDL_SCANCODE_LEFT}}},
    {"right", {Down{SDLK_RIGHT, SDL_SCANCODE_RIGHT}}, {{0x4D00, SDL_SCANCODE_RIGHT}}},
    {"home", {Down{SDLK_HOME, SDL_SCANCODE_HOME}}, {{0x4700, SDL_SCANCODE_HOME}}},
    {"end", {Down{SDLK_END, SDL_SCANCODE_END}}, {{0x4F00, SDL_SCANCODE_END}}},
    {"page_up", {Down{SDLK_PAGEUP, SDL_SCANCODE_PAGEUP}}, {{0x4900, SDL_SCANCODE_PAGEUP}}},
    {"page_down", {Down{SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN}}, {{0x5100, SDL_SCANCODE_PAGEDOWN}}},
    {"insert", {Down{SDLK_INSERT, SDL_SCANCODE_INSERT}}, {{0x5200, SDL_SCANCODE_INSERT}}},
    {"delete", {Down{SDLK_DELETE, SDL_SCANCODE_DELETE}}, {{0x5300, SDL_SCANCODE_DELETE}}},
    // Held with a modifier, the BIOS gives these keys scan codes of their own.
    {"shift_f1", {Down{SDLK_F1, SDL_SCANCODE_F1, KMOD_LSHIFT}}, {{0x5400, SDL_SCANCODE_F1}}},
    {"ctrl_f10", {Down{SDLK_F10, SDL_SCANCODE_F10, KMOD_LCTRL}}, {{0x6700, SDL_SCANCODE_F10}}},
    {"alt_f12", {Down{SDLK_F12, SDL_SCANCODE_F12, KMOD_RALT}}, {{0x8C00, SDL_SCANCODE_F12}}},
    {"ctrl_left", {Down{SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LCTRL}}, {{0x7300, SDL_SCANCODE_LEFT}}},
    {"ctrl_page_up", {Down{SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_RCTRL}}, {{0x8400, SDL_SCANCODE_PAGEUP}}},
    {"shift_up_is_up", {Down{SDLK_UP, SDL_SCANCODE_UP, KMOD_LSHIFT}}, {{0x4800, SDL_SCANCODE_UP}}},
    // Alt with a letter gives no character; the text the window system may still send is dropped.
    {"alt_x", {Down{SDLK_x, SDL_SCANCODE_X, KMOD_LALT}, Text{"x"}}, {{0x2D00, SDL_SCANCODE_X}}},
    {"alt_1", {Down{SDLK_1, SDL_SCANCODE_1, KMOD_LALT}}, {{0x7800, SDL_SCANCODE_1}}},
    {"keypad_arrow_without_num_lock", {Down{SDLK_KP_4, SDL_SCANCODE_KP_4}}, {{0x4B00, SDL_SCANCODE_KP_4}}},
    // The window system's own repeats are dropped: the emulated keyboard repeats by itself.
    {"auto_repeat_of_text_dropped",
     {Down{SDLK_a, SDL_SCANCODE_A}, Text{"a"}, Down{SDLK_a, SDL_SCANCODE_A, KMOD_NONE, true}, Text{"a"}},
     {{0x1E61, SDL_SCANCODE_A}}},
    {"auto_repeat_of_extended_key_dropped",
     {Down{SDLK_UP, SDL_SCANCODE_UP}, Down{SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, true}},
     {{0x4800, SDL_SCANCODE_UP}}},
    {"text_after_a_repeat_is_kept_again",
     {Down{SDLK_a, SDL_SCANCODE_A, KMOD_NONE, true}, Text{"a"}, Down{SDLK_b, SDL_SCANCODE_B}, Text{"b"}},
     {{0x3062, SDL_SCANCODE_B}}},
    // Code page 437 has é at 82h; the scan code is unknown for a character off the US layout.
    {"accented_letter_in_code_page_437", {Down{SDLK_UNKNOWN, SDL_SCANCODE_2}, Text{"\xC3\xA9"}},
     {{0x0082, SDL_SCANCODE_2}}},
    {"character_outside_code_page_437_dropped", {Down{SDLK_UNKNOWN, SDL_SCANCODE_E}, Text{"\xE2\x82\xAC"}}, {}},
    // Text from an input method: no key is held for it, so nothing repeats.
    {"input_method_text", {Text{"ok"}}, {{0x186F, NONE}, {0x256B, NONE}}},
    {"modifier_alone", {Down{SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT}}, {}},
};

class KeyTranslation : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTranslation, GivesTheBiosWord) {
    const std::vector<TranslatedKey> strokes = translate(GetParam().inputs);
    ASSERT_EQ(strokes.size(), GetParam().expected.size());
    for (size_t i = 0; i < strokes.size(); ++i) {
        EXPECT_EQ(strokes[i].bios_word, GetParam().expected[i].bios_word) << "stroke " << i;
        EXPECT_EQ(strokes[i].held_key, GetParam().expected[i].held_key) << "stroke " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTranslation, testing::ValuesIn(KEY_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
