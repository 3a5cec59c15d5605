// Whole utterances of the program on the emulated PC: the script's segments in samples and in
// timer clocks, the frames the font shows at each segment's start, every sample played once, one
// per tick, whatever the file holds, and the hardware given back afterwards.
#include "platform/host/clock.hpp"
#include "src/animation/blink.hpp"
#include "src/animation/utterance.hpp"
#include "testing/speech_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::literals;

namespace {

constexpr uint16_t SAMPLES_PER_UTTERANCE = 29700;
constexpr uint8_t ESCAPE = 27;

struct ScriptSegment {
    uint16_t end_sample;
    std::string_view eyes;
    std::string_view mouth;
};

constexpr ScriptSegment SCRIPT[] = {
    {2940, "EYES_HALF", "MOUTH_REST"}, {6600, "EYES_HALF", "MOUTH_A"},  {10100, "EYES_HALF", "MOUTH_B"},
    {14300, "EYES_HALF", "MOUTH_C"},   {17000, "EYES_OPEN", "MOUTH_B"}, {21960, "EYES_OPEN", "MOUTH_A"},
    {24280, "EYES_OPEN", "MOUTH_D"},   {27000, "EYES_OPEN", "MOUTH_E"}, {29700, "EYES_OPEN", "MOUTH_F"},
};

// The clock of the tick that plays sample `sample` (0 on): channel 0 loads its count on the clock
// after the write and interrupts at the end of each period.
uint64_t tick_clock(const Utterance& utterance, uint32_t sample) {
    return utterance.start_clock + 1 + static_cast<uint64_t>(sample + 1) * utterance.divisor;
}

std::vector<SpeakerPulse> expected_pulses(const Utterance& utterance, const std::vector<uint8_t>& file) {
    std::vector<SpeakerPulse> pulses;
    for (uint32_t sample = 0; sample < SAMPLES_PER_UTTERANCE; ++sample) {
        const uint8_t value = sample < file.size() ? static_cast<uint8_t>(file[sample] >> 2) : 0;
        if (value != 0) {
            pulses.push_back({tick_clock(utterance, sample), value});
        }
    }
    return pulses;
}

void expect_same_pulses(const std::vector<SpeakerPulse>& expected, const std::vector<SpeakerPulse>& actual) {
    EXPECT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (!(expected[i] == actual[i])) {
            ADD_FAILURE() << "pulse " << i << ": expected " << int{expected[i].value} << " at clock "
                          << expected[i].clock_count << ", heard " << int{actual[i].value} << " at clock "
                          << actual[i].clock_count;
            return;
        }
    }
}

// Every sample has its tick, in order, and the ticks after the last sample play nothing.
void expect_one_sample_per_tick(const Utterance& utterance) {
    ASSERT_GT(utterance.ticks.size(), SAMPLES_PER_UTTERANCE);
    for (uint32_t i = 0; i < utterance.ticks.size(); ++i) {
        const PlayTick& tick = utterance.ticks[i];
        const uint32_t expected_index = std::min<uint32_t>(i, SAMPLES_PER_UTTERANCE);
        const uint16_t expected_done = i < SAMPLES_PER_UTTERANCE ? 0 : 1;
        ASSERT_EQ(tick.clock_count, tick_clock(utterance, i)) << "tick " << i;
        ASSERT_EQ(tick.sample_index, expected_index) << "tick " << i;
        ASSERT_EQ(tick.segment_done, expected_done) << "tick " << i;
    }
}

void expect_script(const Utterance& utterance) {
    uint16_t segment_start = 0;
    for (const ScriptSegment& segment : SCRIPT) {
        SCOPED_TRACE("segment ending at " + std::to_string(segment.end_sample));
        const PlayTick& first = utterance.ticks.at(segment_start);
        const PlayTick& last = utterance.ticks.at(segment.end_sample - 1u);
        EXPECT_EQ(first.segment_limit, segment.end_sample);
        EXPECT_EQ(last.segment_limit, segment.end_sample);
        // The tick that plays the segment's last sample ends it.
        EXPECT_EQ(last.clock_count, utterance.start_clock + 1 + uint64_t{segment.end_sample} * utterance.divisor);
        EXPECT_EQ(first.eyes, segment.eyes);
        EXPECT_EQ(first.mouth, segment.mouth);
        segment_start = segment.end_sample;
    }
    const PlayTick& after_script = utterance.ticks.at(SAMPLES_PER_UTTERANCE);
    EXPECT_EQ(after_script.eyes, "EYES_OPEN"sv);
    EXPECT_EQ(after_script.mouth, "MOUTH_REST"sv);
}

// Channel 0 runs as a square wave of 65,536 clocks from `origin` (its load) until sound_start's
// control word sets its output high at once: when the output was in its low half, that edge is one
// more tick request, which play_tick takes, idle, as soon as sound_start enables interrupts.
bool control_word_makes_a_tick(uint64_t square_wave_origin, uint64_t start_clock) {
    return (start_clock - square_wave_origin) % 65536 >= 32768;
}

// The utterance's ticks without that extra one, after checking that it came and played nothing.
Utterance without_control_word_tick(const Utterance& utterance, uint64_t square_wave_origin) {
    Utterance played = utterance;
    if (control_word_makes_a_tick(square_wave_origin, utterance.start_clock)) {
        EXPECT_EQ(played.ticks.at(0).clock_count, utterance.start_clock);
        EXPECT_EQ(played.ticks.at(0).segment_done, 1);
        EXPECT_EQ(played.ticks.at(0).sample_index, 0);
        played.ticks.erase(played.ticks.begin());
    }
    return played;
}

enum class FileSize : uint32_t { empty = 0, short_file = 1000, full = 50000 };

