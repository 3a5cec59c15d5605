// Keys as the program reads them: buffered by the BIOS while it speaks and spoken in turn, an
// Escape ending the run when its turn comes, extended keys as two characters, Ctrl-C as a key
// like any other, and the end of the key script as an Escape.
#include "testing/speech_fixture.hpp"

#include "tests/speech/case_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t START_TIME = 1709553600;
constexpr std::string_view ESCAPE_KEY = "ESC";
constexpr size_t FLOOD_SIZE = 20;

struct FloodCase {
    std::string name;
    size_t escape_position;  // 1 on, within the flood; 0: no Escape
    size_t utterances;
};

void PrintTo(const FloodCase& flood, std::ostream* out) { *out << flood.name; }

class KeyFlood : public ::testing::TestWithParam<FloodCase> {};

// One key starts an utterance and twenty more come while it plays: the BIOS buffer keeps the
// first fifteen and drops the rest.
TEST_P(KeyFlood, SpeaksTheBufferedKeysInTurn) {
    const FloodCase& flood = GetParam();
    ProgramRun run(audible_samples(50000), START_TIME);
    run.character_at(1.0, 'a');
    for (size_t i = 1; i <= FLOOD_SIZE; ++i) {
        const double seconds = 1.05 + 0.02 * static_cast<double>(i);
        if (i == flood.escape_position) {
            run.key_at(seconds, ESCAPE_KEY);
        } else {
            run.character_at(seconds, static_cast<char>('a' + i));
        }
    }
    ASSERT_EQ(run.run(), 0);

    const std::vector<Utterance>& utterances = run.observer.utterances;
    ASSERT_EQ(utterances.size(), flood.utterances);
    // The buffered keys are read one per pass of the key loop, with no wait between.
    for (size_t i = 1; i < utterances.size(); ++i) {
        EXPECT_EQ(utterances[i].start_clock, utterances[i - 1].stop_clock) << "utterance " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Floods, KeyFlood,
                         ::testing::Values(FloodCase{"NoEscape", 0, 16}, FloodCase{"EscapeFirst", 1, 1},
                                           FloodCase{"EscapeTenth", 10, 10}, FloodCase{"EscapeLastBuffered", 15, 15},
                                           FloodCase{"EscapeDropped", 16, 16}),
                         CaseName());

struct KeyCase {
    std::string name;
    std::string key;  // pressed at 1 s, then 'a' at 5 s
    size_t utterances;
};

void PrintTo(const KeyCase& key, std::ostream* out) { *out << key.name; }

class KeyCharacters : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyCharacters, EveryCharacterButEscapeSpeaks) {
    const KeyCase& key = GetParam();
    ProgramRun run(audible_samples(50000), START_TIME);
    run.key_at(1.0, key.key);
    run.character_at(5.0, 'a');
    ASSERT_EQ(run.run(), 0);
    EXPECT_EQ(run.observer.utterances.size(), key.utterances);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyCharacters,
                         ::testing::Values(KeyCase{"Escape", "ESC", 0}, KeyCase{"CtrlC", "CTRL-C", 2},
                                           KeyCase{"ExtendedKeyIsTwoCharacters", "UP", 3},
                                           KeyCase{"ShiftF1IsTwoCharacters", "SHIFT+F1", 3},
                                           // Alt+]: character 0, then its scan code 1Bh, which reads as an Escape.
                                           KeyCase{"ExtendedKeyWithScanCode27EndsAfterOne", "ALT+]", 1}),
                         CaseName());

// A key script that ends without an Escape ends the run as an Escape would: at the same moment,
// leaving the machine the same, the font and the vector table as they were before the run.
TEST(KeyScript, EndingWithoutEscapeEndsTheRunAsEscapeWould) {
    struct Ending {
        uint64_t clock_count;
        MachineSnapshot machine;
    };
    MachineSnapshot before_run;
    const auto run_ending = [&before_run](bool with_escape) {
        ProgramRun run(audible_samples(50000), START_TIME);
        before_run = take_snapshot(run.machine);
        run.character_at(1.0, 'a');
        if (with_escape) {
            run.key_at(1.5, ESCAPE_KEY);  // buffered while the first utterance plays
        }
        EXPECT_EQ(run.run(), 0);
        EXPECT_EQ(run.observer.utterances.size(), 1u);
        return Ending{run.machine.now(), take_snapshot(run.machine)};
    };
    const Ending escaped = run_ending(true);
    const Ending ran_out = run_ending(false);
    EXPECT_EQ(ran_out.clock_count, escaped.clock_count);
    EXPECT_EQ(snapshot_difference(escaped.machine, ran_out.machine), "");
    EXPECT_TRUE(ran_out.machine.font_plane == before_run.font_plane);
    EXPECT_TRUE(ran_out.machine.vector_table == before_run.vector_table);
}

}  // namespace
