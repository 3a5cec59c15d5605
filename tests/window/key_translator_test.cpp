// Key presses in the window against the words the emulated BIOS stores for them.
#include "app/window/key_translator.hpp"
#include "platform/host/machine.hpp"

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
struct Up {
    SDL_Scancode scancode;
};
struct Text {
    std::string utf8;
};
using Input = std::variant<Down, Up, Text>;

struct KeyCase {
    const char* name;
    std::vector<Input> inputs;
    std::vector<uint16_t> expected;  // the words the emulated BIOS stores
};

// The inputs 1 ms apart, through the emulated keyboard and BIOS; the words in the BIOS's buffer.
std::vector<uint16_t> bios_words_for(const std::vector<Input>& inputs) {
    KeyTranslator translator;
    Machine machine;
    uint64_t clock_count = 0;
    for (const Input& input : inputs) {
        clock_count += PIT_CLOCK_HZ / 1000;
        std::vector<KeyAction> actions;
        if (const auto* down = std::get_if<Down>(&input)) {
            actions = translator.key_down(down->key, down->scancode, down->modifiers, down->repeat);
        } else if (const auto* up = std::get_if<Up>(&input)) {
            actions = translator.key_up(up->scancode);
        } else {
            actions = translator.text_input(std::get<Text>(input).utf8);
        }
        machine.keyboard.queue({clock_count, actions});
    }
    // The first input came at 1 ms: a key still held has not repeated yet.
    machine.advance_to(Keyboard::REPEAT_DELAY_CLOCKS);
    std::vector<uint16_t> words;
    while (const auto word = machine.bios.take_key()) {
        words.push_back(*word);
    }
    return words;
}

const Down LEFT_SHIFT = {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT};
const Down LEFT_CTRL = {SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL};
const Down RIGHT_CTRL = {SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL};
const Down LEFT_ALT = {SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT};
const Down RIGHT_ALT = {SDLK_RALT, SDL_SCANCODE_RALT, KMOD_RALT};

