// The speaker as the board wires it: PIT channel 2's output and port 61h's bits reach the line,
// and the line reaches every front end as the same PCM.
#include "platform/host/clock.hpp"
#include "platform/host/key_script.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/speaker_audio.hpp"

#include "testing/scratch_directory.hpp"
#include "testing/utterance_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

void PrintTo(const SpeakerTransition& transition, std::ostream* out) {
    *out << (transition.level != 0 ? "up" : "down") << " at " << transition.clock_count;
}

namespace {

struct PortWrite {
    uint64_t clock;
    uint16_t port;
    uint8_t value;
};

struct LineCase {
    std::string name;
    std::vector<PortWrite> writes;
    uint64_t until;
    std::vector<SpeakerTransition> line;
};

void PrintTo(const LineCase& line_case, std::ostream* out) { *out << line_case.name; }

class PortBits : public ::testing::TestWithParam<LineCase> {};

TEST_P(PortBits, ReachTheSpeakerAudioAsTheBoardWiresThem) {
    Machine machine;
    SpeakerAudio audio(machine.speaker);
    std::vector<SpeakerTransition> heard;
    audio.on_line_change = [&](const SpeakerTransition& transition) { heard.push_back(transition); };
    for (const PortWrite& write : GetParam().writes) {
        machine.advance_to(write.clock);
        machine.out8(write.port, write.value);
    }
    machine.advance_to(GetParam().until);
    EXPECT_EQ(heard, GetParam().line);
    EXPECT_EQ(machine.speaker.line_level(), heard.empty() ? 0 : heard.back().level);
}

// Channel 2 as a square wave of 16 clocks (mode 3: high 8, low 8) loaded at clock 100; port 61h
// bit 0 is its gate (a rising gate reloads the count on the next clock), bit 1 connects it.
const std::vector<PortWrite> SQUARE_WAVE_16 = {{100, 0x43, 0xB6}, {100, 0x42, 16}, {100, 0x42, 0}};

std::vector<PortWrite> square_wave_then(std::vector<PortWrite> writes) {
    writes.insert(writes.begin(), SQUARE_WAVE_16.begin(), SQUARE_WAVE_16.end());
    return writes;
}

INSTANTIATE_TEST_SUITE_P(
    Wiring, PortBits,
    ::testing::Values(LineCase{"TheDataBitAloneFollowsTheIdleHighOutput",
                               {{100, 0x61, 0x02}, {200, 0x61, 0x00}},
                               300,
                               {{100, 1}, {200, 0}}},
                      LineCase{"TheGateAloneMakesNoSound", square_wave_then({{200, 0x61, 0x01}}), 400, {}},
                      LineCase{"BothBitsLetTheSquareWaveThroughFromTheWrite",
                               square_wave_then({{200, 0x61, 0x01}, {300, 0x61, 0x03}}),
                               330,
                               {{300, 1}, {305, 0}, {313, 1}, {321, 0}, {329, 1}}},
                      LineCase{"ClosingTheGateHoldsTheOutputHigh",
                               square_wave_then({{200, 0x61, 0x03}, {230, 0x61, 0x02}}),
                               400,
                               {{200, 1}, {209, 0}, {217, 1}, {225, 0}, {230, 1}}},
                      LineCase{"ClearingTheDataBitSilencesTheLineMidWave",
                               square_wave_then({{200, 0x61, 0x03}, {220, 0x61, 0x01}}),
                               400,
                               {{200, 1}, {209, 0}, {217, 1}, {220, 0}}}),
    [](const ::testing::TestParamInfo<LineCase>& param_info) { return param_info.param.name; });

TEST(SpeakerAudio, IsSilentUntilTheLineChangesAndThenHearsTheStep) {
    Machine machine;
    SpeakerAudio audio(machine.speaker);
    const uint64_t rise_clock = clock_count_from_seconds(0.01);
    machine.advance_to(rise_clock);
    machine.out8(0x61, 0x02);
    const uint64_t end_clock = clock_count_from_seconds(0.03);
    machine.advance_to(end_clock);
    std::vector<float> samples;
    audio.render_until(end_clock, samples);

    const uint64_t untouched = SpeakerSynth::final_sample_count(rise_clock);
    ASSERT_GT(samples.size(), SpeakerAudio::sample_heard_at(rise_clock) + 48);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(untouched),
                            [](float sample) { return sample == 0.0f; }));
    // A millisecond after it is heard the step stands at about its height, the DC blocker's decay
    // barely begun.
    EXPECT_NEAR(samples[SpeakerAudio::sample_heard_at(rise_clock) + 48], SpeakerSynth::STEP_AMPLITUDE, 0.05);
}

