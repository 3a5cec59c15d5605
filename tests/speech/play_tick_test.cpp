// play_tick one tick at a time, entered directly as the timer's handler would enter it: what it
// writes to the ports for each sample, how it ends a segment, and how it passes ticks on to the
// system so that the time of day keeps running while the timer runs fast.
#include "platform/host/machine.hpp"
#include "src/pc/timer.hpp"
#include "src/sound/sample_file.hpp"
#include "src/sound/sample_player.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

struct PortWrite {
    uint16_t port;
    uint8_t value;
};

class PlayTick : public ::testing::Test {
protected:
    static constexpr uint16_t NO_END = 50000;

    PlayTick() {
        system_tick_vector = Bios::TICK_HANDLER;
        pitch_divisor = 50;
        machine.on_port_write = [this](uint16_t port, uint8_t value) { writes.push_back({port, value}); };
    }

    void start_segment(uint16_t index, uint16_t limit) {
        sample_index.set(index);
        segment_limit.set(limit);
        segment_done.set(0);
    }

    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            play_tick();
        }
    }

    std::vector<uint8_t> pulses() const {
        std::vector<uint8_t> values;
        for (const PortWrite& write : writes) {
            if (write.port == 0x42) {
                values.push_back(write.value);
            }
        }
        return values;
    }

    int end_of_interrupt_count() const {
        int count = 0;
        for (const PortWrite& write : writes) {
            count += write.port == 0x20 && write.value == 0x20 ? 1 : 0;
        }
        return count;
    }

    Machine machine;
    std::vector<PortWrite> writes;
};

struct SampleCase {
    uint8_t sample_byte;
    std::optional<uint8_t> pulse;
};

void PrintTo(const SampleCase& sample, std::ostream* out) { *out << "byte " << int{sample.sample_byte}; }

class PlayTickSample : public PlayTick, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(PlayTickSample, WritesTheUpperSixBitsOrNothingAndAdvances) {
    sample_buffer[7] = GetParam().sample_byte;
    start_segment(7, NO_END);
    ticks(1);
    const std::vector<uint8_t> expected =
        GetParam().pulse ? std::vector<uint8_t>{*GetParam().pulse} : std::vector<uint8_t>{};
    EXPECT_EQ(pulses(), expected);
    EXPECT_EQ(sample_index.get(), 8);
    EXPECT_EQ(segment_done.get(), 0);
    EXPECT_EQ(end_of_interrupt_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Bytes, PlayTickSample,
                         ::testing::Values(SampleCase{0, std::nullopt}, SampleCase{1, std::nullopt},
                                           SampleCase{2, std::nullopt}, SampleCase{3, std::nullopt}, SampleCase{4, 1},
                                           SampleCase{7, 1}, SampleCase{8, 2}, SampleCase{128, 32}, SampleCase{252, 63},
                                           SampleCase{255, 63}));

TEST_F(PlayTick, ALimitOneAheadPlaysExactlyOneSample) {
    sample_buffer[100] = 200;
    sample_buffer[101] = 240;
    start_segment(100, 101);
    ticks(1);
    EXPECT_EQ(pulses(), std::vector<uint8_t>{50});
    EXPECT_EQ(sample_index.get(), 101);
    EXPECT_EQ(segment_done.get(), 1);
    ticks(5);
    EXPECT_EQ(pulses(), std::vector<uint8_t>{50});
    EXPECT_EQ(sample_index.get(), 101);
}

TEST_F(PlayTick, WithTheSegmentDoneOnlyAcknowledges) {
    sample_buffer[5] = 200;
    sample_index.set(5);
    segment_limit.set(NO_END);
    segment_done.set(1);
    ticks(10);
    EXPECT_EQ(sample_index.get(), 5);
    ASSERT_EQ(writes.size(), 10u);
    EXPECT_EQ(end_of_interrupt_count(), 10);
}

struct SystemTickCase {
    uint16_t divisor;
    int tick_count;
    uint32_t system_ticks;
};

void PrintTo(const SystemTickCase& ticks, std::ostream* out) {
    *out << ticks.tick_count << " ticks at divisor " << ticks.divisor;
}

class PlayTickTimeOfDay : public PlayTick, public ::testing::WithParamInterface<SystemTickCase> {};

// One system tick for every 65,536 timer clocks, counted over playing and idle ticks alike, the
// remainder kept; and every tick is acknowledged exactly once, by play_tick or by the system's
// handler when the tick is passed on.
TEST_P(PlayTickTimeOfDay, PassesOneTickOnPer65536Clocks) {
    const SystemTickCase& expected = GetParam();
    pitch_divisor = expected.divisor;
    const uint32_t time_of_day_before = machine.bios.time_of_day_ticks();
    start_segment(0, 500);
    ticks(expected.tick_count);
    EXPECT_EQ(machine.bios.time_of_day_ticks() - time_of_day_before, expected.system_ticks);
    EXPECT_EQ(end_of_interrupt_count(), expected.tick_count);
}

INSTANTIATE_TEST_SUITE_P(Divisors, PlayTickTimeOfDay,
                         ::testing::Values(SystemTickCase{50, 1310, 0}, SystemTickCase{50, 1311, 1},
                                           SystemTickCase{70, 936, 0}, SystemTickCase{70, 937, 1},
                                           SystemTickCase{64, 1024, 1}, SystemTickCase{64, 10240, 10},
                                           SystemTickCase{61, 100000, 93}));

}  // namespace
