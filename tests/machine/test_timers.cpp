// The timer, the interrupt controller and port 61h, driven through their ports.
#include "platform/host/clock.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/machine_fault.hpp"
#include "src/pc/io_ports.hpp"
#include "testing/speaker_line_record.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks exact clocks and interrupt order by writing to the emulated ports and moving the
// machine's time forward. The fixture sets channel 2 up as a one-shot pulse and records the
// speaker line's transitions, which the pulse tests compare with the clock of the port write. The
// interrupt tests watch on_interrupt_taken or install their own handlers, while two tests work on
// a bare Pic to try priorities without a CPU. A tick that cannot be delivered stays requested, and
// several tests rely on it being taken inside the very call that removes the obstacle.
class SpeakerLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        record_speaker_line(machine.speaker, line);
        machine.out8(SPEAKER_CONTROL_PORT, 0x03);  // gate open, speaker connected
        machine.out8(PIT_COMMAND_PORT, 0x90);      // channel 2, low byte, mode 0
        // The port writes above may move the line themselves; dropping those transitions lets the
        // tests count from an empty record.
        line.clear();
    }

    // Runs `count` after `delay` clocks, as play_tick would write it.
    void pulse_at(uint64_t clock, uint8_t count) {
        // Time has to reach the clock first, because a port write takes effect at the machine's
        // current time.
        machine.advance_to(clock);
        machine.out8(PIT_CHANNEL2_PORT, count);
    }

    Machine machine;
    std::vector<SpeakerTransition> line;
};

class PulseLength : public SpeakerLineTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(PulseLength, CountNHoldsTheLineLowForNPlusOneClocks) {
    const uint8_t count = GetParam();
    pulse_at(1000, count);
    // The control word left the output low; the first count runs out, then the line is high.
    machine.advance_to(5000);
    // The line was already low when the first count was written, so that write adds no fall and
    // the rise stands alone.
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].clock_count, 1000u + count + 1);
    EXPECT_EQ(line[0].level, 1);
    pulse_at(6000, count);
    machine.advance_to(9000);
    ASSERT_EQ(line.size(), 3u);
    EXPECT_EQ(line[1].clock_count, 6000u);
    EXPECT_EQ(line[1].level, 0);
    // The extra clock is the one that loads the count. With a count of 32 the line falls at 6000
    // and rises at 6033.
    EXPECT_EQ(line[2].clock_count - line[1].clock_count, count + 1u);
    EXPECT_EQ(line[2].level, 1);
}

// The counts run from the shortest pulse to 255, the largest that fits the single byte written in
// this mode.
INSTANTIATE_TEST_SUITE_P(Counts, PulseLength, ::testing::Values<uint8_t>(1, 2, 32, 63, 255));

TEST_F(SpeakerLineTest, AWriteWhileCountingKeepsTheLineLowAndRestartsTheCount) {
    pulse_at(1000, 50);
    machine.advance_to(1100);
    // The first pulse ended at 1051; its rise is dropped so that the record starts with the line
    // high and idle.
    line.clear();
    pulse_at(2000, 60);
    pulse_at(2030, 60);  // 31 clocks in: still low
    machine.advance_to(3000);
    // The first count would have run out at 2061. Two transitions and no more prove that the
    // rewrite cancelled that rise and moved it to 2091.
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0].clock_count, 2000u);
    EXPECT_EQ(line[1].clock_count, 2030u + 61);
}

TEST_F(SpeakerLineTest, ClosedGatePausesTheCount) {
    pulse_at(1000, 40);
    machine.advance_to(1021);  // 21 of the 41 low clocks gone
    // Clears the gate in bit 0 but keeps bit 1, so the speaker stays connected and an end of the
    // count would still be seen, at 1041.
    machine.out8(SPEAKER_CONTROL_PORT, 0x02);
    machine.advance_to(2000);
    EXPECT_TRUE(line.empty()) << "no clock reaches a channel whose gate is low";
    machine.out8(SPEAKER_CONTROL_PORT, 0x03);
    machine.advance_to(3000);
    ASSERT_EQ(line.size(), 1u);
    // The remaining 20 low clocks run from the moment the gate reopens; the count is resumed, not
    // reloaded.
    EXPECT_EQ(line[0].clock_count, 2000u + 20);
}

