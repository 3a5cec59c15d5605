// The blinking of the idle portrait, tick by tick from the moment portrait_show installs
// blink_tick: when the eyes change, the intervals drawn between blinks, that every tick still
// reaches the system's handler, and that an utterance only pauses the animation.
#include "platform/host/clock.hpp"
#include "src/animation/blink.hpp"
#include "testing/speech_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char __start_program_state[];
extern char __stop_program_state[];

using namespace std::literals;

namespace {

constexpr uint8_t ESCAPE = 27;
constexpr int64_t START_TIME = 1709553600;  // the pitch does not matter here

struct BlinkWords {
    int16_t state, countdown, prev, last;
    bool operator==(const BlinkWords&) const = default;
};

void PrintTo(const BlinkWords& words, std::ostream* out) {
    *out << "{state " << words.state << ", countdown " << words.countdown << ", prev " << words.prev << ", last "
         << words.last << "}";
}

BlinkWords words_of(const BlinkTick& tick) { return {tick.state, tick.countdown, tick.prev, tick.last}; }

// The blink ticks of a run with these keys, up to the Escape at `end_seconds`.
std::vector<BlinkTick> blink_ticks_of_run(double end_seconds, const std::vector<double>& key_seconds = {}) {
    ProgramRun run(audible_samples(50000), START_TIME);
    run.observer.record_blink_ticks = true;
    for (const double seconds : key_seconds) {
        run.character_at(seconds, 'a');
    }
    run.character_at(end_seconds, ESCAPE);
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.observer.utterances.size(), key_seconds.size());
    return run.observer.blink_ticks;
}

// The log holds each tick as the handler finds it; what tick n (1 on) leaves is what tick n + 1
// finds.
const BlinkTick& after_tick(const std::vector<BlinkTick>& ticks, size_t tick_number) { return ticks.at(tick_number); }

struct BlinkStep {
    size_t tick_number;
    std::string_view eyes;
    int16_t state;
    int16_t countdown;
};

TEST(Blink, FirstBlinkFollowsItsTimeline) {
    const std::vector<BlinkTick> ticks = blink_ticks_of_run(5.0);
    ASSERT_GT(ticks.size(), 60u);
    EXPECT_EQ(ticks.front().eyes, "EYES_OPEN"sv);
    const BlinkStep STEPS[] = {
        {41, "EYES_HALF", 1, 2}, {44, "EYES_SHUT", 2, 4}, {49, "EYES_OPEN", 3, 2},
        {52, "EYES_OPEN", 0, 5}, {58, "EYES_HALF", 1, 2},
    };
    for (const BlinkStep& step : STEPS) {
        SCOPED_TRACE("tick " + std::to_string(step.tick_number));
        const BlinkTick& after = after_tick(ticks, step.tick_number);
        EXPECT_EQ(after.eyes, step.eyes);
        EXPECT_EQ(after.state, step.state);
        EXPECT_EQ(after.countdown, step.countdown);
    }
    EXPECT_EQ(after_tick(ticks, 52).last, 23);
    // No other tick of the first 60 changes the state or the eyes.
    for (size_t n = 1; n <= 60; ++n) {
        const bool is_step = std::any_of(std::begin(STEPS), std::end(STEPS),
                                         [n](const BlinkStep& step) { return step.tick_number == n; });
        if (!is_step) {
            EXPECT_EQ(after_tick(ticks, n).state, ticks.at(n - 1).state) << "tick " << n;
            EXPECT_EQ(after_tick(ticks, n).eyes, ticks.at(n - 1).eyes) << "tick " << n;
        }
    }
}

TEST(Blink, IntervalsComeFromTheSequence) {
    const std::vector<BlinkTick> ticks = blink_ticks_of_run(1600.0);
    std::vector<int16_t> countdowns;
    std::optional<size_t> draws_until_start_pair_again;
    size_t draws = 0;
    for (size_t n = 1; n < ticks.size(); ++n) {
        if (ticks[n - 1].state != 3 || ticks[n].state != 0) {
            continue;  // not the tick that draws an interval
        }
        ++draws;
        // The terms stay within 1 to 93, so that one subtraction of 93 always suffices.
        ASSERT_GE(ticks[n].last, 1) << "draw " << draws;
        ASSERT_LE(ticks[n].last, 93) << "draw " << draws;
        countdowns.push_back(ticks[n].countdown);
        if (!draws_until_start_pair_again && ticks[n].prev == 3 && ticks[n].last == 55) {
            draws_until_start_pair_again = draws;
        }
    }
    ASSERT_GE(countdowns.size(), 10u);
    EXPECT_EQ(std::vector<int16_t>(countdowns.begin(), countdowns.begin() + 10),
              (std::vector<int16_t>{5, 15, 19, 1, 18, 16, 1, 12, 4, 11}));
    for (const int16_t countdown : countdowns) {
        ASSERT_GE(countdown, 0);
        ASSERT_LE(countdown, 23);
    }
    // The sequence is back at its first pair (3, 55) after 960 draws, and not before: it repeats
    // with that period.
    ASSERT_TRUE(draws_until_start_pair_again.has_value()) << "only " << draws << " draws";
    EXPECT_EQ(*draws_until_start_pair_again, 960u);
}