TEST(SpeakerAudio, TheLineHasOneListenerAndIsFreedWhenItGoes) {
    Machine machine;
    {
        SpeakerAudio audio(machine.speaker);
        EXPECT_THROW(SpeakerAudio second(machine.speaker), std::logic_error);
        machine.out8(0x61, 0x02);
        EXPECT_EQ(audio.last_change_clock(), machine.now()) << "the first keeps listening";
    }
    // The machine runs on after its front end has gone (the window closed mid-utterance).
    machine.out8(0x61, 0x00);
    SpeakerAudio next(machine.speaker);
    machine.advance_to(1000);
    machine.out8(0x61, 0x02);
    EXPECT_EQ(next.last_change_clock(), 1000u);
}

// Renders whenever the machine asks to move on, up to a random few clocks ahead, as a front end
// paced by an audio device does.
class RenderingPacer final : public Pacer {
public:
    explicit RenderingPacer(SpeakerAudio& audio) : audio_(audio) {}
    uint64_t permit(Machine& machine, uint64_t wanted_clock_count) override {
        audio_.render_until(machine.now(), samples);
        return std::min(wanted_clock_count, machine.now() + 1 + random_() % 3000);
    }
    std::vector<float> samples;

private:
    SpeakerAudio& audio_;
    std::mt19937 random_{7};
};

std::vector<float> run_and_render(bool paced) {
    Machine machine(MachineConfig{1'700'000'000, 3});
    const auto keys = parse_key_script("a@0.2 b@0.9 ESC@1.6");
    for (const KeyStroke& stroke : std::get<std::vector<KeyStroke>>(keys)) {
        machine.keyboard.queue(stroke);
    }
    machine.keyboard.close_input();
    SpeakerAudio audio(machine.speaker);
    std::vector<float> samples;
    RenderingPacer pacer(audio);
    // Every 50 ms of emulated time, as the recorder writes its file.
    std::function<void(uint64_t)> every_50_ms = [&](uint64_t clock) {
        machine.at(clock, [&, clock] {
            audio.render_until(clock, samples);
            every_50_ms(clock + PIT_CLOCK_HZ / 20);
        });
    };
    if (paced) {
        machine.pacer = &pacer;
    } else {
        every_50_ms(PIT_CLOCK_HZ / 20);
    }
    EXPECT_EQ(machine.run_program(), 0);
    machine.pacer = nullptr;
    std::vector<float>& rendered = paced ? pacer.samples : samples;
    audio.render_until(machine.now() + PIT_CLOCK_HZ / 10, rendered);
    return rendered;
}

TEST(SpeakerAudio, GivesTheSamePcmHoweverAFrontEndPacesIt) {
    ScratchDirectory directory;
    directory.write_file("varkint.dat", make_test_voice(30'000));
    const std::vector<float> by_probes = run_and_render(false);
    const std::vector<float> by_pacer = run_and_render(true);
    ASSERT_EQ(by_probes.size(), by_pacer.size());
    EXPECT_TRUE(std::equal(by_probes.begin(), by_probes.end(), by_pacer.begin()));
    const float loudest = std::abs(*std::max_element(by_probes.begin(), by_probes.end(),
                                                     [](float a, float b) { return std::abs(a) < std::abs(b); }));
    EXPECT_GT(loudest, 0.1f) << "the keys were spoken";
}

}  // namespace