TEST_F(SpeakerLineTest, SpeakerDataBitDisconnectsTheLine) {
    pulse_at(1000, 10);
    machine.advance_to(1100);
    // The gate stays open and the finished count holds the output high, so the fall at 1100 comes
    // from the data bit alone. The other transition is the pulse's own rise at 1011.
    machine.out8(SPEAKER_CONTROL_PORT, 0x01);
    machine.advance_to(1200);
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[1].clock_count, 1100u);
    EXPECT_EQ(line[1].level, 0);
    EXPECT_EQ(machine.in8(SPEAKER_CONTROL_PORT), 0x01);
}

// Returns the clocks at which vector 8, the timer's, was taken up to `until`. It replaces whatever
// on_interrupt_taken held before, and other vectors are ignored.
std::vector<uint64_t> timer_interrupt_clocks(Machine& machine, uint64_t until) {
    std::vector<uint64_t> clocks;
    machine.cpu.on_interrupt_taken = [&](uint8_t vector) {
        if (vector == 8) clocks.push_back(machine.now());
    };
    machine.advance_to(until);
    return clocks;
}

struct TimerCase {
    // 0x34 selects mode 2 and 0x36 mode 3, both for channel 0 with the low byte of the divisor
    // written before the high one.
    uint8_t control_word;
    uint16_t divisor;
};

class TimerPeriod : public ::testing::TestWithParam<TimerCase> {};

