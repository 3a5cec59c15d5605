// Taking the timer, speaker and interrupt mask for an utterance and giving them back.
#include "platform/host/machine.hpp"
#include "src/pc/timer.hpp"
#include "src/sound/sample_player.hpp"

#include <gtest/gtest.h>

namespace {

struct ControlState {
    uint8_t interrupt_mask;
    uint8_t speaker_port;
};

class SoundControl : public ::testing::TestWithParam<ControlState> {};

TEST_P(SoundControl, StopGivesBackTheMaskAndPortThatStartFound) {
    Machine machine;
    machine.out8(0x21, GetParam().interrupt_mask);
    machine.out8(0x61, GetParam().speaker_port);
    const FarPtr idle_vector = machine.cpu.vector(8);
    sound_start(60, play_tick);
    EXPECT_EQ(machine.pic.mask(), 0xFC) << "only the timer and the keyboard during an utterance";
    EXPECT_EQ(machine.speaker_port.read(), GetParam().speaker_port | 0x03);
    EXPECT_EQ(machine.pit.channel0().period_clock_count(), 60u);
    EXPECT_EQ(machine.pit.channel0().mode(), PitChannel::Mode::rate_generator);
    EXPECT_EQ(machine.pit.channel2().mode(), PitChannel::Mode::interrupt_on_terminal_count);
    EXPECT_NE(machine.cpu.vector(8), idle_vector);
    sound_stop();
    EXPECT_EQ(machine.pic.mask(), GetParam().interrupt_mask);
    EXPECT_EQ(machine.speaker_port.read(), GetParam().speaker_port);
    EXPECT_EQ(machine.cpu.vector(8), idle_vector);
    EXPECT_EQ(machine.pit.channel0().mode(), PitChannel::Mode::square_wave);
    EXPECT_EQ(machine.pit.channel0().period_clock_count(), 65536u);
    EXPECT_EQ(machine.pit.channel2().mode(), PitChannel::Mode::interrupt_on_terminal_count);
    EXPECT_TRUE(machine.cpu.interrupt_flag());
}

INSTANTIATE_TEST_SUITE_P(States, SoundControl,
                         ::testing::Values(ControlState{0xB8, 0x00}, ControlState{0x00, 0x30},
                                           ControlState{0xFE, 0x4C}));

TEST(SoundControlOrder, TheTimerSpeedsUpOnlyAfterTheMaskAndVectorAreSet) {
    Machine machine;
    std::vector<uint16_t> ports;
    machine.on_port_write = [&](uint16_t port, uint8_t) { ports.push_back(port); };
    sound_start(50, play_tick);
    EXPECT_EQ(ports, (std::vector<uint16_t>{0x61, 0x21, 0x43, 0x40, 0x40, 0x43}));
    ports.clear();
    sound_stop();
    EXPECT_EQ(ports, (std::vector<uint16_t>{0x43, 0x40, 0x40, 0x61, 0x21}));
}

// A control word in mode 2 or 3 sets channel 0's output high at once. Where it was low, an
// 8254 makes a rising edge there, and the controller latches one more tick: sound_start leaves it
// pending until it enables interrupts, sound_stop (interrupts enabled) takes it at once. Either
// way it finds play_tick on the vector with the segment done: acknowledged, nothing played.
struct ControlWordCase {
    const char* name;
    uint64_t start_clock;  // channel 0 as the BIOS left it: mode 3, 65,536 clocks from clock 1
    uint64_t stop_clock;   // 0: sound_stop right after sound_start
    int ticks_at_start;
    int ticks_at_stop;
};

void PrintTo(const ControlWordCase& control_case, std::ostream* out) { *out << control_case.name; }

class ControlWordEdge : public ::testing::TestWithParam<ControlWordCase> {};

TEST_P(ControlWordEdge, AnOutputThatWasLowGivesOneIdlePlayTick) {
    const ControlWordCase& control_case = GetParam();
    Machine machine;
    machine.advance_to(control_case.start_clock);
    int ticks = 0;
    int channel2_writes = 0;
    machine.cpu.on_interrupt_taken = [&](uint8_t vector) { ticks += vector == 8 ? 1 : 0; };
    machine.on_port_write = [&](uint16_t port, uint8_t) { channel2_writes += port == 0x42 ? 1 : 0; };
    sound_start(60, play_tick);
    EXPECT_EQ(ticks, control_case.ticks_at_start);
    if (control_case.stop_clock != 0) {
        machine.advance_to(control_case.stop_clock);
    }
    ticks = 0;
    const FarPtr play_tick_entry = machine.cpu.vector(8);
    FarPtr handler_of_stop_tick = {0, 0};
    machine.cpu.on_interrupt_taken = [&](uint8_t vector) {
        ticks += vector == 8 ? 1 : 0;
        handler_of_stop_tick = machine.cpu.vector(8);
    };
    sound_stop();
    EXPECT_EQ(ticks, control_case.ticks_at_stop);
    if (control_case.ticks_at_stop != 0) {
        EXPECT_EQ(handler_of_stop_tick, play_tick_entry);
    }
    EXPECT_EQ(channel2_writes, 0);
    EXPECT_EQ(sample_index.get(), 0);
    EXPECT_EQ(segment_done.get(), 1);
    EXPECT_EQ(machine.pic.in_service(), 0) << "every tick acknowledged";
    EXPECT_EQ(machine.pic.requests() & 1, 0) << "no tick left pending";
}

// sound_start(60, play_tick) at clock T loads the count at T + 1; mode 2's output is low on the last clock
// of each period, T + 60, T + 120, ...
INSTANTIATE_TEST_SUITE_P(Clocks, ControlWordEdge,
                         ::testing::Values(ControlWordCase{"HighHalfOfTheSquareWave", 1000, 0, 0, 0},
                                           ControlWordCase{"LowHalfOfTheSquareWave", 40000, 0, 1, 0},
                                           ControlWordCase{"LastLowClockOfTheSquareWave", 65536, 0, 1, 0},
                                           ControlWordCase{"RateGeneratorOnItsLowClock", 1000, 1060, 0, 1},
                                           ControlWordCase{"RateGeneratorJustAfterItsTick", 1000, 1061, 0, 0}),
                         [](const ::testing::TestParamInfo<ControlWordCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
