// The time of day through many utterances and idle stretches. Every timer period that completes
// is worth its clocks to the system clock: 65,536 for an idle tick, the divisor for a tick of an
// utterance; play_tick passes a tick on for every 65,536 of them and carries the rest over to
// the next utterance. (Each reprogramming of channel 0 restarts its count, so the period in
// progress when an utterance starts or ends never completes; that part is lost to any counting.)
#include "platform/host/clock.hpp"
#include "testing/speech_fixture.hpp"

#include "tests/speech/case_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint64_t SYSTEM_TICK_CLOCKS = 65536;
constexpr size_t KEY_COUNT = 40;

struct StartCase {
    std::string name;
    int64_t start_epoch_seconds;
    bool passes_midnight;
};

void PrintTo(const StartCase& start, std::ostream* out) { *out << start.name; }

class TimeOfDay : public ::testing::TestWithParam<StartCase> {};

TEST_P(TimeOfDay, CountsEveryCompletedTimerPeriod) {
    const StartCase& start = GetParam();
    ProgramRun run(audible_samples(50000), start.start_epoch_seconds);
    const uint32_t time_of_day_at_start = run.machine.bios.time_of_day_ticks();
    uint64_t completed_clocks = 0;
    const auto expected_time_of_day = [&] {
        return static_cast<uint32_t>((time_of_day_at_start + completed_clocks / SYSTEM_TICK_CLOCKS) %
                                     Bios::TICKS_PER_DAY);
    };
    int wrong_ticks = 0;
    run.observer.on_tick = [&](const TimerTick& tick) {
        if (tick.time_of_day_ticks != expected_time_of_day() && wrong_ticks++ == 0) {
            ADD_FAILURE() << "at clock " << tick.clock_count << " the time of day is " << tick.time_of_day_ticks
                          << ", the completed periods make it " << expected_time_of_day();
        }
        completed_clocks += tick.period_clock_count;
    };
    // Gaps from 0.4 s, shorter than an utterance (the next key waits in the buffer), to 3 s.
    double seconds = 1.0;
    for (size_t i = 0; i < KEY_COUNT; ++i) {
        run.character_at(seconds, 'a');
        seconds += 0.4 + 0.1 * static_cast<double>(i * 37 % 27);
    }
    run.character_at(seconds + 2.0, 27);
    ASSERT_EQ(run.run(), 0);

    ASSERT_EQ(run.observer.utterances.size(), KEY_COUNT);
    EXPECT_EQ(wrong_ticks, 0);
    EXPECT_EQ(run.machine.bios.time_of_day_ticks(), expected_time_of_day());
    EXPECT_EQ(run.machine.bios.midnight_flag(), start.passes_midnight);

    // Against the wall clock of the emulated PC, the clock falls behind by less than a tick for
    // each time channel 0 was reprogrammed while a period was in progress.
    const uint64_t ticks_counted =
        (run.machine.bios.time_of_day_ticks() + Bios::TICKS_PER_DAY - time_of_day_at_start) % Bios::TICKS_PER_DAY;
    const uint64_t ticks_of_wall_time = run.machine.now() / SYSTEM_TICK_CLOCKS;
    EXPECT_LE(ticks_counted, ticks_of_wall_time);
    EXPECT_LE(ticks_of_wall_time - ticks_counted, KEY_COUNT + 2);
}

INSTANTIATE_TEST_SUITE_P(Starts, TimeOfDay,
                         ::testing::Values(StartCase{"Midday", 1709553600, false},
                                           // 2024-12-31 23:59:30: the run passes midnight.
                                           StartCase{"JustBeforeMidnight", 1735689570, true}),
                         CaseName());

}  // namespace
