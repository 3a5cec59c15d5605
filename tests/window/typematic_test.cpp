// The held key's repeats, in emulated time.
#include "app/window/typematic.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The cases are written in terms of the class's own constants, so they check the order and
// boundaries of repeats, not the rates; TypematicRates pins those in seconds.
constexpr uint64_t DELAY = Typematic::DELAY_CLOCKS;
constexpr uint64_t INTERVAL = Typematic::INTERVAL_CLOCKS;
// The first value is the word that each repeat hands back, the second the physical key that is
// held.
constexpr TranslatedKey KEY_A = {0x1E61, SDL_SCANCODE_A};
constexpr TranslatedKey KEY_B = {0x3062, SDL_SCANCODE_B};

// A poll ignores its key, and a release ignores its clock, which only shows the reader when it
// happens.
struct Step {
    enum class Kind { press, release, poll } kind;
    uint64_t clock;
    TranslatedKey key;
};

struct RepeatCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<uint16_t> expected_repeats;
};

// Plays the steps on a fresh Typematic, so no held key carries over from one case to the next, and
// gathers the repeats of all polls in order.
std::vector<uint16_t> run(const std::vector<Step>& steps) {
    Typematic typematic;
    std::vector<uint16_t> repeats;
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Kind::press: typematic.press(step.key, step.clock); break;
        case Step::Kind::release: typematic.release(step.key.held_key); break;
        case Step::Kind::poll:
            // One late poll can owe several repeats, so it asks until none is due. A poll at DELAY
            // + 2 * INTERVAL after a press at 0 yields three: those due at DELAY, DELAY + INTERVAL
            // and DELAY + 2 * INTERVAL.
            while (const auto repeat = typematic.take_repeat_due(step.clock)) {
                repeats.push_back(*repeat);
            }
            break;
        }
    }
    return repeats;
}

using K = Step::Kind;

// Polls sit on a due time or one clock before it, where an off-by-one would show.
const RepeatCase REPEAT_CASES[] = {
    {"nothing_before_the_delay", {{K::press, 100, KEY_A}, {K::poll, 100 + DELAY - 1, {}}}, {}},
    {"first_repeat_at_the_delay", {{K::press, 100, KEY_A}, {K::poll, 100 + DELAY, {}}}, {0x1E61}},
    {"then_one_per_interval",
     {{K::press, 0, KEY_A}, {K::poll, DELAY + 2 * INTERVAL, {}}, {K::poll, DELAY + 3 * INTERVAL - 1, {}}},
     {0x1E61, 0x1E61, 0x1E61}},
    {"release_stops_it", {{K::press, 0, KEY_A}, {K::release, DELAY / 2, KEY_A}, {K::poll, 10 * DELAY, {}}}, {}},
    {"releasing_another_key_does_not",
     {{K::press, 0, KEY_A}, {K::release, DELAY / 2, KEY_B}, {K::poll, DELAY, {}}},
     {0x1E61}},
    // Only the key pressed last repeats, and its delay starts at its own press.
    {"a_new_press_takes_over",
     {{K::press, 0, KEY_A}, {K::press, DELAY / 2, KEY_B}, {K::poll, DELAY, {}}, {K::poll, DELAY / 2 + DELAY, {}}},
     {0x3062}},
    {"stroke_without_a_held_key_never_repeats",
     {{K::press, 0, {0x186F, SDL_SCANCODE_UNKNOWN}}, {K::poll, 10 * DELAY, {}}},
     {}},
};

class TypematicRepeat : public testing::TestWithParam<RepeatCase> {};

TEST_P(TypematicRepeat, RepeatsAsTheKeyboardWould) {
    EXPECT_EQ(run(GetParam().steps), GetParam().expected_repeats);
}

// Each case's name becomes part of its test's name, so names must be unique and free of spaces and
// punctuation other than the underscore.
INSTANTIATE_TEST_SUITE_P(Typematic, TypematicRepeat, testing::ValuesIn(REPEAT_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TypematicRates, AreThoseAnAtKeyboardStartsWith) {
    // Half a second before the first repeat, then about 10.9 repeats a second, or one every 92 ms.
    EXPECT_NEAR(seconds_from_clock_count(DELAY), 0.5, 1e-6);
    EXPECT_NEAR(1.0 / seconds_from_clock_count(INTERVAL), 10.9, 0.01);
}

}  // namespace
