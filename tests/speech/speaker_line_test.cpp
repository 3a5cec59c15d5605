// The speaker line as the emulated PC hears it while play_tick runs on the fast timer: each count
// v written to channel 2 (mode 0) holds the line low for v + 1 clocks (the 8254 loads the count
// on the clock after the write), a count longer than the tick period runs on into the next one,
// and samples of 0 to 3 leave the line alone.
#include "platform/host/machine.hpp"
#include "src/pc/timer.hpp"
#include "src/sound/sample_file.hpp"
#include "src/sound/sample_player.hpp"
#include "testing/speaker_line_record.hpp"

#include "tests/speech/case_name.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint16_t DIVISOR = 50;

struct Transition {
    int64_t clock_after_first_tick;
    int level;
    bool operator==(const Transition&) const = default;
};

void PrintTo(const Transition& transition, std::ostream* out) {
    *out << (transition.level != 0 ? "up" : "down") << " at +" << transition.clock_after_first_tick;
}

struct LineCase {
    std::string name;
    std::vector<uint8_t> samples;
    std::vector<Transition> transitions;
    size_t channel2_writes;
};

void PrintTo(const LineCase& line_case, std::ostream* out) { *out << line_case.name; }

class SpeakerLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SpeakerLine, FollowsTheCountsExactly) {
    const LineCase& line_case = GetParam();
    Machine machine;
    system_tick_vector = Bios::TICK_HANDLER;
    std::copy(line_case.samples.begin(), line_case.samples.end(), sample_buffer);

    std::vector<uint64_t> tick_clocks;
    std::vector<SpeakerTransition> heard;
    size_t channel2_writes = 0;
    machine.cpu.on_interrupt_taken = [&](uint8_t vector) {
        if (vector == 8) {
            tick_clocks.push_back(machine.now());
        }
    };
    record_speaker_line(machine.speaker, heard);
    machine.on_port_write = [&](uint16_t port, uint8_t) { channel2_writes += port == 0x42 ? 1 : 0; };

    sound_start(DIVISOR, play_tick);
    sample_index.set(0);
    segment_limit.set(static_cast<uint16_t>(line_case.samples.size()));
    segment_done.set(0);
    machine.advance_to(machine.now() + (line_case.samples.size() + 4) * DIVISOR);

    ASSERT_FALSE(tick_clocks.empty());
    const uint64_t first_tick = tick_clocks.front();
    for (size_t i = 0; i < tick_clocks.size(); ++i) {
        ASSERT_EQ(tick_clocks[i], first_tick + i * DIVISOR) << "tick " << i;
    }
    std::vector<Transition> transitions;
    for (const SpeakerTransition& transition : heard) {
        if (transition.clock_count >= first_tick) {
            transitions.push_back({static_cast<int64_t>(transition.clock_count - first_tick), transition.level});
        }
    }
    EXPECT_EQ(transitions, line_case.transitions);
    EXPECT_EQ(channel2_writes, line_case.channel2_writes);
}

// Times are clocks after the first tick; ticks come every 50 clocks. The line is low when the
// first tick comes: sound_start's control word has set channel 2's output low.
INSTANTIATE_TEST_SUITE_P(
    Counts, SpeakerLine,
    ::testing::Values(
        LineCase{"CountOneIsLowForTwoClocks", {4, 4}, {{2, 1}, {50, 0}, {52, 1}}, 2},
        LineCase{"CountFortyEightLeavesTheLastClockOfThePeriodHigh", {192, 192}, {{49, 1}, {50, 0}, {99, 1}}, 2},
        LineCase{
            "CountSixtyThreeRunsIntoTheNextPeriodWhenItWritesNothing", {252, 0, 40}, {{64, 1}, {100, 0}, {111, 1}}, 2},
        LineCase{"CountSixtyThreeRestartedByTheNextTickKeepsTheLineLow", {252, 252}, {{114, 1}}, 2},
        LineCase{"BytesZeroToThreeWriteNothing", {40, 0, 1, 2, 3, 40}, {{11, 1}, {250, 0}, {261, 1}}, 2}),
    CaseName());

}  // namespace