// A tick that takes no step only counts down: of all the program's variables only
// blink_countdown changes, the font stays as it is and the VGA is not touched, and the tick
// still reaches the system's handler, which counts the time of day and alone ends the interrupt.
TEST(Blink, TicksWithoutAStepChangeOnlyTheCountdown) {
    ProgramRun run(audible_samples(50000), START_TIME);
    run.observer.record_blink_ticks = true;
    const auto countdown_offset =
        static_cast<size_t>(reinterpret_cast<char*>(&blink_countdown) - __start_program_state);
    ASSERT_LE(countdown_offset + sizeof blink_countdown,
              static_cast<size_t>(__stop_program_state - __start_program_state));

    struct Before {
        std::vector<char> program_state;
        MachineSnapshot machine;
        uint64_t vga_register_writes;
        int16_t countdown;
    };
    std::optional<Before> before;
    int ticks_checked = 0;
    run.observer.on_tick = [&](const TimerTick& tick) {
        if (tick.handler != TickHandler::blink) {
            return;
        }
        std::vector<char> program_state(__start_program_state, __stop_program_state);
        MachineSnapshot machine = take_snapshot(run.machine);
        if (before && before->countdown > 0) {
            ++ticks_checked;
            EXPECT_EQ(blink_countdown, before->countdown - 1);
            std::vector<char> expected = before->program_state;
            std::memcpy(&expected[countdown_offset], &blink_countdown, sizeof blink_countdown);
            EXPECT_TRUE(program_state == expected) << "a variable besides blink_countdown changed";
            EXPECT_EQ(snapshot_difference(before->machine, machine), "");
            EXPECT_EQ(run.observer.vga_register_writes, before->vga_register_writes);
        }
        before =
            Before{std::move(program_state), std::move(machine), run.observer.vga_register_writes, blink_countdown};
    };
    run.character_at(4.0, ESCAPE);
    ASSERT_EQ(run.run(), 0);
    EXPECT_GT(ticks_checked, 40);

    // Every tick, step or not, reached the system's handler, and each was ended there.
    const std::vector<BlinkTick>& ticks = run.observer.blink_ticks;
    for (size_t i = 1; i < ticks.size(); ++i) {
        ASSERT_EQ(ticks[i].time_of_day_ticks, ticks[i - 1].time_of_day_ticks + 1) << "blink tick " << i + 1;
    }
    EXPECT_EQ(run.machine.bios.time_of_day_ticks(), ticks.back().time_of_day_ticks + 1);
    EXPECT_EQ(run.observer.ends_of_interrupt, run.observer.interrupts_taken);
    EXPECT_EQ(run.machine.pic.in_service(), 0);
}

// Keys at a time when the eyes are open and counting down, half shut, and shut.
class BlinkAfterUtterance : public ::testing::TestWithParam<double> {};

TEST_P(BlinkAfterUtterance, ResumesWhereItStopped) {
    const double key_seconds = GetParam();
    const std::vector<BlinkTick> undisturbed = blink_ticks_of_run(12.0);
    const std::vector<BlinkTick> interrupted = blink_ticks_of_run(12.0, {key_seconds});
    ASSERT_LT(interrupted.size(), undisturbed.size());
    ASSERT_GT(interrupted.size(), 150u);
    for (size_t i = 0; i < interrupted.size(); ++i) {
        ASSERT_EQ(words_of(interrupted[i]), words_of(undisturbed[i])) << "blink tick " << i + 1;
    }
    // The utterance leaves the eyes open, whatever phase the blink is in.
    const auto first_after_key = std::find_if(interrupted.begin(), interrupted.end(), [&](const BlinkTick& tick) {
        return tick.clock_count > clock_count_from_seconds(key_seconds);
    });
    ASSERT_NE(first_after_key, interrupted.end());
    EXPECT_EQ(first_after_key->eyes, "EYES_OPEN"sv);
}

INSTANTIATE_TEST_SUITE_P(KeyTimes, BlinkAfterUtterance, ::testing::Values(1.0, 2.30, 2.55));

}  // namespace
