// The keyboard as hardware and the BIOS's handler on IRQ 1: keys going down and up become scan
// codes at port 60h, and the BIOS turns them into the words DOS reads, keeping the shift state at
// 0040:0017h; a held key repeats in emulated time.
#include "platform/host/key_script.hpp"
#include "platform/host/machine.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t MILLISECOND = PIT_CLOCK_HZ / 1000;

// "+2A +E048 -E048 -2A": keys down (+) and up (-) by make code, E0 before a grey key's.
std::vector<KeyAction> actions_from(const std::string& text) {
    std::vector<KeyAction> actions;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        const bool extended = word.size() == 5;
        const auto code = static_cast<uint8_t>(std::stoi(word.substr(extended ? 3 : 1), nullptr, 16));
        actions.push_back(
            {word[0] == '+' ? KeyAction::Kind::press : KeyAction::Kind::release, {code, extended}, std::nullopt});
    }
    return actions;
}

std::vector<uint16_t> take_words(Machine& machine) {
    std::vector<uint16_t> words;
    while (const auto word = machine.bios.take_key()) {
        words.push_back(*word);
    }
    return words;
}

struct ScanCase {
    const char* name;
    std::string keys;
    std::vector<uint16_t> words;
    uint8_t shift_flags;  // 0040:0017h afterwards
};

class ScanCodes : public ::testing::TestWithParam<ScanCase> {};

