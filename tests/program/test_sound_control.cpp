// Taking the timer, speaker and interrupt mask for an utterance and giving them back.
#include "platform/host/machine.hpp"
#include "src/pc/timer.hpp"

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
    sound_start(60);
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
    sound_start(50);
    EXPECT_EQ(ports, (std::vector<uint16_t>{0x61, 0x21, 0x43, 0x40, 0x40, 0x43}));
    ports.clear();
    sound_stop();
    EXPECT_EQ(ports, (std::vector<uint16_t>{0x43, 0x40, 0x40, 0x61, 0x21}));
}

}  // namespace