TEST_P(TimerPeriod, TicksComeEveryDivisorClocksFromTheLoad) {
    Machine machine;
    machine.advance_to(100);
    machine.out8(PIT_COMMAND_PORT, GetParam().control_word);
    machine.out8(PIT_CHANNEL0_PORT, static_cast<uint8_t>(GetParam().divisor & 0xFF));
    machine.out8(PIT_CHANNEL0_PORT, static_cast<uint8_t>(GetParam().divisor >> 8));
    // A divisor of zero stands for 65,536, the longest period a 16-bit counter can give.
    const uint64_t period = GetParam().divisor == 0 ? 65536 : GetParam().divisor;
    // Stops half a period after the tenth tick so that an eleventh cannot slip in. With a divisor
    // of 1000 the ticks fall at 1101 to 10101 and the run ends at 10601.
    const auto clocks = timer_interrupt_clocks(machine, 100 + 1 + 10 * period + period / 2);
    ASSERT_EQ(clocks.size(), 10u);
    EXPECT_EQ(clocks[0], 100 + 1 + period) << "the count loads on the clock after the write";
    for (size_t i = 1; i < clocks.size(); ++i) {
        EXPECT_EQ(clocks[i] - clocks[i - 1], period);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TimerPeriod,
                         ::testing::Values(TimerCase{0x34, 2}, TimerCase{0x34, 50}, TimerCase{0x34, 70},
                                           TimerCase{0x36, 0}, TimerCase{0x36, 3}, TimerCase{0x36, 1000}));

TEST(InterruptController, AMaskedLineIsNotDeliveredUntilUnmasked) {
    Machine machine;
    // A set bit masks its line. In 0xB9 bit 0, the timer, is set; 0xB8 below differs in that bit
    // alone.
    machine.out8(0x21, 0xB9);  // timer masked
    const auto masked = timer_interrupt_clocks(machine, 3 * 65536);
    EXPECT_TRUE(masked.empty());
    EXPECT_EQ(machine.pic.requests() & 1, 1) << "the edge stays requested";
    std::vector<uint64_t> unmasked;
    machine.cpu.on_interrupt_taken = [&](uint8_t vector) { unmasked.push_back(vector); };
    machine.out8(0x21, 0xB8);
    // Two ticks passed while masked, at 65,537 and 131,073, but a request is a single bit, so one
    // interrupt follows. It is taken within the port write, without time moving on.
    EXPECT_EQ(unmasked, std::vector<uint64_t>{8});
}

// The wait for an interrupt takes a tick at once when it can; a masked tick is only latched, and
// the wait goes on until something else wakes it (here a key between two ticks).
TEST(InterruptController, ATickMaskedDuringAWaitIsLatchedAndTakenWhenUnmasked) {
    constexpr uint64_t FIRST_TICK = 1 + 65536;  // channel 0 counts 65,536 from clock 1
    constexpr uint64_t KEY_CLOCK = FIRST_TICK + 100;
    Machine machine;
    machine.keyboard.queue({KEY_CLOCK, {{KeyAction::Kind::press, {0x1E, false}, std::nullopt}}});
    std::vector<std::pair<uint8_t, uint64_t>> taken;
    machine.cpu.on_interrupt_taken = [&](uint8_t vector) { taken.emplace_back(vector, machine.now()); };
    machine.out8(0x21, 0xB9);  // timer masked, keyboard not
    machine.wait_for_interrupt();
    EXPECT_EQ(machine.now(), KEY_CLOCK);
    EXPECT_EQ(taken, (std::vector<std::pair<uint8_t, uint64_t>>{{9, KEY_CLOCK}}));
    EXPECT_EQ(machine.pic.requests() & 1, 1) << "the tick's rise stays requested";
    machine.out8(0x21, 0xB8);
    EXPECT_EQ(taken.back(), (std::pair<uint8_t, uint64_t>{8, KEY_CLOCK})) << "taken as soon as it is unmasked";
    taken.clear();
    machine.wait_for_interrupt();
    EXPECT_EQ(taken, (std::vector<std::pair<uint8_t, uint64_t>>{{8, FIRST_TICK + 65536}})) << "the next tick at once";
}

struct PriorityCase {
    const char* situation;
    // Bit n set keeps line n from being delivered.
    uint8_t mask;
    std::vector<unsigned> in_service;  // acknowledged in this order
    std::vector<unsigned> requested;
    unsigned expected_line;
};

TEST(InterruptController, DeliversTheHighestPriorityRequestThatNothingInServiceHoldsOff) {
    const PriorityCase cases[] = {
        {"nothing requested", 0x00, {}, {}, Pic::NO_LINE},
        {"two requests", 0x00, {}, {4, 1}, 1},
        {"the higher one masked", 0x02, {}, {1, 3}, 3},
        {"all requested ones masked", 0xFF, {}, {0, 1, 7}, Pic::NO_LINE},
        {"a lower line while 0 is in service", 0x00, {0}, {1}, Pic::NO_LINE},
        {"the line in service again", 0x00, {3}, {3}, Pic::NO_LINE},
        {"a higher line nests", 0x00, {3}, {4, 1}, 1},
        {"the highest in service decides", 0x00, {5, 1}, {2, 0}, 0},
        {"between two in service", 0x00, {5, 1}, {2}, Pic::NO_LINE},
    };
    for (const PriorityCase& c : cases) {
        Pic pic;
        pic.write_port(0x21, 0x00);
        for (const unsigned line : c.in_service) {
            pic.raise(line);
            pic.acknowledge(line);
        }
        for (const unsigned line : c.requested) {
            pic.raise(line);
        }
        // The case's mask goes in last, so the lines are raised and acknowledged with everything
        // open and the mask is judged purely by its effect on delivery.
        pic.write_port(0x21, c.mask);
        EXPECT_EQ(pic.deliverable_line(), c.expected_line) << c.situation;
    }
}

TEST(InterruptController, EndOfInterruptEndsTheHighestPriorityLineInService) {
    Pic pic;
    pic.write_port(0x21, 0x00);
    for (const unsigned line : {5u, 1u}) {
        pic.raise(line);
        pic.acknowledge(line);
    }
    pic.raise(2);
    EXPECT_EQ(pic.deliverable_line(), Pic::NO_LINE);
    pic.write_port(0x20, 0x20);
    EXPECT_EQ(pic.in_service(), 1 << 5);
    EXPECT_EQ(pic.deliverable_line(), 2u);
}

TEST(InterruptController, ALineInServiceHoldsOffTheNextTickUntilEndOfInterrupt) {
    Machine machine;
    // A handler that does not acknowledge: the next ticks stay requested, not taken.
    int calls = 0;
    machine.cpu.place_routine({0x0000, 0x2000}, "a silent handler", [&] { ++calls; });
    machine.cpu.set_vector(8, {0x0000, 0x2000});
    // Four ticks fall in this time, the last at 4 * 65536 + 1. The first is taken and the other
    // three merge into one pending request, hence two calls in the end and not four.
    machine.advance_to(4 * 65536 + 10);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(machine.pic.in_service(), 1);
    machine.out8(0x20, 0x20);
    EXPECT_EQ(calls, 2) << "the held-off request is taken at the end of interrupt";
}

TEST(InterruptController, TheInterruptFlagGatesDelivery) {
    Machine machine;
    machine.cpu.set_interrupt_flag(false);
    // One tick, at 65,537, falls before this limit; the second would come a clock after it. That
    // is why setting the flag releases exactly one interrupt.
    const auto held = timer_interrupt_clocks(machine, 2 * 65536);
    EXPECT_TRUE(held.empty());
    std::vector<uint64_t> taken;
    machine.cpu.on_interrupt_taken = [&](uint8_t vector) { taken.push_back(vector); };
    machine.cpu.set_interrupt_flag(true);
    EXPECT_EQ(taken.size(), 1u);
}

// Events that meet the tick at its clock: the tick, IRQ 0, is still taken first, the rest after its
// handler; a probe there sees both handled.
TEST(InterruptController, ATickAndAKeyCodeAtTheSameClockAreTakenTickFirst) {
    constexpr uint64_t FIRST_TICK = 1 + 65536;  // channel 0 counts 65,536 from clock 1
    Machine machine;
    machine.keyboard.queue({FIRST_TICK, {{KeyAction::Kind::press, {0x1E, false}, std::nullopt}}});
    std::vector<std::pair<uint8_t, uint64_t>> taken;
    machine.cpu.on_interrupt_taken = [&](uint8_t vector) { taken.emplace_back(vector, machine.now()); };
    bool probed = false;
    machine.at(FIRST_TICK, [&] {
        probed = true;
        EXPECT_EQ(taken.size(), 2u) << "the probe comes after the clock's interrupts";
    });
    // Runs one clock past the second tick, which shows that the normal rhythm goes on after the
    // crowded clock.
    machine.advance_to(FIRST_TICK + 65536 + 1);
    EXPECT_TRUE(probed);
    const std::vector<std::pair<uint8_t, uint64_t>> expected = {
        {8, FIRST_TICK}, {9, FIRST_TICK}, {8, FIRST_TICK + 65536}};
    EXPECT_EQ(taken, expected);
}

// The vector is read at every interrupt: the program may point it elsewhere at any time.
TEST(InterruptVectors, EachTickGoesWhereTheVectorPointsThen) {
    Machine machine;
    std::vector<int> handlers;
    machine.cpu.place_routine({0x0000, 0x2000}, "first", [&] {
        handlers.push_back(1);
        // Changing the vector while its handler runs affects the next tick, not the current one.
        // The end of interrupt that follows is needed too, or the later ticks would be held off.
        machine.cpu.set_vector(8, {0x0010, 0x2000});
        machine.out8(0x20, 0x20);
    });
    machine.cpu.place_routine({0x0010, 0x2000}, "second", [&] {
        handlers.push_back(2);
        machine.out8(0x20, 0x20);
    });
    machine.cpu.set_vector(8, {0x0000, 0x2000});
    machine.advance_to(3 * 65536 + 10);
    EXPECT_EQ(handlers, (std::vector<int>{1, 2, 2}));
}

TEST(InterruptVectors, AVectorToNowhereStopsTheRunNamingIt) {
    Machine machine;
    // Addresses are given as offset, then segment, while the fault's text is expected to print
    // them the other way round, as 5678:1234.
    machine.cpu.set_vector(8, {0x1234, 0x5678});
    try {
        // Just far enough to include the first tick, at 65,537.
        machine.advance_to(70000);
        FAIL() << "the tick went nowhere without a fault";
    } catch (const MachineFault& fault) {
        EXPECT_NE(std::string(fault.what()).find("08h"), std::string::npos) << fault.what();
        EXPECT_NE(std::string(fault.what()).find("5678:1234"), std::string::npos) << fault.what();
    }
}

TEST(BiosTimeOfDay, TheTickHandlerCountsAndWrapsAtMidnight) {
    Machine machine(MachineConfig{86400 - 1, 3});  // one second before midnight
    const uint32_t start = machine.bios.time_of_day_ticks();
    EXPECT_EQ(start, Bios::TICKS_PER_DAY - 18 + 0) << "rounded up from 86,399 s";
    machine.advance_to(65537 + 30 * 65536);
    EXPECT_TRUE(machine.bios.midnight_flag());
    // 31 ticks have come: the first at 65,537 and 30 more, the last exactly at the final clock.
    // Starting 18 short of a full day, the count returns to zero on the 18th and ends at 13.
    EXPECT_EQ(machine.bios.time_of_day_ticks(), (start + 31) % Bios::TICKS_PER_DAY);
}

}  // namespace
