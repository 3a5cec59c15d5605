// Ten thousand utterances with idle stretches between them, across midnight: afterwards the
// machine must be exactly as after the first utterance, and the time of day exact.
#include "platform/host/clock.hpp"
#include "testing/speech_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

// Speaks one key 10000 times in a simulated machine and checks that nothing drifts. Two callbacks
// gather evidence during the run: one compares the BIOS tick count with the timer periods seen so
// far, the other compares the hardware after each utterance with its state after the first. The
// keys are all scheduled before the run starts, and the counters and snapshots are judged once it
// returns.
constexpr size_t UTTERANCE_COUNT = 10000;
constexpr uint64_t SYSTEM_TICK_CLOCKS = 65536;
constexpr int64_t NINE_PM = 1709586000;  // 2024-03-04 21:00:00 UTC

TEST(SpeechSoak, TenThousandUtterancesLeaveTheMachineAsTheFirstDid) {
    const auto wall_start = std::chrono::steady_clock::now();
    ProgramRun run(audible_samples(50000), NINE_PM);
    const uint32_t time_of_day_at_start = run.machine.bios.time_of_day_ticks();

    uint64_t completed_clocks = 0;
    uint64_t wrong_time_of_day_ticks = 0;
    // The period of the current tick is added after the comparison, so the expected count rests on
    // earlier periods alone. With 65535 clocks completed it still equals the starting count; with
    // 65536 it is one higher.
    run.observer.on_tick = [&](const TimerTick& tick) {
        const auto expected =
            static_cast<uint32_t>((time_of_day_at_start + completed_clocks / SYSTEM_TICK_CLOCKS) % Bios::TICKS_PER_DAY);
        wrong_time_of_day_ticks += tick.time_of_day_ticks != expected ? 1 : 0;
        completed_clocks += tick.period_clock_count;
    };
    std::optional<MachineSnapshot> after_first;
    std::optional<MachineSnapshot> after_last;
    size_t hardware_not_given_back = 0;
    run.observer.on_idle_after_utterance = [&](const Utterance& utterance) {
        const size_t spoken = run.observer.utterances.size();
        // The first utterance has to fill after_first here, because every later one dereferences
        // it in the branch below.
        if (spoken == 1) {
            after_first = take_snapshot(run.machine);
        } else if (!(*utterance.after == after_first->hardware)) {
            ++hardware_not_given_back;
        }
        if (spoken == UTTERANCE_COUNT) {
            after_last = take_snapshot(run.machine);
        }
        if (spoken % 1000 == 0) {
            std::fprintf(stderr, "soak: %zu utterances, %.0f s of virtual time\n", spoken,
                         seconds_from_clock_count(run.machine.now()));
        }
    };
    // Each key comes when the one before has been spoken (an utterance lasts at most 1.76 s),
    // after idle stretches of 0.24 to 0.84 s, and of half a minute every hundred keys.
    double seconds = 1.0;
    for (size_t i = 0; i < UTTERANCE_COUNT; ++i) {
        run.character_at(seconds, 'a');
        // For i = 99 the step is 2.0 + 0.4 + 30 = 32.4 s. All steps add up to about 26000 s, a
        // little over seven hours, so midnight is passed exactly once.
        seconds += 2.0 + 0.05 * static_cast<double>(i % 13) + (i % 100 == 99 ? 30.0 : 0.0);
    }
    run.character_at(seconds, 27);
    ASSERT_EQ(run.run(), 0);

    ASSERT_EQ(run.observer.utterances.size(), UTTERANCE_COUNT);
    ASSERT_TRUE(after_first && after_last);
    EXPECT_EQ(snapshot_difference(*after_first, *after_last), "");
    EXPECT_EQ(hardware_not_given_back, 0u);
    EXPECT_EQ(wrong_time_of_day_ticks, 0u);
    EXPECT_EQ(run.machine.bios.time_of_day_ticks(),
              (time_of_day_at_start + completed_clocks / SYSTEM_TICK_CLOCKS) % Bios::TICKS_PER_DAY);
    EXPECT_TRUE(run.machine.bios.midnight_flag());

    // Adding a day before subtracting keeps the unsigned difference from wrapping once midnight
    // has reset the count. The result holds for runs shorter than a day.
    const uint64_t ticks_counted =
        (run.machine.bios.time_of_day_ticks() + Bios::TICKS_PER_DAY - time_of_day_at_start) % Bios::TICKS_PER_DAY;
    const uint64_t ticks_of_wall_time = run.machine.now() / SYSTEM_TICK_CLOCKS;
    const double wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::printf("soak: %zu utterances in %.0f s of virtual time took %.1f s\n", UTTERANCE_COUNT,
                seconds_from_clock_count(run.machine.now()), wall_seconds);
    std::printf("soak: the time of day counted %llu ticks of %llu elapsed: %lld behind, %.3f a utterance\n",
                static_cast<unsigned long long>(ticks_counted), static_cast<unsigned long long>(ticks_of_wall_time),
                static_cast<long long>(ticks_of_wall_time - ticks_counted),
                static_cast<double>(ticks_of_wall_time - ticks_counted) / UTTERANCE_COUNT);
    // The clock may lose at most one tick an utterance, plus one. A clock running ahead fails too,
    // since the unsigned difference would wrap to a huge number.
    EXPECT_LE(ticks_of_wall_time - ticks_counted, UTTERANCE_COUNT + 1);
}

}  // namespace