const KeyCase KEY_CASES[] = {
    {"letter_from_text", {Down{SDLK_a, SDL_SCANCODE_A}, Text{"a"}, Up{SDL_SCANCODE_A}}, {0x1E61}},
    {"shifted_letter", {LEFT_SHIFT, Down{SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT}, Text{"A"}}, {0x1E41}},
    // The layout decides the character: the key where a US keyboard has A gives 'q' on AZERTY.
    {"layout_decides_character", {Down{SDLK_q, SDL_SCANCODE_A}, Text{"q"}}, {0x1071}},
    // '&' without Shift on a French layout: no US key types it unshifted, so its word goes as it is.
    {"character_needing_shift_on_us_layout", {Down{'&', SDL_SCANCODE_1}, Text{"&"}}, {0x0826}},
    {"space", {Down{SDLK_SPACE, SDL_SCANCODE_SPACE}, Text{" "}}, {0x3920}},
    {"escape", {Down{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE}}, {0x011B}},
    {"enter", {Down{SDLK_RETURN, SDL_SCANCODE_RETURN}}, {0x1C0D}},
    {"keypad_enter", {Down{SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER}}, {0x1C0D}},
    {"backspace", {Down{SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE}}, {0x0E08}},
    {"tab", {Down{SDLK_TAB, SDL_SCANCODE_TAB}}, {0x0F09}},
    {"shift_tab", {LEFT_SHIFT, Down{SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LSHIFT}}, {0x0F00}},
    {"ctrl_a_is_1", {LEFT_CTRL, Down{SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL}}, {0x1E01}},
    // Ctrl-C is a character like any other here: it speaks.
    {"ctrl_c_is_3", {RIGHT_CTRL, Down{SDLK_c, SDL_SCANCODE_C, KMOD_RCTRL}}, {0x2E03}},
    {"ctrl_z_on_a_german_layout", {LEFT_CTRL, Down{SDLK_z, SDL_SCANCODE_Y, KMOD_LCTRL}}, {0x2C1A}},
    {"ctrl_let_go", {LEFT_CTRL, Up{SDL_SCANCODE_LCTRL}, Down{SDLK_a, SDL_SCANCODE_A}, Text{"a"}}, {0x1E61}},
    {"f1", {Down{SDLK_F1, SDL_SCANCODE_F1}}, {0x3B00}},
    {"f10", {Down{SDLK_F10, SDL_SCANCODE_F10}}, {0x4400}},
    {"f11", {Down{SDLK_F11, SDL_SCANCODE_F11}}, {0x8500}},
    {"f12", {Down{SDLK_F12, SDL_SCANCODE_F12}}, {0x8600}},
    {"up", {Down{SDLK_UP, SDL_SCANCODE_UP}}, {0x4800}},
    {"down", {Down{SDLK_DOWN, SDL_SCANCODE_DOWN}}, {0x5000}},
    {"left", {Down{SDLK_LEFT, SDL_SCANCODE_LEFT}}, {0x4B00}},
    {"right", {Down{SDLK_RIGHT, SDL_SCANCODE_RIGHT}}, {0x4D00}},
    {"home", {Down{SDLK_HOME, SDL_SCANCODE_HOME}}, {0x4700}},
    {"end", {Down{SDLK_END, SDL_SCANCODE_END}}, {0x4F00}},
    {"page_up", {Down{SDLK_PAGEUP, SDL_SCANCODE_PAGEUP}}, {0x4900}},
    {"page_down", {Down{SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN}}, {0x5100}},
    {"insert", {Down{SDLK_INSERT, SDL_SCANCODE_INSERT}}, {0x5200}},
    {"delete", {Down{SDLK_DELETE, SDL_SCANCODE_DELETE}}, {0x5300}},
    // Held with a modifier, the BIOS gives these keys scan codes of their own.
    {"shift_f1", {LEFT_SHIFT, Down{SDLK_F1, SDL_SCANCODE_F1, KMOD_LSHIFT}}, {0x5400}},
    {"ctrl_f10", {LEFT_CTRL, Down{SDLK_F10, SDL_SCANCODE_F10, KMOD_LCTRL}}, {0x6700}},
    {"alt_f12", {RIGHT_ALT, Down{SDLK_F12, SDL_SCANCODE_F12, KMOD_RALT}}, {0x8C00}},
    {"ctrl_left", {LEFT_CTRL, Down{SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LCTRL}}, {0x7300}},
    {"ctrl_page_up", {RIGHT_CTRL, Down{SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_RCTRL}}, {0x8400}},
    {"shift_up_is_up", {LEFT_SHIFT, Down{SDLK_UP, SDL_SCANCODE_UP, KMOD_LSHIFT}}, {0x4800}},
    // Alt with a letter gives no character; the text the window system may still send is dropped.
    {"alt_x", {LEFT_ALT, Down{SDLK_x, SDL_SCANCODE_X, KMOD_LALT}, Text{"x"}}, {0x2D00}},
    {"alt_1", {LEFT_ALT, Down{SDLK_1, SDL_SCANCODE_1, KMOD_LALT}}, {0x7800}},
    // The keypad follows the host's Num Lock: a cursor key without it, a digit with it.
    {"keypad_arrow_without_num_lock", {Down{SDLK_KP_4, SDL_SCANCODE_KP_4}}, {0x4B00}},
    {"keypad_digit_with_num_lock", {Down{SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM}, Text{"8"}}, {0x4838}},
    // Caps Lock on in the host before the window saw it pressed: the emulated one is put in step.
    {"caps_lock_already_on", {Down{SDLK_a, SDL_SCANCODE_A, KMOD_CAPS}, Text{"A"}}, {0x1E41}},
    {"caps_lock_pressed",
     {Down{SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, KMOD_CAPS}, Up{SDL_SCANCODE_CAPSLOCK},
      Down{SDLK_a, SDL_SCANCODE_A, KMOD_CAPS}, Text{"A"}},
     {0x1E41}},
    // The window system's own repeats are dropped: the emulated keyboard repeats by itself.
    {"auto_repeat_of_text_dropped",
     {Down{SDLK_a, SDL_SCANCODE_A}, Text{"a"}, Down{SDLK_a, SDL_SCANCODE_A, KMOD_NONE, true}, Text{"a"}},
     {0x1E61}},
    {"auto_repeat_of_extended_key_dropped",
     {Down{SDLK_UP, SDL_SCANCODE_UP}, Down{SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, true}},
     {0x4800}},
    {"text_after_a_repeat_is_kept_again",
     {Down{SDLK_a, SDL_SCANCODE_A, KMOD_NONE, true}, Text{"a"}, Down{SDLK_b, SDL_SCANCODE_B}, Text{"b"}},
     {0x3062}},
    // Code page 437 has é at 82h; no US key types it, so no scan code goes with it.
    {"accented_letter_in_code_page_437", {Down{SDLK_UNKNOWN, SDL_SCANCODE_2}, Text{"\xC3\xA9"}}, {0x0082}},
    {"character_outside_code_page_437_dropped", {Down{SDLK_UNKNOWN, SDL_SCANCODE_E}, Text{"\xE2\x82\xAC"}}, {}},
    // Text from an input method: no key is held for it, so nothing repeats.
    {"input_method_text", {Text{"ok"}}, {0x186F, 0x256B}},
    {"modifier_alone", {LEFT_SHIFT, Up{SDL_SCANCODE_LSHIFT}}, {}},
};

class KeyTranslation : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTranslation, GivesTheBiosWords) { EXPECT_EQ(bios_words_for(GetParam().inputs), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Keys, KeyTranslation, testing::ValuesIn(KEY_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