void PrintTo(FileSize size, std::ostream* out) { *out << static_cast<uint32_t>(size) << " bytes"; }

class UtteranceAtPitch : public ::testing::TestWithParam<std::tuple<uint16_t, FileSize>> {};

// Two utterances: the first at the divisor under test, the second at whatever the generator
// draws next, so that the second shows that each utterance starts from the first sample again.
TEST_P(UtteranceAtPitch, PlaysTheScriptSampleBySample) {
    const auto [divisor, file_size] = GetParam();
    const std::vector<uint8_t> file = audible_samples(static_cast<size_t>(file_size));
    ProgramRun run(file, start_time_drawing_first(divisor));
    run.observer.record_play_ticks = true;
    run.observer.record_pulses = true;
    run.character_at(1.0, 'a');
    run.character_at(3.0, 'b');
    run.character_at(5.0, ESCAPE);
    ASSERT_EQ(run.run(), 0);

    ASSERT_EQ(run.observer.utterances.size(), 2u);
    EXPECT_EQ(run.observer.utterances.front().divisor, divisor);
    uint64_t square_wave_origin = 1;  // as the BIOS left channel 0
    for (const Utterance& heard : run.observer.utterances) {
        SCOPED_TRACE("utterance at divisor " + std::to_string(heard.divisor));
        const Utterance utterance = without_control_word_tick(heard, square_wave_origin);
        square_wave_origin = heard.stop_clock + 1;
        expect_one_sample_per_tick(utterance);
        expect_script(utterance);
        expect_same_pulses(expected_pulses(utterance, file), utterance.pulses);

        // After the last sample, the closing pause: the same stretch of virtual time at every
        // pitch and whatever the file.
        const uint64_t closing_clocks = utterance.stop_clock - tick_clock(utterance, SAMPLES_PER_UTTERANCE - 1);
        const double pause_seconds = PAUSE_COUNT * (Machine::PAUSE_NANOSECONDS_PER_ITERATION * 1e-9);
        EXPECT_NEAR(seconds_from_clock_count(closing_clocks), pause_seconds, 1.0 / PIT_CLOCK_HZ);
    }
}

INSTANTIATE_TEST_SUITE_P(DivisorsAndFiles, UtteranceAtPitch,
                         ::testing::Combine(::testing::Values(50, 60, 70),
                                            ::testing::Values(FileSize::empty, FileSize::short_file, FileSize::full)),
                         [](const ::testing::TestParamInfo<std::tuple<uint16_t, FileSize>>& case_info) {
                             const FileSize size = std::get<1>(case_info.param);
                             return "Divisor" + std::to_string(std::get<0>(case_info.param)) +
                                    (size == FileSize::empty        ? "EmptyFile"
                                     : size == FileSize::short_file ? "ThousandBytes"
                                                                    : "FullFile");
                         });

TEST(Utterance, StartedWithTheEyesShutShowsThemHalfOpenUntilSegmentFive) {
    // The first blink shuts the eyes on the 44th tick after the portrait appears and opens them
    // on the 49th: 2.55 s falls between.
    constexpr double KEY_SECONDS = 2.55;
    ProgramRun run(audible_samples(50000), start_time_drawing_first(60));
    run.observer.record_play_ticks = true;
    std::string_view eyes_before_key;
    run.machine.at(clock_count_from_seconds(KEY_SECONDS) - 1, [&] { eyes_before_key = eyes_shown(run.machine.vga); });
    run.character_at(KEY_SECONDS, 'a');
    ASSERT_EQ(run.run(), 0);

    ASSERT_EQ(eyes_before_key, "EYES_SHUT"sv);
    ASSERT_EQ(run.observer.utterances.size(), 1u);
    expect_script(run.observer.utterances.front());
}

struct HardwareBefore {
    uint8_t speaker_port;
    uint8_t interrupt_mask;
};

void PrintTo(const HardwareBefore& before, std::ostream* out) {
    *out << "port 61h " << int{before.speaker_port} << ", mask " << int{before.interrupt_mask};
}

class UtteranceGivesBack : public ::testing::TestWithParam<HardwareBefore> {};

TEST_P(UtteranceGivesBack, TheHardwareAsItFoundIt) {
    const HardwareBefore before = GetParam();
    ProgramRun run(audible_samples(50000), start_time_drawing_first(55));
    run.machine.out8(0x61, before.speaker_port);
    run.machine.out8(0x21, before.interrupt_mask);
    for (const double seconds : {1.0, 4.0, 7.0}) {
        run.character_at(seconds, 'a');
    }
    run.character_at(10.0, ESCAPE);
    ASSERT_EQ(run.run(), 0);

    const HardwareState expected = {before.speaker_port,
                                    run.machine.interrupt_entry(blink_tick),
                                    PitChannel::Mode::square_wave,
                                    65536,
                                    PitChannel::Mode::interrupt_on_terminal_count,
                                    before.interrupt_mask};
    ASSERT_EQ(run.observer.utterances.size(), 3u);
    for (const Utterance& utterance : run.observer.utterances) {
        ASSERT_TRUE(utterance.after.has_value());
        EXPECT_EQ(*utterance.after, expected);
    }
    // Every interrupt, idle tick, fast tick or key, was ended once at the controller.
    EXPECT_EQ(run.observer.ends_of_interrupt, run.observer.interrupts_taken);
}

INSTANTIATE_TEST_SUITE_P(PortAndMask, UtteranceGivesBack,
                         ::testing::Values(HardwareBefore{0x00, 0xB8},    // as DOS leaves them
                                           HardwareBefore{0x0C, 0x00},    // check bits set, every line open
                                           HardwareBefore{0x01, 0xBC}));  // gate left open, more lines masked

}  // namespace