// Each key a millisecond after the last, none held long enough to repeat.
TEST_P(ScanCodes, GiveTheBiosWordsAndShiftState) {
    Machine machine;
    uint64_t clock_count = 0;
    for (const KeyAction& action : actions_from(GetParam().keys)) {
        clock_count += MILLISECOND;
        machine.keyboard.queue({clock_count, {action}});
    }
    machine.advance_to(clock_count + MILLISECOND);
    EXPECT_EQ(take_words(machine), GetParam().words);
    EXPECT_EQ(machine.bios.shift_flags(), GetParam().shift_flags);
    EXPECT_EQ(machine.memory.read8(0x40, 0x17), GetParam().shift_flags);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanCodes,
    ::testing::Values(
        ScanCase{"letter", "+1E -1E", {0x1E61}, 0}, ScanCase{"break_alone_stores_nothing", "-1E", {}, 0},
        ScanCase{"left_shift_letter", "+2A +1E -1E -2A", {0x1E41}, 0},
        ScanCase{"right_shift_still_held", "+36 +1E", {0x1E41}, shift_flag::RIGHT_SHIFT},
        ScanCase{
            "shift_digit_and_punctuation", "+2A +02 -02 +27 -27 +35", {0x0221, 0x273A, 0x353F}, shift_flag::LEFT_SHIFT},
        ScanCase{"caps_lock_letter", "+3A -3A +1E", {0x1E41}, shift_flag::CAPS_LOCK},
        ScanCase{"caps_lock_with_shift_is_lower_case",
                 "+3A -3A +2A +1E",
                 {0x1E61},
                 shift_flag::CAPS_LOCK | shift_flag::LEFT_SHIFT},
        ScanCase{"caps_lock_leaves_digits", "+3A -3A +02 -02 +1A", {0x0231, 0x1A5B}, shift_flag::CAPS_LOCK},
        ScanCase{"caps_lock_twice_is_off", "+3A -3A +3A -3A +1E", {0x1E61}, 0},
        // A held lock key's repeats do not toggle it again.
        ScanCase{"caps_lock_repeating", "+3A +3A +3A -3A +1E", {0x1E41}, shift_flag::CAPS_LOCK},
        ScanCase{"ctrl_letter", "+1D +2E", {0x2E03}, shift_flag::CONTROL},
        ScanCase{"right_ctrl_letter", "+E01D +1E -1E -E01D", {0x1E01}, 0},
        ScanCase{"ctrl_held_on_one_side", "+1D +E01D -E01D +1E", {0x1E01}, shift_flag::CONTROL},
        ScanCase{"ctrl_with_a_digit_gives_nothing", "+1D +02 -02 +03", {0x0300}, shift_flag::CONTROL},
        ScanCase{"alt_letter_and_digits", "+38 +2D -2D +02 -02 +0B", {0x2D00, 0x7800, 0x8100}, shift_flag::ALT},
        ScanCase{"right_alt", "+E038 +2D -2D -E038", {0x2D00}, 0},
        ScanCase{"function_keys", "+3B -3B +44 -44 +57 -57 +58", {0x3B00, 0x4400, 0x8500, 0x8600}, 0},
        ScanCase{"shift_function_keys", "+2A +3B -3B +58 -58 -2A", {0x5400, 0x8800}, 0},
        ScanCase{
            "ctrl_and_alt_function_keys", "+1D +3B -3B -1D +38 +3B -3B +57", {0x5E00, 0x6800, 0x8B00}, shift_flag::ALT},
        // Alt goes before Ctrl, as in the BIOS.
        ScanCase{"ctrl_alt_f5", "+1D +38 +3F", {0x6C00}, shift_flag::CONTROL | shift_flag::ALT},
        ScanCase{"grey_cursor_keys", "+E048 -E048 +E04B -E04B +E047 -E047 +E053", {0x4800, 0x4B00, 0x4700, 0x5300}, 0},
        ScanCase{"ctrl_cursor_keys",
                 "+1D +E04B -E04B +E04D -E04D +E048 -E048 +E049",
                 {0x7300, 0x7400, 0x8D00, 0x8400},
                 shift_flag::CONTROL},
        ScanCase{"shift_leaves_grey_keys", "+2A +E048", {0x4800}, shift_flag::LEFT_SHIFT},
        // The shift an enhanced keyboard fakes around a grey key is not the user's.
        ScanCase{"faked_shift_ignored", "+E02A +E048 -E048 -E02A +1E", {0x4800, 0x1E61}, 0},
        ScanCase{"keypad_without_num_lock", "+48 -48 +4F", {0x4800, 0x4F00}, 0},
        ScanCase{"keypad_with_num_lock",
                 "+45 -45 +48 -48 +2A +48",
                 {0x4838, 0x4800},
                 shift_flag::NUM_LOCK | shift_flag::LEFT_SHIFT},
        ScanCase{"enter_backspace_tab_escape",
                 "+1C -1C +0E -0E +0F -0F +01 -01 +E01C",
                 {0x1C0D, 0x0E08, 0x0F09, 0x011B, 0x1C0D},
                 0},
        ScanCase{
            "with_ctrl_or_shift", "+1D +1C -1C +0E -0E -1D +2A +0F", {0x1C0A, 0x0E7F, 0x0F00}, shift_flag::LEFT_SHIFT},
        ScanCase{"insert_toggles_insert_state", "+E052 -E052", {0x5200}, shift_flag::INSERT}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// One code at a time: the next only after the BIOS has read the last.
TEST(Keyboard, SendsAStrokesCodesOneAfterAnotherAsTheyAreRead) {
    Keyboard keyboard;
    keyboard.queue({100, actions_from("+2A +E048 -E048 -2A")});
    keyboard.queue({100, actions_from("+1E -1E")});
    EXPECT_FALSE(keyboard.process(99));
    std::vector<int> codes;
    while (keyboard.process(100)) {
        EXPECT_FALSE(keyboard.process(100)) << "the buffer is full until read";
        codes.push_back(keyboard.read_data(100));
    }
    EXPECT_EQ(codes, (std::vector<int>{0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xAA}));
    EXPECT_EQ(keyboard.next_event_clock(), 101u) << "the next stroke on a later clock";
    ASSERT_TRUE(keyboard.process(101));
    EXPECT_EQ(keyboard.read_data(101), 0x1E);
}

// Repeats that fall due while the BIOS does not read are not sent in a burst afterwards: one
// repeat as soon as the buffer is free, then the interval again.
TEST(Keyboard, RepeatsHeldUpByAFullBufferAreNotMadeUpFor) {
    constexpr uint64_t INTERVAL = Keyboard::REPEAT_INTERVAL_CLOCKS;
    Keyboard keyboard;
    keyboard.queue({0, actions_from("+1E")});
    ASSERT_TRUE(keyboard.process(0));
    const uint64_t read_late = Keyboard::REPEAT_DELAY_CLOCKS + 5 * INTERVAL;
    EXPECT_EQ(keyboard.next_event_clock(), Keyboard::NEVER) << "nothing while the buffer is full";
    EXPECT_EQ(keyboard.read_data(read_late), 0x1E);
    EXPECT_EQ(keyboard.next_event_clock(), read_late + 1);
    ASSERT_TRUE(keyboard.process(read_late + 1));
    EXPECT_EQ(keyboard.read_data(read_late + 1), 0x1E);
    EXPECT_EQ(keyboard.next_event_clock(), read_late + 1 + INTERVAL);
}

// The key pressed last repeats while held: after the delay, then at the interval.
TEST(Keyboard, RepeatsTheKeyPressedLastWhileItIsHeld) {
    constexpr uint64_t DELAY = Keyboard::REPEAT_DELAY_CLOCKS;
    constexpr uint64_t INTERVAL = Keyboard::REPEAT_INTERVAL_CLOCKS;
    Machine machine;
    const uint64_t a_down = PIT_CLOCK_HZ;
    const uint64_t b_down = a_down + DELAY + 2 * INTERVAL + 5;
    machine.keyboard.queue({a_down, actions_from("+2A +1E")});
    machine.keyboard.queue({b_down, actions_from("+30")});
    machine.keyboard.queue({b_down + DELAY + 7, actions_from("-1E")});  // not the key repeating
    machine.keyboard.queue({b_down + DELAY + INTERVAL + 1, actions_from("-30 -2A")});
    struct Check {
        uint64_t clock_count;
        std::vector<uint16_t> new_words;
    };
    const std::vector<Check> checks = {
        {a_down, {0x1E41}},
        {a_down + DELAY - 1, {}},
        {a_down + DELAY, {0x1E41}},
        {a_down + DELAY + INTERVAL - 1, {}},
        {a_down + DELAY + 2 * INTERVAL, {0x1E41, 0x1E41}},
        {b_down, {0x3042}},
        {b_down + DELAY, {0x3042}},
        {b_down + DELAY + INTERVAL, {0x3042}},
        {b_down + 10 * PIT_CLOCK_HZ, {}},  // let go: no more
    };
    for (const Check& check : checks) {
        machine.advance_to(check.clock_count);
        EXPECT_EQ(take_words(machine), check.new_words) << "at clock " << check.clock_count - a_down;
    }
    EXPECT_EQ(machine.bios.shift_flags(), 0);
}

// Held from 1 s to 2.5 s: the press, then repeats from 1.5 s every 1/10.9 s, the last before 2.5 s.
TEST(Keyboard, AHeldKeyInTheScriptRepeatsUntilLetGo) {
    Machine machine;
    const auto parsed = parse_key_script("SHIFT+F1@1..2.5");
    for (const KeyStroke& stroke : std::get<std::vector<KeyStroke>>(parsed)) {
        machine.keyboard.queue(stroke);
    }
    machine.keyboard.close_input();
    machine.advance_to(clock_count_from_seconds(5));
    EXPECT_EQ(take_words(machine), std::vector<uint16_t>(12, 0x5400));
    EXPECT_TRUE(machine.keyboard.input_finished());
}

}  // namespace
